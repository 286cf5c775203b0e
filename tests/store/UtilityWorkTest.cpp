#include "store/UtilityWork.h"

#include "platform/core/ApplicationEnd.h"
#include "support/WaitLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace qf {
namespace {

using namespace std::chrono_literals;

std::chrono::nanoseconds cpuTimeOf(pthread_t thread)
{
    clockid_t clock {};
    timespec time {};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &time) != 0)
        return {};
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// The first core this process may run on, alone in a set.
cpu_set_t oneCore(const cpu_set_t& allowed)
{
    int core = 0;
    while (core < CPU_SETSIZE && !CPU_ISSET(core, &allowed))
        ++core;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    return one;
}

// Covers are drawn and files read on the utility threads while the window and the store's
// executor run too: on a core that a thread of the program's own weight keeps busy (as the main
// thread does while it paints), utility work takes the smaller share, yet is not starved.
TEST(UtilityWorkTest, TakesTheSmallerShareOfABusyCoreAgainstTheProgramsThreads)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const cpu_set_t one = oneCore(allowed);

    std::atomic<bool> stop{false};
    std::promise<std::pair<pthread_t, int>> utilityStarted;
    std::promise<void> utilityEnded;
    runAtUtilityPriority([&] {
        sched_setaffinity(0, sizeof one, &one);  // this thread only
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
        utilityStarted.set_value({pthread_self(), errno == 0 ? nice : -100});
        while (!stop.load(std::memory_order_relaxed)) {
        }
        sched_setaffinity(0, sizeof allowed, &allowed);  // the pool's thread serves later work
        utilityEnded.set_value();
    });
    std::thread other([&] {
        sched_setaffinity(0, sizeof one, &one);
        while (!stop.load(std::memory_order_relaxed)) {
        }
    });
    const auto [utility, utilityNice] = utilityStarted.get_future().get();

    // Both spin on the one core from here until the other has had a while of it.
    const auto utilityBefore = cpuTimeOf(utility);
    const auto otherBefore = cpuTimeOf(other.native_handle());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (cpuTimeOf(other.native_handle()) - otherBefore < 300ms && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const auto utilityShare = cpuTimeOf(utility) - utilityBefore;
    const auto otherShare = cpuTimeOf(other.native_handle()) - otherBefore;
    stop = true;
    other.join();
    utilityEnded.get_future().wait();
    waitForUtilityWork();

    EXPECT_EQ(utilityNice, getpriority(PRIO_PROCESS, id_t(getpid())) + utilityThreadsNiceAboveMain);
    ASSERT_GE(otherShare, 300ms) << "the other work never ran";
    const auto shares = [&] {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(utilityShare).count())
            + " ms of the core against " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(otherShare).count())
            + " ms";
    };
    // Nice 10 against 0 weighs about 1 to 9 under the kernel's fair scheduling.
    EXPECT_LT(utilityShare, otherShare / 3) << shares();
    EXPECT_GT(utilityShare, otherShare / 20) << shares();
}

// The program's end waits for utility work by the end's one deadline: a later wait (the
// application object's, after the program's own) ends by it too, so the limits never add up, and
// the work left running is named. What it leaves behind is this process's end, so it comes last.
TEST(UtilityWorkTest, TheEndWaitsForStuckWorkOnlyUntilItsDeadline)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::promise<void> started;
    runAtUtilityPriority([&] {
        started.set_value();
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(test::waitLimitMs), [&] { return released; });
    });
    started.get_future().wait();

    EXPECT_FALSE(waitForUtilityWork(std::chrono::steady_clock::now() + 10ms));
    ApplicationEnd::setDeadline(std::chrono::steady_clock::now() + 10ms);
    // Were it to wait past the deadline, the work would end meanwhile (at its own limit) and
    // nothing would be named.
    const auto longWait = 2 * std::chrono::milliseconds(test::waitLimitMs);
    EXPECT_TRUE(ApplicationEnd::waitForWork(ApplicationEnd::deadlineOr(longWait)).contains(QStringLiteral("reads of library files")));
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    waitForUtilityWork();
}

}  // namespace
}  // namespace qf
