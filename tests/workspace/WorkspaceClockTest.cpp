/*
 * Checks the order, cancelling and lifetime of scheduled calls on a ManualClock, which the tests
 * move with advance() instead of waiting in real time. SystemClock is checked just for a positive
 * reading that does not go back.
 */
#include "workspace/FakePlatformServices.h"
#include "workspace/WorkspaceClock.h"

#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace qf {
namespace {

using namespace std::chrono_literals;

TEST(WorkspaceClockTest, AManualClockRunsDueCallsInTimeOrder)
{
    ManualClock clock;
    QObject context;
    std::vector<int> calls;
    clock.schedule(2s, &context, [&] { calls.push_back(2); });
    clock.schedule(1s, &context, [&] { calls.push_back(1); });
    const auto cancelled = clock.schedule(1500ms, &context, [&] { calls.push_back(15); });
    clock.schedule(1s, &context, [&] { calls.push_back(11); });  // same time: in scheduling order
    cancelled->cancel();
    // Four scheduled less one cancelled: a cancelled call leaves the count at once, not when its
    // time comes.
    EXPECT_EQ(clock.pendingCount(), 3);

    clock.advance(999ms);
    EXPECT_TRUE(calls.empty());
    // 999 ms plus 1 ms is exactly 1 s, and a call is due at its own instant.
    clock.advance(1ms);
    EXPECT_EQ(calls, (std::vector<int>{1, 11}));
    EXPECT_EQ(clock.now(), WorkspaceClock::Instant(1s));
    clock.advance(5s);
    EXPECT_EQ(calls, (std::vector<int>{1, 11, 2}));
    EXPECT_EQ(clock.now(), WorkspaceClock::Instant(6s));
}

TEST(WorkspaceClockTest, CallsOfAContextThatIsGoneAreDropped)
{
    ManualClock clock;
    bool called = false;
    {
        QObject context;
        clock.schedule(1s, &context, [&] { called = true; });
    }
    clock.advance(2s);
    EXPECT_FALSE(called);

    // A call may schedule the next one; it runs when its own time has come.
    QObject context;
    int runs = 0;
    std::function<void()> again = [&] {
        if (++runs < 3)
            clock.schedule(1s, &context, again);
    };
    clock.schedule(1s, &context, again);
    // One advance covers the calls at 1 s, 2 s and 3 s, including those scheduled while it runs.
    clock.advance(10s);
    EXPECT_EQ(runs, 3);
}

TEST(WorkspaceClockTest, TheSystemClockKeepsCounting)
{
    SystemClock clock;
    const auto first = clock.now();
    EXPECT_GE(clock.now(), first);
    EXPECT_GT(first.count(), 0);
}

}  // namespace
}  // namespace qf
