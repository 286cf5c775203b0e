/*
 * Plays the listening side of a local socket guarded by a lock file. The constructor takes the
 * lock before it binds and listens, and isValid() turns true only when all of that succeeded.
 * accept() hands out descriptors that the caller must close, and readLine() and send() work on
 * them. The destructor removes the socket before it frees the lock.
 */
#include "StandInInstance.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qf::test {

namespace {

// A deadline already passed still polls once, without waiting. A closed peer counts as readable
// too, and recv() then returns 0.
bool readable(int descriptor, const QDeadlineTimer& deadline)
{
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, int(std::max<qint64>(0, deadline.remainingTime()))) == 1;
}

}  // namespace

StandInInstance::StandInInstance(const QString& socket) : m_socket(socket)
{
    m_lock = ::open(QFile::encodeName(socket + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                    0600);
    if (m_lock < 0 || ::flock(m_lock, LOCK_EX | LOCK_NB) != 0)
        return;
    const QByteArray path = QFile::encodeName(socket);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equality is refused as well, to keep room for the closing zero: with 108 bytes the longest
    // path is 107.
    if (std::size_t(path.size()) >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return;
    // Kept (and its path removed at the end) only once bound: what lies at a path this could
    // not bind to is someone else's.
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(listener);
        return;
    }
    m_listener = listener;
    m_valid = ::listen(m_listener, 8) == 0;
}

StandInInstance::~StandInInstance()
{
    stopListening();
    letGoOfTheLock();
}

int StandInInstance::accept(int limitMs)
{
    if (m_listener < 0 || !readable(m_listener, QDeadlineTimer(limitMs)))
        return -1;
    return ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
}

void StandInInstance::stopListening()
{
    // Makes a second call, such as the destructor's, harmless.
    if (m_listener < 0)
        return;
    ::close(std::exchange(m_listener, -1));
    ::unlink(QFile::encodeName(m_socket).constData());
}

void StandInInstance::letGoOfTheLock()
{
    if (m_lock >= 0)
        ::close(std::exchange(m_lock, -1));
}

QByteArray StandInInstance::readLine(int descriptor, int limitMs)
{
    // One deadline covers the whole line, not each byte.
    const QDeadlineTimer deadline(limitMs);
    QByteArray line;
    char byte = 0;
    // Reading single bytes leaves whatever follows the newline for the next call.
    while (!line.endsWith('\n') && readable(descriptor, deadline) && ::recv(descriptor, &byte, 1, 0) == 1)
        line.append(byte);
    return line;
}

bool StandInInstance::send(int descriptor, const QByteArray& bytes)
{
    return ::send(descriptor, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

}  // namespace qf::test
