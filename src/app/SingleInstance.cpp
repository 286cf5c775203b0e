#include "SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qf {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds retryPause{50};
const QByteArray acknowledgement = QByteArrayLiteral("ok\n");

bool socketAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray encoded = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (encoded.isEmpty() || std::size_t(encoded.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()));
    return true;
}

int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Waits for `events` on `descriptor` until the deadline; false when it passed first.
bool waitFor(int descriptor, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry{descriptor, events, 0};
        const int ready = ::poll(&entry, 1, millisecondsLeft(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Sends the line and reads the receiver's acknowledgement.
bool exchange(int descriptor, const QByteArray& line, Clock::time_point deadline)
{
    qsizetype sent = 0;
    while (sent < line.size()) {
        const ssize_t written = ::send(descriptor, line.constData() + sent, std::size_t(line.size() - sent), MSG_NOSIGNAL);
        if (written > 0) {
            sent += written;
        } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(descriptor, POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
    QByteArray answer;
    while (!answer.contains('\n')) {
        char buffer[16];
        const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (count > 0) {
            answer.append(buffer, count);
            if (answer.size() > acknowledgement.size())
                return false;
        } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(descriptor, POLLIN, deadline))
                return false;
        } else {
            return false;  // closed without an answer: pushed out by other connections
        }
    }
    return answer == acknowledgement;
}

// Serialises the claim between processes starting at the same moment, so that two of them
// never both find the socket stale. Held until destroyed; best effort where it cannot be had.
class ClaimLock {
public:
    ClaimLock(const QString& socketPath, Clock::time_point deadline)
    {
        m_descriptor = ::open(QFile::encodeName(socketPath + QStringLiteral(".lock")).constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_descriptor < 0)
            return;
        while (::flock(m_descriptor, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)
               && Clock::now() < deadline)
            std::this_thread::sleep_for(retryPause);
    }
    ~ClaimLock()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    ClaimLock(const ClaimLock&) = delete;
    ClaimLock& operator=(const ClaimLock&) = delete;

private:
    int m_descriptor = -1;
};

}  // namespace

SingleInstance::SingleInstance(QString socketName, QObject* parent) : SingleInstance(std::move(socketName), Timing{}, parent)
{
}

SingleInstance::SingleInstance(QString socketName, Timing timing, QObject* parent) : QObject(parent), m_timing(timing)
{
    if (socketName.isEmpty())
        socketName = defaultSocketName();
    m_socketPath = QDir::isAbsolutePath(socketName) ? socketName : QDir(QDir::tempPath()).filePath(socketName);
}

SingleInstance::~SingleInstance()
{
    for (QLocalSocket* connection : std::exchange(m_connections, {}))
        connection->abort();
    delete m_acceptNotifier;
    if (m_listener < 0)
        return;
    ::close(m_listener);
    // Only our own socket: a successor may already have put its own in its place.
    struct stat info {};
    const QByteArray path = QFile::encodeName(m_socketPath);
    if (::lstat(path.constData(), &info) == 0 && info.st_dev == m_socketDevice && info.st_ino == m_socketInode)
        ::unlink(path.constData());
}

QString SingleInstance::defaultSocketName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(QStringLiteral("quirefold.socket"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("quirefold-%1.socket").arg(::getuid()));
}

SingleInstance::Claim SingleInstance::claim(const QString& message)
{
    QByteArray line = message.toUtf8().left(maximumMessageBytes - 1);
    line.replace('\n', ' ');
    line.append('\n');

    const ClaimLock lock(m_socketPath, Clock::now() + m_timing.handOver);
    for (int attempt = 0; attempt < 3; ++attempt) {
        switch (handOver(line)) {
        case HandOver::done:
            return Claim::handedOver;
        case HandOver::busy:
            return Claim::unanswered;
        case HandOver::nobody: {
            // Nothing listens there: a socket left by a process that died, or none at all.
            const QByteArray path = QFile::encodeName(m_socketPath);
            struct stat info {};
            if (::lstat(path.constData(), &info) == 0 && !S_ISDIR(info.st_mode))
                ::unlink(path.constData());
            break;
        }
        case HandOver::failed:
            break;
        }
        if (listen()) {
            m_primary = true;
            return Claim::primary;
        }
        // Another process got there first (one that does not take the lock): ask it instead.
        if (errno != EADDRINUSE)
            break;
    }
    qWarning("Quirefold could not listen on %s: %s", qPrintable(m_socketPath), std::strerror(errno));
    m_primary = true;  // run alone rather than not at all
    return Claim::primary;
}

SingleInstance::HandOver SingleInstance::handOver(const QByteArray& line)
{
    sockaddr_un address{};
    if (!socketAddress(m_socketPath, address))
        return HandOver::failed;
    const Clock::time_point deadline = Clock::now() + m_timing.handOver;
    for (;;) {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (descriptor < 0)
            return HandOver::failed;
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            ::close(descriptor);
            if (error == ECONNREFUSED || error == ENOENT)
                return HandOver::nobody;
            // A full backlog: the running process is there but behind.
            if (error != EAGAIN && error != EINTR)
                return HandOver::failed;
        } else {
            const bool acknowledged = exchange(descriptor, line, deadline);
            ::close(descriptor);
            if (acknowledged)
                return HandOver::done;
        }
        if (Clock::now() + retryPause >= deadline)
            return HandOver::busy;
        std::this_thread::sleep_for(retryPause);
    }
}

bool SingleInstance::listen()
{
    sockaddr_un address{};
    if (!socketAddress(m_socketPath, address)) {
        errno = ENAMETOOLONG;
        return false;
    }
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        return false;
    const QByteArray path = QFile::encodeName(m_socketPath);
    struct stat info {};
    // Owner only, set before listen() lets anyone connect.
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::chmod(path.constData(), 0600) != 0 || ::lstat(path.constData(), &info) != 0
        || ::listen(descriptor, SOMAXCONN) != 0) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return false;
    }
    m_listener = descriptor;
    m_socketDevice = info.st_dev;
    m_socketInode = info.st_ino;
    m_acceptNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, &SingleInstance::acceptPending);
    m_acceptRetry = new QTimer(this);
    m_acceptRetry->setSingleShot(true);
    m_acceptRetry->setInterval(m_timing.acceptRetry);
    connect(m_acceptRetry, &QTimer::timeout, this, [this] {
        m_acceptNotifier->setEnabled(true);
        acceptPending();
    });
    return true;
}

// Runs when the process may have no descriptor left, and the sanitizer's check of a member
// call opens a pipe to read the object: without a descriptor it reports every object invalid.
__attribute__((no_sanitize("vptr"))) void SingleInstance::acceptPending()
{
    for (;;) {
        const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor >= 0) {
            serve(descriptor);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // Out of descriptors or memory: the peer waits in the backlog while this process
        // pauses, and the socket stays where later starts find it.
        m_acceptNotifier->setEnabled(false);
        m_acceptRetry->start();
        return;
    }
}

void SingleInstance::serve(int descriptor)
{
    auto* connection = new QLocalSocket(this);
    if (!connection->setSocketDescriptor(descriptor, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(descriptor);
        delete connection;
        return;
    }
    if (m_connections.size() >= std::size_t(maximumConnections))
        finish(m_connections.front());
    m_connections.push_back(connection);

    auto buffer = std::make_shared<QByteArray>();
    auto consume = [this, connection, buffer] {
        if (std::find(m_connections.begin(), m_connections.end(), connection) == m_connections.end())
            return;
        buffer->append(connection->read(maximumMessageBytes - buffer->size()));
        const qsizetype end = buffer->indexOf('\n');
        if (end >= 0) {
            const QString message = QString::fromUtf8(buffer->left(end));
            connection->write(acknowledgement);
            connection->flush();
            finish(connection);
            emit messageReceived(message);
        } else if (buffer->size() >= maximumMessageBytes) {
            finish(connection);
        }
    };
    connect(connection, &QLocalSocket::readyRead, this, consume);
    // A peer may write and hang up before this side reads: read what is left first.
    connect(connection, &QLocalSocket::disconnected, this, [this, connection, consume] {
        consume();
        finish(connection);
    });
    // A peer that connects and says nothing is dropped.
    QTimer::singleShot(m_timing.receive, connection, [this, connection] { finish(connection); });
    consume();
}

void SingleInstance::finish(QLocalSocket* connection)
{
    const auto found = std::find(m_connections.begin(), m_connections.end(), connection);
    if (found == m_connections.end())
        return;
    m_connections.erase(found);
    connection->abort();
    connection->deleteLater();
}

}  // namespace qf
