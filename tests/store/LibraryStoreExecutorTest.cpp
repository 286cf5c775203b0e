#include "StoreTestSupport.h"

#include "store/DatabasePool.h"
#include "store/SerialExecutor.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

namespace qf::test {
namespace {

// Whether a thread of this process is blocked in the kernel (on a lock, a condition or a sleep).
bool isAsleep(pid_t thread)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "id (name) state …": the state follows the name, which may hold spaces and parentheses.
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd >= 0 && line.size() > nameEnd + 2 && line[nameEnd + 2] == 'S';
}

TEST(SerialExecutorTest, RunsJobsInOrderOnItsThreadAndDropsTheRestWhenStopped)
{
    std::vector<int> order;
    std::thread::id jobThread;
    std::promise<void> blocked, release;
    auto released = release.get_future().share();
    {
        SerialExecutor executor("qf.test");
        executor.post([&] {
            jobThread = std::this_thread::get_id();
            blocked.set_value();
            released.wait();
            order.push_back(1);
        });
        executor.post([&] { order.push_back(2); });
        blocked.get_future().wait();
        executor.post([&] { order.push_back(3); });
        release.set_value();
        // Give the queue a chance to drain before stopping.
        std::promise<void> drained;
        executor.post([&] { drained.set_value(); });
        drained.get_future().wait();
        executor.stop();
        executor.post([&] { order.push_back(4); });  // dropped
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_NE(jobThread, std::this_thread::get_id());
}

TEST(DatabasePoolTest, AReadSeesNoneOrAllOfARunningWrite)
{
    QTemporaryDir dir;
    DatabasePool pool(dir.path() + QStringLiteral("/pool.sqlite"));
    pool.withWriter([](sqlite::Connection& db) {
        db.execute("PRAGMA journal_mode = WAL; CREATE TABLE t (v INTEGER)");
    });

    std::promise<void> halfWritten, finish;
    auto finishSignal = finish.get_future().share();
    std::thread writer([&] {
        pool.write([&](sqlite::Connection& db) {
            db.run("INSERT INTO t VALUES (1)");
            halfWritten.set_value();
            finishSignal.wait();
            db.run("INSERT INTO t VALUES (2)");
        });
    });
    halfWritten.get_future().wait();
    EXPECT_EQ(pool.read([](sqlite::Connection& db) { return db.queryInt64("SELECT COUNT(*) FROM t"); }), 0);
    finish.set_value();
    writer.join();
    EXPECT_EQ(pool.read([](sqlite::Connection& db) { return db.queryInt64("SELECT COUNT(*) FROM t"); }), 2);
    // Readers are read-only.
    const auto error = storeErrorOf([&] { pool.read([](sqlite::Connection& db) { db.run("DELETE FROM t"); }); });
    ASSERT_TRUE(error);
}

TEST(DatabasePoolTest, AFailedWriteLeavesNothingBehind)
{
    QTemporaryDir dir;
    DatabasePool pool(dir.path() + QStringLiteral("/pool.sqlite"));
    pool.withWriter([](sqlite::Connection& db) { db.execute("CREATE TABLE t (v INTEGER NOT NULL)"); });
    const auto error = storeErrorOf([&] {
        pool.write([](sqlite::Connection& db) {
            db.run("INSERT INTO t VALUES (1)");
            db.run("INSERT INTO t VALUES (NULL)");
        });
    });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isConstraintViolation());
    EXPECT_EQ(pool.read([](sqlite::Connection& db) { return db.queryInt64("SELECT COUNT(*) FROM t"); }), 0);
}

using LibraryStoreExecutorTest = StoreFixture;

TEST_F(LibraryStoreExecutorTest, AWriteOfAnotherProgramIsWaitedFor)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    sqlite::Connection other(access().databaseURL(), sqlite::Connection::OpenMode::readWrite);
    other.execute("BEGIN IMMEDIATE");
    QFuture<void> save = store().updatePageCount(12, book);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(save.isFinished());
    other.execute("COMMIT");
    await(save);
    EXPECT_EQ(raw().queryInt64("SELECT pageCount FROM books"), 12);
}

TEST_F(LibraryStoreExecutorTest, OperationsRunInCallOrder)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    std::vector<QFuture<void>> futures;
    for (int page = 1; page <= 30; ++page)
        futures.push_back(store().updatePageCount(page, book));
    for (QFuture<void>& future : futures)
        await(future);
    EXPECT_EQ(raw().queryInt64("SELECT pageCount FROM books"), 30);
}

TEST_F(LibraryStoreExecutorTest, ReleasingTheStoreCancelsWhatIsStillQueued)
{
    std::vector<QFuture<void>> futures;
    for (int i = 0; i < 200; ++i)
        futures.push_back(store().createShelf(QStringLiteral("Shelf %1").arg(i), QStringLiteral("folder"), QString()));
    m_store.reset();
    int finishedNormally = 0;
    for (QFuture<void>& future : futures) {
        EXPECT_TRUE(future.isFinished());
        if (!future.isCanceled())
            ++finishedNormally;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM shelves"), finishedNormally);
}

TEST_F(LibraryStoreExecutorTest, ClosingRunsEveryCallMadeAndClosesTheDatabaseWhileOthersHoldTheStore)
{
    m_raw.reset();
    m_store.reset();
    auto shared = std::make_shared<LibraryStore>(access());
    // Another program's write holds the first call, so every later one is still queued.
    auto other = std::make_unique<sqlite::Connection>(access().databaseURL(), sqlite::Connection::OpenMode::readWrite);
    other->execute("BEGIN IMMEDIATE");
    std::vector<QFuture<void>> futures;
    for (int i = 0; i < 50; ++i)
        futures.push_back(shared->createShelf(QStringLiteral("Shelf %1").arg(i), QStringLiteral("folder"), QString()));
    std::shared_ptr<LibraryStore> stillHeld = shared;  // as a continuation in flight would
    std::atomic<pid_t> closingThread{0};
    std::thread closer([&] {
        closingThread = ::gettid();
        shared->close();
    });
    // The write is committed only once close() waits, so the calls are still queued then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (!(closingThread && isAsleep(closingThread)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(closingThread && isAsleep(closingThread)) << "close() did not wait for the queued calls";
    other->execute("COMMIT");
    other.reset();
    closer.join();
    for (QFuture<void>& future : futures)
        EXPECT_TRUE(future.isFinished() && !future.isCanceled());
    // Its connections are closed: the write-ahead log was folded back and removed.
    EXPECT_FALSE(QFileInfo::exists(access().databaseURL() + QStringLiteral("-wal")));
    QFuture<void> late = stillHeld->createShelf(QStringLiteral("Late"), QStringLiteral("folder"), QString());
    EXPECT_TRUE(late.isCanceled());
    stillHeld.reset();
    shared.reset();
    sqlite::Connection check(access().databaseURL(), sqlite::Connection::OpenMode::readWrite);
    EXPECT_EQ(check.queryInt64("SELECT COUNT(*) FROM shelves"), 50);
}

TEST_F(LibraryStoreExecutorTest, TheLastHolderMayReleaseTheStoreOnItsOwnExecutor)
{
    m_raw.reset();
    m_store.reset();
    auto shared = std::make_shared<LibraryStore>(access());
    const Uuid book = Uuid::random();
    // Another program's write holds the executor, so the snapshot is still queued when its
    // continuation is attached and that continuation runs on the executor's thread.
    sqlite::Connection other(access().databaseURL(), sqlite::Connection::OpenMode::readWrite);
    other.execute("BEGIN IMMEDIATE");
    QFuture<void> waiting = shared->updatePageCount(3, book);
    std::promise<bool> released;
    const std::thread::id testThread = std::this_thread::get_id();
    std::weak_ptr<LibraryStore> watched = shared;
    QFuture<void> last = shared->snapshot().then(QtFuture::Launch::Sync, [&](LibrarySnapshot) {
        shared.reset();
        released.set_value(watched.expired() && std::this_thread::get_id() != testThread);
    });
    other.execute("COMMIT");
    EXPECT_TRUE(released.get_future().get());
    // The executor's thread ends after that job without touching the released store.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace qf::test
