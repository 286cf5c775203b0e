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

constexpr auto kShort = 150ms;  // the monitor's quiet period in most tests
constexpr auto kLong = 600ms;   // where a report must not come too early on a busy machine

TEST(DirectoryMonitorTest, ReportsABurstOnceOneSecondAfterItsLastChange)
{
    QTemporaryDir dir;
    Reports reports;
    DirectoryMonitor monitor;  // the real one-second quiet period
    monitor.start(dir.path(), reports.handler());
    ASSERT_TRUE(monitor.isWatching());

    writeFile(dir.path(), QStringLiteral("a.pdf"));
    std::this_thread::sleep_for(300ms);
    writeFile(dir.path(), QStringLiteral("b.pdf"));
    std::this_thread::sleep_for(300ms);
    writeFile(dir.path(), QStringLiteral("c.pdf"));
    const auto thirdChange = Clock::now();

    ASSERT_TRUE(reports.waitFor(1, 5s));
    const auto delay = reports.last - thirdChange;
    EXPECT_GE(delay, 950ms);
    EXPECT_LT(delay, 2500ms);
    std::this_thread::sleep_for(300ms);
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

    writeFile(dir.path(), QStringLiteral("sub/another.pdf"));  // deeper
    writeFile(dir.path(), QStringLiteral("existing.pdf"), "new contents");  // inside a file
    std::this_thread::sleep_for(kShort * 3);
    EXPECT_EQ(reports.current(), 0);

    QFile::rename(existing, dir.path() + QStringLiteral("/renamed.pdf"));
    ASSERT_TRUE(reports.waitFor(1, 3s));
    QFile::remove(dir.path() + QStringLiteral("/renamed.pdf"));
    ASSERT_TRUE(reports.waitFor(2, 3s));
}

TEST(DirectoryMonitorTest, StopDropsAPendingReport)
{
    QTemporaryDir dir;
    Reports reports;
    DirectoryMonitor monitor(kLong);
    monitor.start(dir.path(), reports.handler());
    writeFile(dir.path(), QStringLiteral("a.pdf"));
    std::this_thread::sleep_for(20ms);
    monitor.stop();
    EXPECT_FALSE(monitor.isWatching());
    std::this_thread::sleep_for(kLong * 2);
    EXPECT_EQ(reports.current(), 0);
}

TEST(DirectoryMonitorTest, DestroyingDropsAPendingReport)
{
    QTemporaryDir dir;
    Reports reports;
    {
        DirectoryMonitor monitor(kLong);
        monitor.start(dir.path(), reports.handler());
        writeFile(dir.path(), QStringLiteral("a.pdf"));
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(kLong * 2);
    EXPECT_EQ(reports.current(), 0);
}

TEST(DirectoryMonitorTest, MissingFolderWatchesNothingAndALaterStartWorks)
{
    QTemporaryDir dir;
    Reports reports;
    DirectoryMonitor monitor(kShort);
    monitor.start(dir.path() + QStringLiteral("/missing"), reports.handler());
    EXPECT_FALSE(monitor.isWatching());
    monitor.start(writeFile(dir.path(), QStringLiteral("file")), reports.handler());  // not a folder
    EXPECT_FALSE(monitor.isWatching());

    monitor.start(dir.path(), reports.handler());
    EXPECT_TRUE(monitor.isWatching());
    writeFile(dir.path(), QStringLiteral("a.pdf"));
    EXPECT_TRUE(reports.waitFor(1, 3s));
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
    writeFile(first.path(), QStringLiteral("a.pdf"));
    writeFile(second.path(), QStringLiteral("b.pdf"));
    EXPECT_TRUE(secondReports.waitFor(1, 3s));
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
    writeFile(dir.path(), QStringLiteral("a.pdf"));
    ASSERT_TRUE(reports.waitFor(1, 3s));
    EXPECT_FALSE(monitor->isWatching());
    monitor.reset();
}

}  // namespace
}  // namespace qf
