#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

namespace qf::test {

// The settings key of the beta-updates switch.
inline const QString betaUpdatesKey = QStringLiteral("Quirefold.receiveBetaUpdates");

// An Ed25519 key pair made for one test.
class TestSigningKey {
public:
    TestSigningKey();
    ~TestSigningKey();
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    QString publicKeyBase64() const;
    QByteArray publicKey() const;
    // Base64 text of the detached signature over `message`.
    QByteArray sign(const QByteArray& message) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A tiny HTTP/1.1 server on 127.0.0.1 that answers GET requests from a table of paths.
class TestHttpServer : public QObject {
    Q_OBJECT

public:
    struct Response {
        Response(int status = 200, QByteArray body = {}, bool answers = true, QByteArray location = {})
            : status(status), body(std::move(body)), answers(answers), location(std::move(location))
        {
        }
        int status;
        QByteArray body;
        bool answers;         // false: keep the connection open and never reply
        QByteArray location;  // sent as the "Location" header when not empty
        qint64 declaredLength = -1;  // the "Content-Length" sent, when not the body's; the connection stays open
        int trickleMs = 0;           // when set, the body goes out one byte per interval
    };

    TestHttpServer();
    void set(const QString& path, Response response) { m_responses.insert(path, std::move(response)); }
    QUrl url(const QString& path) const;
    int requests(const QString& path) const { return m_requests.value(path); }

private:
    void serve(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QString, Response> m_responses;
    QHash<QString, int> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// A signed feed served at "/feed.xml" and "/feed.xml.sig".
QByteArray feedWithItems(const QList<QByteArray>& items);
QByteArray feedItem(const QByteArray& version, const QByteArray& channel = {},
                    const QByteArray& link = "https://example.org/download");

}  // namespace qf::test
