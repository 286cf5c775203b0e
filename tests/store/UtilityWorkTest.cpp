#include "store/UtilityWork.h"
#include "support/WaitLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <time.h>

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

// Covers are drawn and files read on the utility threads while the user waits for them: on a
// core that other work keeps busy (a thread at the normal priority, as another program's would
// be), utility work gets about as much of it as that work, not a small part.
TEST(UtilityWorkTest, GetsAsMuchOfABusyCoreAsOtherWorkThere)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const cpu_set_t one = oneCore(allowed);

    std::atomic<bool> stop{false};
    std::promise<pthread_t> utilityStarted;
    std::promise<void> utilityEnded;
    runAtUtilityPriority([&] {
        sched_setaffinity(0, sizeof one, &one);  // this thread only
        utilityStarted.set_value(pthread_self());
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
    const pthread_t utility = utilityStarted.get_future().get();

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

    ASSERT_GE(otherShare, 300ms) << "the other work never ran";
    EXPECT_GT(utilityShare, otherShare / 2)
        << std::chrono::duration_cast<std::chrono::milliseconds>(utilityShare).count() << " ms of the core against "
        << std::chrono::duration_cast<std::chrono::milliseconds>(otherShare).count() << " ms";
}

// The program's end waits for utility work once: a later wait (the application object's, after
// the stores' close waited) ends by the first one's deadline, so the limits never add up. What
// it leaves behind is this process's end, so it comes last.
TEST(UtilityWorkTest, TheEndWaitsForStuckWorkOnce)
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
    // Were it to wait again, the work would end meanwhile (at its own limit) and this would be true.
    EXPECT_FALSE(waitForUtilityWork(std::chrono::steady_clock::now() + 2 * std::chrono::milliseconds(test::waitLimitMs)));
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    waitForUtilityWork();
}

}  // namespace
}  // namespace qf
