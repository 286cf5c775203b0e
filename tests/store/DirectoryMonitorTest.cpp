#include "store/DirectoryMonitor.h"

#include "StoreFileTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qf {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::writeFile;

// Counts handler calls and remembers when the last one came.
struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    Clock::time_point last;

    std::function<void()> handler()
    {
        return [this] {
            std::lock_guard lock(mutex);
            ++count;
            last = Clock::now();
            changed.notify_all();
        };
    }
    bool waitFor(int wanted, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return count >= wanted; });
    }
    int current()
    {
        std::lock_guard lock(mutex);
        return count;
    }
};

// Short quiet periods keep the tests fast. Timing is never assumed: where a result
// depends on the machine keeping up, the test measures that it did, and skips otherwise.
constexpr auto kShort = 150ms;  // the monitor's quiet period in most tests
constexpr auto kWait = 20s;     // upper bound for a report that must come (returns when it does)
// The monitor counts whole milliseconds: a report may come up to this much before the
// quiet period measured here has passed.
constexpr auto kClockSlack = 2ms;

// The monitor's watch once its thread has set it, or found it cannot.
DirectoryMonitor::Watch settled(const DirectoryMonitor& monitor)
{
    const auto deadline = Clock::now() + kWait;
    while (monitor.watch() == DirectoryMonitor::Watch::starting && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return monitor.watch();
}

TEST(DirectoryMonitorTest, TheQuietPeriodIsOneSecond)
{
    EXPECT_EQ(DirectoryMonitor::kQuietPeriod, 1000ms);
    EXPECT_EQ(DirectoryMonitor().quietPeriod(), 1000ms);
    EXPECT_EQ(DirectoryMonitor(kShort).quietPeriod(), kShort);
}

TEST(DirectoryMonitorTest, ReportsABurstOnceAQuietPeriodAfterItsLastChange)
{
    constexpr auto quiet = 250ms;
    QTemporaryDir dir;
    Reports reports;
    DirectoryMonitor monitor(quiet);
    monitor.start(dir.path(), reports.handler());
    ASSERT_EQ(settled(monitor), DirectoryMonitor::Watch::watching);

    // Three changes about 40 ms apart; each write is bracketed by clock readings.
    std::vector<Clock::time_point> before;
    std::vector<Clock::time_point> after;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
        if (!before.empty())
            std::this_thread::sleep_for(40ms);
        before.push_back(Clock::now());
        writeFile(dir.path(), QString::fromLatin1(name));
        after.push_back(Clock::now());
    }

    ASSERT_TRUE(reports.waitFor(1, kWait));
    {
        std::lock_guard lock(reports.mutex);
        // The report waits a whole quiet period after the last change.
        EXPECT_GE(reports.last - before.back(), quiet - kClockSlack);
    }
    // Changes less than a quiet period apart make one burst and one report.
    bool oneBurst = true;
    for (std::size_t i = 1; i < before.size(); ++i)
        oneBurst = oneBurst && after[i] - before[i - 1] < quiet;
    std::this_thread::sleep_for(quiet * 2);
    if (!oneBurst)
        GTEST_SKIP() << "the machine was too busy to make the changes one burst";
    EXPECT_EQ(reports.current(), 1);
}

TEST(DirectoryMonitorTest, SeesEntriesAndTheFolderItselfButNotDeeperChanges)
{
    QTemporaryDir dir;
    writeFile(dir.path(), QStringLiteral("sub/inner.pdf"));
    const QString existing = writeFile(dir.path(), QStringLiteral("existing.pdf"));
    Reports reports;
    DirectoryMonitor monitor(kShort);
    monitor.start(dir.path(), reports.handler());
    ASSERT_EQ(settled(monitor), DirectoryMonitor::Watch::watching);

    writeFile(dir.path(), QStringLiteral("sub/another.pdf"));  // deeper
    writeFile(dir.path(), QStringLiteral("existing.pdf"), "new contents");  // inside a file
    std::this_thread::sleep_for(kShort * 3);
    EXPECT_EQ(reports.current(), 0);

    QFile::rename(existing, dir.path() + QStringLiteral("/renamed.pdf"));
    ASSERT_TRUE(reports.waitFor(1, kWait));
    QFile::remove(dir.path() + QStringLiteral("/renamed.pdf"));
    ASSERT_TRUE(reports.waitFor(2, kWait));
    // The folder's own attributes.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup));
    ASSERT_TRUE(reports.waitFor(3, kWait));
}

TEST(DirectoryMonitorTest, StopDropsAPendingReport)
{
    constexpr auto quiet = 300ms;
    QTemporaryDir dir;
    Reports reports;
    DirectoryMonitor monitor(quiet);
    monitor.start(dir.path(), reports.handler());
    ASSERT_EQ(settled(monitor), DirectoryMonitor::Watch::watching);
    const auto changed = Clock::now();
    writeFile(dir.path(), QStringLiteral("a.pdf"));
    monitor.stop();
    const auto stopped = Clock::now();
    EXPECT_EQ(monitor.watch(), DirectoryMonitor::Watch::none);
    std::this_thread::sleep_for(quiet * 2);
    if (stopped - changed >= quiet - kClockSlack)
        GTEST_SKIP() << "the machine was too busy to stop within the quiet period";
    EXPECT_EQ(reports.current(), 0);
}

TEST(DirectoryMonitorTest, DestroyingDropsAPendingReport)
{
    constexpr auto quiet = 300ms;
    QTemporaryDir dir;
    Reports reports;
    Clock::time_point changed;
    {
        DirectoryMonitor monitor(quiet);
        monitor.start(dir.path(), reports.handler());
        ASSERT_EQ(settled(monitor), DirectoryMonitor::Watch::watching);
        changed = Clock::now();
        writeFile(dir.path(), QStringLiteral("a.pdf"));
    }
    const auto destroyed = Clock::now();
    std::this_thread::sleep_for(quiet * 2);
    if (destroyed - changed >= quiet - kClockSlack)
        GTEST_SKIP() << "the machine was too busy to destroy the monitor within the quiet period";
    EXPECT_EQ(reports.current(), 0);
}

TEST(DirectoryMonitorTest, MissingFolderWatchesNothingAndALaterStartWorks)
{
    QTemporaryDir dir;
    Reports reports;
    DirectoryMonitor monitor(kShort);
    monitor.start(dir.path() + QStringLiteral("/missing"), reports.handler());
    EXPECT_EQ(settled(monitor), DirectoryMonitor::Watch::none);
    monitor.start(writeFile(dir.path(), QStringLiteral("file")), reports.handler());  // not a folder
    EXPECT_EQ(settled(monitor), DirectoryMonitor::Watch::none);

    monitor.start(dir.path(), reports.handler());
    ASSERT_EQ(settled(monitor), DirectoryMonitor::Watch::watching);
    writeFile(dir.path(), QStringLiteral("a.pdf"));
    EXPECT_TRUE(reports.waitFor(1, kWait));
}

TEST(DirectoryMonitorTest, StartingAgainWatchesOnlyTheNewFolder)
{
    QTemporaryDir first;
    QTemporaryDir second;
    Reports firstReports;
    Reports secondReports;
    DirectoryMonitor monitor(kShort);
    monitor.start(first.path(), firstReports.handler());
    monitor.start(second.path(), secondReports.handler());
    ASSERT_EQ(settled(monitor), DirectoryMonitor::Watch::watching);
    writeFile(first.path(), QStringLiteral("a.pdf"));
    writeFile(second.path(), QStringLiteral("b.pdf"));
    EXPECT_TRUE(secondReports.waitFor(1, kWait));
    std::this_thread::sleep_for(kShort * 2);
    EXPECT_EQ(firstReports.current(), 0);
}

TEST(DirectoryMonitorTest, TheHandlerMayStopOrDestroyTheMonitor)
{
    QTemporaryDir dir;
    auto monitor = std::make_unique<DirectoryMonitor>(kShort);
    Reports reports;
    std::atomic<DirectoryMonitor*> raw = monitor.get();
    monitor->start(dir.path(), [&] {
        raw.load()->stop();
        reports.handler()();
    });
    ASSERT_EQ(settled(*monitor), DirectoryMonitor::Watch::watching);
    writeFile(dir.path(), QStringLiteral("a.pdf"));
    ASSERT_TRUE(reports.waitFor(1, kWait));
    EXPECT_EQ(monitor->watch(), DirectoryMonitor::Watch::none);
    monitor.reset();
}

}  // namespace
}  // namespace qf
