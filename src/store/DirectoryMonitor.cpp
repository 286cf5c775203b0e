#include "store/DirectoryMonitor.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace qf {

struct DirectoryMonitor::Session {
    int inotifyFd = -1;
    int wakeFd = -1;  // written once by stop()
    std::atomic<Watch> watch{Watch::starting};
    std::mutex handling;  // held while the handler runs
    bool stopped = false;  // under `handling`: no handler call from now on
    std::thread::id thread;  // the monitor's own

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // The last of the monitor's thread and stop() to let go of it closes the descriptors, so
    // that stop() never writes to a number since given to another file.
    ~Session()
    {
        if (inotifyFd >= 0)
            ::close(inotifyFd);
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
};

namespace {

// Keeps counting while the machine sleeps.
std::int64_t nowMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The folder's own entries and attributes, and its own removal or move.
constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

DirectoryMonitor::DirectoryMonitor() : DirectoryMonitor(kQuietPeriod) {}

DirectoryMonitor::DirectoryMonitor(std::chrono::milliseconds quietPeriod) : m_quietPeriod(quietPeriod) {}

DirectoryMonitor::~DirectoryMonitor() { stop(); }

DirectoryMonitor::Watch DirectoryMonitor::watch() const
{
    std::lock_guard lock(m_mutex);
    return m_session ? m_session->watch.load() : Watch::none;
}

void DirectoryMonitor::start(const QString& path, std::function<void()> handler)
{
    stop();
    auto session = std::make_shared<Session>();
    session->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    session->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (session->inotifyFd < 0 || session->wakeFd < 0)
        return;
    std::thread thread(&DirectoryMonitor::run, session, path, m_quietPeriod, std::move(handler));
    session->thread = thread.get_id();
    // Never joined: a thread whose watch is still being set on a folder that does not answer
    // would hold up whoever stops it. It ends on its own once stopped.
    thread.detach();
    std::lock_guard lock(m_mutex);
    m_session = std::move(session);
}

void DirectoryMonitor::stop()
{
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(m_mutex);
        session = std::move(m_session);
    }
    if (!session)
        return;
    if (session->thread == std::this_thread::get_id()) {
        session->stopped = true;  // from the handler, which holds `handling` already
    } else {
        std::lock_guard lock(session->handling);  // a running handler call returns first
        session->stopped = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(session->wakeFd, &one, sizeof one);
}

void DirectoryMonitor::run(std::shared_ptr<Session> session, QString path, std::chrono::milliseconds quietPeriod,
                           std::function<void()> handler)
{
    if (::inotify_add_watch(session->inotifyFd, QFile::encodeName(path).constData(), kWatchMask | IN_ONLYDIR) < 0) {
        session->watch = Watch::none;
        return;
    }
    session->watch = Watch::watching;
    std::int64_t deadline = -1;  // when the pending report is due; -1 when none is pending
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + 256)];
    for (;;) {
        pollfd fds[2] = {{session->wakeFd, POLLIN, 0}, {session->inotifyFd, POLLIN, 0}};
        const int timeout = deadline < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, deadline - nowMs()));
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && fds[0].revents)
            break;  // stopped: a pending report is dropped
        if (ready > 0 && fds[1].revents) {
            bool relevant = false;
            ssize_t length = 0;
            while ((length = ::read(session->inotifyFd, buffer, sizeof buffer)) > 0) {
                for (ssize_t offset = 0; offset < length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                    // inotify also reports attribute changes of the entries: only the folder's own count.
                    if (event->len == 0 || (event->mask & kWatchMask & ~IN_ATTRIB))
                        relevant = true;
                    offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            if (relevant)
                deadline = nowMs() + quietPeriod.count();
            continue;
        }
        if (deadline >= 0 && nowMs() >= deadline) {
            deadline = -1;
            std::lock_guard lock(session->handling);
            if (session->stopped)
                break;
            handler();
        }
    }
}

}  // namespace qf
