/*
 * Keeps a Unix socket busy with connections from a forked child, so that the load does not run in
 * the process under test. The child connects in a loop, holds a bounded number of connections open
 * and counts successes in shared memory that the owner can read meanwhile. A pipe that carries no
 * data ties the two together: once the owner's end closes, the child exits.
 */
#include "support/ConnectionFlood.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qf::test {

ConnectionFlood::ConnectionFlood(const QString& socket, std::chrono::seconds lifetime)
{
    // The count lives in memory shared with the child, so the owner reads it while it runs.
    void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return;
    m_connections = new (shared) std::atomic<long>(0);
    int stop[2] = {-1, -1};
    if (::pipe2(stop, O_CLOEXEC) != 0)
        return;
    const QByteArray path = QFile::encodeName(socket);
    m_child = ::fork();
    // The child must close its copy of the write end, or it would keep the pipe open itself and
    // never see the owner go. run() does not return, so the child never reaches the owner's code
    // below.
    if (m_child == 0) {
        ::close(stop[1]);
        run(path, stop[0], lifetime, *m_connections);
    }
    ::close(stop[0]);
    if (m_child > 0)
        m_stop = stop[1];
    else
        ::close(stop[1]);
}

ConnectionFlood::~ConnectionFlood()
{
    // The child is reaped and the last count read before the mapping goes.
    stop();
    if (m_connections)
        ::munmap(m_connections, sizeof(std::atomic<long>));
}

long ConnectionFlood::stop()
{
    // Closing the pipe has to come before waiting, or the wait would last until the child's alarm.
    // A second call finds no child and just returns the count.
    if (m_child > 0) {
        ::close(std::exchange(m_stop, -1));
        int status = 0;
        ::waitpid(std::exchange(m_child, -1), &status, 0);
    }
    return connections();
}

// The alarm ends the child even if the pipe does not; it is at least one second, since alarm(0)
// would set none.
void ConnectionFlood::run(const QByteArray& path, int stop, std::chrono::seconds lifetime,
                          std::atomic<long>& connections)
{
    ::alarm(unsigned(std::max<std::chrono::seconds::rep>(1, lifetime.count())));
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    // Leaves 128 descriptors spare: a limit of 1024 gives 896 slots, and the clamp keeps the
    // number between 128 and 16384.
    std::vector<int> held(std::size_t(std::clamp<rlim_t>(limit.rlim_cur, 256, 16384 + 128) - 128), -1);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::min(sizeof address.sun_path - 1, std::size_t(path.size())));
    for (std::size_t attempt = 0;; ++attempt) {
        // The owner closing its end, or ending, stops the flood.
        if (attempt % 64 == 0) {
            pollfd entry{stop, POLLIN, 0};
            if (::poll(&entry, 1, 0) != 0)
                ::_exit(0);
        }
        // Slots go round by successful connections: with 896 of them, the 897th replaces the
        // first. A failed attempt leaves the count alone and tries the same slot again.
        const std::size_t slot = std::size_t(connections.load()) % held.size();
        if (held[slot] >= 0)
            ::close(std::exchange(held[slot], -1));
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (descriptor < 0)
            continue;
        // The socket does not block, so a full backlog fails at once with EAGAIN and is retried
        // without a pause.
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            held[slot] = descriptor;
            connections.fetch_add(1);
            continue;
        }
        const int error = errno;
        ::close(descriptor);
        if (error != EAGAIN)  // no socket there (any more): do not spin
            ::usleep(1000);
    }
}

}  // namespace qf::test
