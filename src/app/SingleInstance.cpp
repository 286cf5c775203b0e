#include "SingleInstance.h"

#include "model/SystemError.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

// The receiver's handlers run when the process may have no descriptor left, and the sanitizer's
// check of a member call opens a pipe to read the object: without a descriptor it reports
// every object invalid.
#define QF_RUNS_WITHOUT_DESCRIPTORS __attribute__((no_sanitize("vptr")))

namespace qf {

// Off unless asked for (QT_LOGGING_RULES="quirefold.instance.info=true"): what the program took
// from later starts.
Q_LOGGING_CATEGORY(lcInstance, "quirefold.instance", QtWarningMsg)

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds retryPause{50};
// Work of one event-loop turn, so that a flood of connections never holds the loop for long.
constexpr int acceptsPerTurn = 32;
constexpr int eventsPerTurn = 64;
constexpr int backlog = 128;
const QByteArray readiness = QByteArrayLiteral("ready\n");
const QByteArray olderReadiness = QByteArrayLiteral("ok\n");  // confirms nothing after "go"
const QByteArray goAhead = QByteArrayLiteral("go\n");
const QByteArray taken = QByteArrayLiteral("taken\n");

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

// Reads one line of at most `limit` bytes before the deadline; empty when none came whole.
QByteArray readLine(int descriptor, qsizetype limit, Clock::time_point deadline)
{
    QByteArray line;
    while (!line.endsWith('\n')) {
        char buffer[16];
        const ssize_t count = ::recv(descriptor, buffer, std::size_t(std::min<qsizetype>(limit - line.size(), 16)), 0);
        if (count > 0) {
            line.append(buffer, count);
            if (line.size() >= limit && !line.endsWith('\n'))
                return {};
        } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(descriptor, POLLIN, deadline))
                return {};  // given up
        } else {
            return {};  // closed without an answer
        }
    }
    return line;
}

// The sender's side of a hand-over: the line, the receiver's "ready" before the deadline, "go",
// then "taken" within `confirm`. True only when the receiver confirmed, which is when it acts.
bool exchange(int descriptor, const QByteArray& line, Clock::time_point deadline, std::chrono::milliseconds confirm)
{
    qsizetype sent = 0;
    while (sent < line.size()) {
        const ssize_t written =
            ::send(descriptor, line.constData() + sent, std::size_t(line.size() - sent), MSG_NOSIGNAL);
        if (written > 0) {
            sent += written;
        } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(descriptor, POLLOUT, deadline))
                return false;
        } else {
            return false;
        }
    }
    // Without an answer by the deadline, closing without "go" withdraws the message; closed
    // by the receiver, the connection was pushed out by others.
    const QByteArray answer = readLine(descriptor, readiness.size(), deadline);
    if ((answer != readiness && answer != olderReadiness) || Clock::now() >= deadline)
        return false;
    // Three bytes into an empty buffer go whole or not at all; a receiver that stopped waiting
    // has shut its reading side, and then this fails.
    if (::send(descriptor, goAhead.constData(), std::size_t(goAhead.size()), MSG_NOSIGNAL) != goAhead.size())
        return false;
    if (answer == olderReadiness)
        return true;
    // The receiver answers on the turn it reads "go"; a program that began to quit closes
    // instead, and the message is this sender's again. The wait is counted from the "go": a
    // receiver that got it just before the deadline for "ready" still has time to answer.
    if (readLine(descriptor, taken.size(), Clock::now() + confirm) == taken)
        return true;
    // Giving up: from the shutdown on, the receiver's "taken" fails and it does not act; one
    // written before is still here to read, and then it acts, so this is a success too.
    ::shutdown(descriptor, SHUT_RD);
    return readLine(descriptor, taken.size(), Clock::now()) == taken;
}

bool isSocketOrAbsent(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISSOCK(info.st_mode);
}

template <typename Connections>
auto findDescriptor(Connections& connections, int descriptor)
{
    return std::find_if(connections.begin(), connections.end(),
                        [descriptor](const auto& connection) { return connection.descriptor == descriptor; });
}

}  // namespace

SingleInstance::SingleInstance(QString socketName, QObject* parent)
    : SingleInstance(std::move(socketName), Timing{}, parent)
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
    stopListening();
    if (m_lock >= 0 && !m_lockKeptUntilExit)
        ::close(m_lock);
}

QString SingleInstance::defaultSocketName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(QStringLiteral("quirefold.socket"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("quirefold-%1.socket").arg(::getuid()));
}

namespace {
QByteArray messageLine(const QString& message)
{
    QByteArray line = message.toUtf8().left(SingleInstance::maximumMessageBytes - 1);
    line.replace('\n', ' ');
    line.append('\n');
    return line;
}
}  // namespace

SingleInstance::HandOver SingleInstance::handOverOnce(const QString& message)
{
    return handOver(messageLine(message), Clock::now() + m_timing.handOver);
}

SingleInstance::Claim SingleInstance::claim(const QString& message)
{
    const QByteArray line = messageLine(message);
    m_problem.clear();

    const Clock::time_point deadline = Clock::now() + m_timing.handOver;
    for (;;) {
        const HandOver result = handOver(line, deadline);
        if (result == HandOver::done)
            return Claim::handedOver;
        if (result == HandOver::nobody) {
            // Nothing answers there. The lock's holder runs, or is starting or ending; without
            // a holder, whatever lies at the path was left behind.
            switch (takeLock()) {
            case LockState::taken:
                becomePrimary();
                return Claim::primary;
            case LockState::unusable:
                return Claim::unavailable;
            case LockState::held:
                break;
            }
        }
        if (Clock::now() + retryPause >= deadline) {
            describeUnanswered(result == HandOver::unanswered, !message.isEmpty());
            return Claim::unanswered;
        }
        std::this_thread::sleep_for(retryPause);
    }
}

SingleInstance::HandOver SingleInstance::handOver(const QByteArray& line, Clock::time_point deadline)
{
    sockaddr_un address{};
    if (!socketAddress(m_socketPath, address))
        return HandOver::nobody;
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return HandOver::unanswered;
    // A full backlog: the running process is there but behind. A blocking connect waits in
    // the system's queue for room until the deadline, and gets it as soon as there is some,
    // where retrying after a pause would lose every time to a process flooding the socket.
    const int waitMs = std::max(1, millisecondsLeft(deadline));
    const timeval wait{waitMs / 1000, (waitMs % 1000) * 1000};
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(descriptor);
        return error == EAGAIN || error == EINTR || error == EINPROGRESS ? HandOver::unanswered : HandOver::nobody;
    }
    // Only a program of this user takes a message: the socket's path may come from a file that
    // another user can write (the lock in a shared library folder).
    ucred peer{};
    socklen_t peerSize = sizeof peer;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ::getuid()) {
        ::close(descriptor);
        return HandOver::nobody;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    const bool done = exchange(descriptor, line, deadline, m_timing.confirm);
    ::close(descriptor);
    return done ? HandOver::done : HandOver::unanswered;
}

SingleInstance::LockState SingleInstance::takeLock()
{
    const auto unusable = [this](int error) {
        m_problem =
            tr("Quirefold cannot start, because it cannot use “%1” to make sure that only one Quirefold runs (%2). "
               "Check that this folder belongs to you and can be written to, then start Quirefold again.")
                .arg(lockPath(), QString::fromLocal8Bit(systemErrorMessage(error).c_str()));
        return LockState::unusable;
    };
    const int descriptor =
        ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return unusable(errno);
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        ::close(descriptor);
        return unusable(EPERM);
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        m_lock = descriptor;
        return LockState::taken;
    }
    const int error = errno;
    ::close(descriptor);
    return error == EWOULDBLOCK || error == EINTR ? LockState::held : unusable(error);
}

void SingleInstance::becomePrimary()
{
    m_primary = true;
    // Holding the lock, this process alone clears the path: a socket left by a process that
    // died, or anything else put there. A folder goes only when it is empty.
    const QByteArray path = QFile::encodeName(m_socketPath);
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            ::rmdir(path.constData());
        else
            ::unlink(path.constData());
    }
    if (!listen())
        qWarning("Quirefold could not listen on %s: %s. Later starts will not reach this window.",
                 qPrintable(m_socketPath), systemErrorMessage(errno).c_str());
}

void SingleInstance::describeUnanswered(bool reachedSomeone, bool withMessage)
{
    const QString linkNote = withMessage ? tr(" The link was not opened.") : QString();
    if (!isSocketOrAbsent(m_socketPath))
        m_problem = tr("Quirefold is already running but cannot be reached, because “%1” is not a socket.%2 "
                       "Quit Quirefold, remove “%1”, and start Quirefold again.")
                        .arg(m_socketPath, linkNote);
    else if (reachedSomeone)
        m_problem = tr("Quirefold is already running but did not respond in time.%1 "
                       "Wait until its window responds, then try again.")
                        .arg(linkNote);
    else
        m_problem = tr("Quirefold is still closing, or cannot be reached.%1 "
                       "Try again in a moment; if this keeps happening, quit Quirefold and start it again.")
                        .arg(linkNote);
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
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return false;
    }
    const int poll = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event listening{};
    listening.events = EPOLLIN;
    listening.data.fd = descriptor;
    // A short queue of connections not yet accepted: a later start waits behind a few of a
    // flood's, not behind thousands.
    if (::chmod(path.constData(), 0600) != 0 || ::lstat(path.constData(), &info) != 0 || poll < 0
        || ::epoll_ctl(poll, EPOLL_CTL_ADD, descriptor, &listening) != 0 || ::listen(descriptor, backlog) != 0) {
        const int error = errno;
        ::unlink(path.constData());
        ::close(descriptor);
        if (poll >= 0)
            ::close(poll);
        errno = error;
        return false;
    }
    m_listener = descriptor;
    m_poll = poll;
    m_socketDevice = info.st_dev;
    m_socketInode = info.st_ino;
    m_pollNotifier = new QSocketNotifier(m_poll, QSocketNotifier::Read, this);
    connect(m_pollNotifier, &QSocketNotifier::activated, this, &SingleInstance::handleReady);
    m_acceptRetry = new QTimer(this);
    m_acceptRetry->setSingleShot(true);
    m_acceptRetry->setInterval(m_timing.acceptRetry);
    connect(m_acceptRetry, &QTimer::timeout, this, [this] { pauseAccepting(false); });
    m_sweep = new QTimer(this);
    m_sweep->setInterval(
        std::clamp(m_timing.receive / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(100)));
    connect(m_sweep, &QTimer::timeout, this, &SingleInstance::sweep);
    return true;
}

void SingleInstance::stopListening()
{
    if (m_listener < 0)
        return;
    delete std::exchange(m_pollNotifier, nullptr);
    delete std::exchange(m_acceptRetry, nullptr);
    delete std::exchange(m_sweep, nullptr);
    // The program is ending: nothing is taken from here. A sender whose "go" is written but
    // unread finds its connection closed unconfirmed, and runs a program with its message once
    // this one has let go of the lock.
    while (!m_reading.empty())
        close(m_reading, m_reading.begin());
    while (!m_waiting.empty())
        close(m_waiting, m_waiting.begin());
    ::close(std::exchange(m_poll, -1));
    ::close(std::exchange(m_listener, -1));
    // Only our own socket: a successor may already have put its own in its place.
    struct stat info {};
    const QByteArray path = QFile::encodeName(m_socketPath);
    if (::lstat(path.constData(), &info) == 0 && info.st_dev == m_socketDevice && info.st_ino == m_socketInode)
        ::unlink(path.constData());
}

QF_RUNS_WITHOUT_DESCRIPTORS void SingleInstance::handleReady()
{
    QStringList messages;
    epoll_event events[eventsPerTurn];
    const int count = ::epoll_wait(m_poll, events, eventsPerTurn, 0);
    bool listenerReady = false;
    for (int i = 0; i < count; ++i) {
        const int descriptor = events[i].data.fd;
        if (descriptor == m_listener) {
            listenerReady = true;
        } else if (const auto reading = findDescriptor(m_reading, descriptor); reading != m_reading.end()) {
            readMessage(reading, messages);
        } else if (const auto waiting = findDescriptor(m_waiting, descriptor); waiting != m_waiting.end()) {
            readVerdict(waiting, messages);
        }
    }
    // After the connections: a descriptor closed above may come back from accept().
    if (listenerReady)
        acceptSome(messages);
    if (!m_sweep->isActive() && (!m_reading.empty() || !m_waiting.empty()))
        m_sweep->start();
    deliver(messages);
}

QF_RUNS_WITHOUT_DESCRIPTORS void SingleInstance::acceptSome(QStringList& messages)
{
    for (int turn = 0; turn < acceptsPerTurn; ++turn) {
        const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // Out of descriptors or memory: the peer waits in the backlog while this process
            // pauses, and the socket stays where later starts find it.
            pauseAccepting(true);
            m_acceptRetry->start();
            return;
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = descriptor;
        if (::epoll_ctl(m_poll, EPOLL_CTL_ADD, descriptor, &event) != 0) {
            ::close(descriptor);
            continue;
        }
        if (m_reading.size() >= std::size_t(maximumConnections)) {
            // The oldest goes, unless its message has arrived since.
            const int oldest = m_reading.front().descriptor;
            readMessage(m_reading.begin(), messages);
            if (!m_reading.empty() && m_reading.front().descriptor == oldest)
                close(m_reading, m_reading.begin());
        }
        m_reading.push_back({descriptor, Clock::now() + m_timing.receive, {}, {}});
        // A sender writes as soon as it is connected: its message is usually there already.
        readMessage(std::prev(m_reading.end()), messages);
    }
}

QF_RUNS_WITHOUT_DESCRIPTORS void SingleInstance::readMessage(Connections::iterator connection, QStringList& messages)
{
    for (;;) {
        char buffer[4096];
        const auto room = std::min(sizeof buffer, std::size_t(maximumMessageBytes - connection->received.size()));
        const ssize_t count = ::recv(connection->descriptor, buffer, room, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (count <= 0) {
            close(m_reading, connection);  // hung up before its line ended, or failed
            return;
        }
        connection->received.append(buffer, count);
        const qsizetype end = connection->received.indexOf('\n');
        if (end < 0) {
            if (connection->received.size() < maximumMessageBytes)
                continue;
            close(m_reading, connection);  // too long
            return;
        }
        // A sender says nothing more before it has the "ready".
        if (end + 1 != connection->received.size()
            || ::send(connection->descriptor, readiness.constData(), std::size_t(readiness.size()), MSG_NOSIGNAL)
                   != readiness.size()) {
            close(m_reading, connection);
            return;
        }
        connection->message = QString::fromUtf8(connection->received.first(end));
        connection->received.clear();
        if (m_waiting.size() >= std::size_t(maximumConnections))
            retireWaiting(m_waiting.begin(), messages);
        m_waiting.push_back(std::move(*connection));
        m_reading.erase(connection);
        return;
    }
}

QF_RUNS_WITHOUT_DESCRIPTORS void SingleInstance::readVerdict(Connections::iterator connection, QStringList& messages)
{
    for (;;) {
        char buffer[8];
        const ssize_t count = ::recv(connection->descriptor, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (count <= 0) {
            close(m_waiting, connection);  // the sender gave up: its message is dropped
            return;
        }
        connection->received.append(buffer, count);
        if (!goAhead.startsWith(connection->received)) {
            close(m_waiting, connection);
            return;
        }
        if (connection->received == goAhead) {
            // Acted on only when the sender is told: one that has gone reports its own failure.
            if (::send(connection->descriptor, taken.constData(), std::size_t(taken.size()), MSG_NOSIGNAL)
                == taken.size())
                messages.push_back(connection->message);
            close(m_waiting, connection);
            return;
        }
    }
}

QF_RUNS_WITHOUT_DESCRIPTORS void SingleInstance::retireWaiting(Connections::iterator connection, QStringList& messages)
{
    // From here on the sender's "go" fails; one already written is still read.
    ::shutdown(connection->descriptor, SHUT_RD);
    const int descriptor = connection->descriptor;
    readVerdict(connection, messages);
    if (const auto left = findDescriptor(m_waiting, descriptor); left != m_waiting.end())
        close(m_waiting, left);
}

void SingleInstance::sweep()
{
    QStringList messages;
    const Clock::time_point now = Clock::now();
    const auto overdue = [now](const Connection& connection) { return connection.deadline <= now; };
    for (auto found = std::find_if(m_reading.begin(), m_reading.end(), overdue); found != m_reading.end();
         found = std::find_if(m_reading.begin(), m_reading.end(), overdue))
        close(m_reading, found);
    for (auto found = std::find_if(m_waiting.begin(), m_waiting.end(), overdue); found != m_waiting.end();
         found = std::find_if(m_waiting.begin(), m_waiting.end(), overdue))
        retireWaiting(found, messages);
    if (m_reading.empty() && m_waiting.empty())
        m_sweep->stop();
    deliver(messages);
}

QF_RUNS_WITHOUT_DESCRIPTORS void SingleInstance::close(Connections& from, Connections::iterator connection)
{
    ::epoll_ctl(m_poll, EPOLL_CTL_DEL, connection->descriptor, nullptr);
    ::close(connection->descriptor);
    from.erase(connection);
}

QF_RUNS_WITHOUT_DESCRIPTORS void SingleInstance::pauseAccepting(bool paused)
{
    if (m_listener < 0)
        return;
    epoll_event event{};
    event.events = paused ? 0u : std::uint32_t(EPOLLIN);
    event.data.fd = m_listener;
    ::epoll_ctl(m_poll, EPOLL_CTL_MOD, m_listener, &event);
}

QF_RUNS_WITHOUT_DESCRIPTORS void SingleInstance::deliver(const QStringList& messages)
{
    // Emitted last, with every list settled: a receiver may run events or delete this object.
    const QPointer<SingleInstance> alive(this);
    for (const QString& message : messages) {
        if (!alive)
            return;
        qCInfo(lcInstance, "Took a later start's message \"%s\".", qPrintable(message));
        emit messageReceived(message);
    }
}

}  // namespace qf
