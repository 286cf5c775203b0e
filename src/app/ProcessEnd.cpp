#include "app/ProcessEnd.h"

#include "app/QuirefoldApp.h"
#include "platform/core/ApplicationEnd.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <thread>

#include <semaphore.h>
#include <time.h>
#include <unistd.h>

namespace qf::ProcessEnd {

namespace {

// The exit itself (the address space torn down, the parent told) takes this much of the limit.
constexpr std::chrono::milliseconds exitTime{100};

// Nanoseconds of the steady clock (CLOCK_MONOTONIC) at the quit's start; 0 before it. Lock-free,
// so a signal handler may set it.
std::atomic<std::int64_t> quitStartNs{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

sem_t quitSignal;
std::atomic<bool> installed{false};
bool sayCut = false;

std::int64_t nowNs() noexcept
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Waits for the quit, then for its limit: a process still there then is held by its main
// thread, and ends here.
void watch()
{
    while (::sem_wait(&quitSignal) != 0 && errno == EINTR) {
    }
    const std::int64_t endAt = quitStartNs.load()
        + std::chrono::nanoseconds(QuirefoldApp::quitTimeLimit - exitTime).count();
    const timespec at{time_t(endAt / 1'000'000'000), long(endAt % 1'000'000'000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    // Nothing that the main thread's end may be freeing is used here: the logging's own objects
    // among them.
    if (sayCut) {
        static const char line[] = "quirefold.quit: The end was still under way at the quit's time limit; "
                                   "the process ends with it.\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line, sizeof line - 1);
    }
    ::_exit(0);
}

}  // namespace

void install()
{
    if (installed.exchange(true))
        return;
    ::sem_init(&quitSignal, 0, 0);
    sayCut = lcQuit().isWarningEnabled();
    std::thread(watch).detach();
}

void quitBegan() noexcept
{
    std::int64_t none = 0;
    if (quitStartNs.compare_exchange_strong(none, nowNs()) && installed.load())
        ::sem_post(&quitSignal);
}

void quitBeganOnMainThread()
{
    quitBegan();
    ApplicationEnd::setDeadline(*quitStarted() + QuirefoldApp::workEndsAfter);
}

std::optional<Clock::time_point> quitStarted()
{
    const std::int64_t started = quitStartNs.load();
    if (started == 0)
        return std::nullopt;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(started)));
}

void finish(int status)
{
    // Nothing is posted to the application object from here on.
    ApplicationEnd::closePosts();
    const Clock::time_point deadline = quitStarted().value_or(Clock::now()) + QuirefoldApp::workEndsAfter;
    ApplicationEnd::setDeadline(deadline);
    if (ApplicationEnd::waitForWork(deadline).isEmpty())
        return;
    // Work left running may use what the application object's end frees (Qt's own pool, which
    // image conversions use, among them): the process ends before it.
    std::fflush(nullptr);
    ::_exit(status);
}

}  // namespace qf::ProcessEnd
