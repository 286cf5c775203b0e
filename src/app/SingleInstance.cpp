#include "SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <unistd.h>

namespace qf {

namespace {
constexpr int handOverTimeoutMs = 1000;
constexpr int receiveTimeoutMs = 2000;
}  // namespace

SingleInstance::SingleInstance(QString socketName, QObject* parent)
    : QObject(parent), m_socketName(socketName.isEmpty() ? defaultSocketName() : std::move(socketName))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(QStringLiteral("quirefold.socket"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("quirefold-%1.socket").arg(::getuid()));
}

bool SingleInstance::claimOrHandOver(const QString& message)
{
    QLocalSocket peer;
    peer.connectToServer(m_socketName);
    if (peer.waitForConnected(handOverTimeoutMs)) {
        QByteArray line = message.toUtf8().left(maximumMessageBytes - 1);
        line.replace('\n', ' ');
        line.append('\n');
        peer.write(line);
        peer.waitForBytesWritten(handOverTimeoutMs);
        peer.disconnectFromServer();
        if (peer.state() != QLocalSocket::UnconnectedState)
            peer.waitForDisconnected(handOverTimeoutMs);
        return false;
    }

    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_socketName)) {
        // Nobody answered: a socket left by a process that died.
        QLocalServer::removeServer(m_socketName);
        if (!server->listen(m_socketName)) {
            qWarning("Quirefold could not listen on %s: %s", qPrintable(m_socketName),
                     qPrintable(server->errorString()));
            return true;  // run alone rather than not at all
        }
    }
    m_server = std::move(server);
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* connection = m_server->nextPendingConnection()) {
        connection->setParent(this);
        struct Reading {
            QByteArray buffer;
            bool done = false;
        };
        auto reading = std::make_shared<Reading>();
        auto finish = [connection, reading] {
            reading->done = true;
            connection->abort();
            connection->deleteLater();
        };
        // Reads what has arrived; true once the message is complete or refused.
        auto consume = [this, connection, reading, finish] {
            if (reading->done)
                return;
            reading->buffer.append(connection->read(maximumMessageBytes - reading->buffer.size()));
            const qsizetype end = reading->buffer.indexOf('\n');
            if (end >= 0) {
                const QString message = QString::fromUtf8(reading->buffer.left(end));
                finish();
                emit messageReceived(message);
            } else if (reading->buffer.size() >= maximumMessageBytes) {
                finish();
            }
        };
        connect(connection, &QLocalSocket::readyRead, this, consume);
        // A peer may write and hang up before this side reads: read what is left first.
        connect(connection, &QLocalSocket::disconnected, this, [reading, consume, finish] {
            consume();
            if (!reading->done)
                finish();
        });
        consume();
        // A peer that connects and says nothing is dropped.
        QTimer::singleShot(receiveTimeoutMs, connection, [reading, finish] {
            if (!reading->done)
                finish();
        });
    }
}

}  // namespace qf
