#include "StoreTestSupport.h"

#include "store/DatabasePool.h"
#include "store/SerialExecutor.h"
#include "support/ThreadStates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stop_token>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

namespace qf::test {
namespace {

bool writeTestFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Polls `condition` until it holds or a limit that a busy machine still meets has passed.
bool waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Whether a store thread of this process waits on another connection's lock: SQLite's busy
// handler sleeps between its tries.
bool aStoreThreadWaitsOnALock()
{
    return aThreadNamedIsInTimedSleep(::getpid(), "qf.store");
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

// The commit marker says whether anything was committed since it was last asked: by the pool's
// writer or by any other connection, whatever the statement; a read, or a write that changed no
// row (a rescan that found nothing new), leaves it as it was.
TEST(DatabasePoolTest, TheCommitMarkerMovesWithEveryCommit)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/pool.sqlite");
    DatabasePool pool(path);
    pool.withWriter([](sqlite::Connection& db) {
        db.execute("PRAGMA journal_mode = WAL; CREATE TABLE t (v INTEGER NOT NULL)");
    });
    sqlite::Connection other(path, sqlite::Connection::OpenMode::readWrite);

    const struct {
        const char* what;
        std::function<void()> step;
        bool moves;
    } steps[] = {
        {"a read", [&] { pool.read([](sqlite::Connection& db) { db.queryInt64("SELECT COUNT(*) FROM t"); }); }, false},
        {"a write of nothing", [&] { pool.write([](sqlite::Connection&) {}); }, false},
        {"a write whose statements match no row",
         [&] {
             pool.write([](sqlite::Connection& db) {
                 db.run("UPDATE t SET v = 2 WHERE v < 0");
                 db.run("DELETE FROM t WHERE v IN (SELECT v FROM t WHERE v < 0)");
             });
         },
         false},
        {"an insert", [&] { pool.write([](sqlite::Connection& db) { db.run("INSERT INTO t VALUES (1)"); }); }, true},
        {"a write rolled back",
         [&] {
             storeErrorOf([&] {
                 pool.write([](sqlite::Connection& db) {
                     db.run("INSERT INTO t VALUES (1)");
                     db.run("INSERT INTO t VALUES (NULL)");
                 });
             });
         },
         false},
        {"a change of the schema",
         [&] { pool.withWriter([](sqlite::Connection& db) { db.execute("CREATE TABLE u (w)"); }); }, true},
        {"a change of the user version",
         [&] { pool.withWriter([](sqlite::Connection& db) { db.execute("PRAGMA user_version = 7"); }); }, true},
        {"another connection's write not committed yet", [&] { other.execute("BEGIN; UPDATE t SET v = 3"); }, false},
        {"its commit", [&] { other.execute("COMMIT"); }, true},
        {"another connection's delete", [&] { other.run("DELETE FROM t"); }, true},
    };
    std::optional<std::int64_t> marker = pool.commitMarker();
    ASSERT_TRUE(marker);
    for (const auto& [what, step, moves] : steps) {
        step();
        const std::optional<std::int64_t> now = pool.commitMarker();
        ASSERT_TRUE(now) << what;
        EXPECT_EQ(now != marker, moves) << what;
        marker = now;
    }
}

// A write behind another connection's write waits for it, longer than a second by itself (the
// usual wait is busyTimeoutMilliseconds), but no later than a moment set for the end of its
// waits, also when that is set while it waits.
TEST(SqliteConnectionTest, AWaitOnAnotherConnectionsLockEndsAtTheMomentSetForIt)
{
    using namespace std::chrono_literals;
    QF_SKIP_UNLESS_THREAD_STATES_READABLE(::getpid());
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/busy.sqlite");
    sqlite::Connection holder(path, sqlite::Connection::OpenMode::readWriteCreate);
    holder.execute("PRAGMA journal_mode = WAL; CREATE TABLE t (v INTEGER)");
    sqlite::Connection waiting(path, sqlite::Connection::OpenMode::readWrite);
    const auto insert = [&] { waiting.execute("BEGIN IMMEDIATE; INSERT INTO t VALUES (1); COMMIT"); };

    holder.execute("BEGIN IMMEDIATE");
    auto patient = std::async(std::launch::async, insert);
    EXPECT_EQ(patient.wait_for(1200ms), std::future_status::timeout);
    holder.execute("COMMIT");
    patient.get();
    EXPECT_EQ(holder.queryInt64("SELECT COUNT(*) FROM t"), 1);

    holder.execute("BEGIN IMMEDIATE");
    const auto started = std::chrono::steady_clock::now();
    std::atomic<pid_t> inserter{0};
    auto bounded = std::async(std::launch::async, [&] {
        inserter = ::gettid();
        return storeErrorOf(insert);
    });
    // Set while it waits: once the insert sleeps between its tries.
    ASSERT_TRUE(waitUntil([&] { return inserter && isInTimedSleep(::getpid(), inserter); }));
    waiting.giveUpWaitingAt(std::chrono::steady_clock::now() + 200ms);
    const std::optional<StoreError> error = bounded.get();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code() & 0xFF, 5) << error->message().toStdString();  // SQLITE_BUSY
    holder.execute("ROLLBACK");
}

// A statement watched by a stop token ends once a stop is requested, also when the request came
// before it began (an interrupt then finds nothing to stop); once the watch ends, statements
// run to their end again.
TEST(SqliteConnectionTest, AStopRequestedBeforeAStatementBeganEndsIt)
{
    QTemporaryDir dir;
    sqlite::Connection db(dir.path() + QStringLiteral("/stop.sqlite"), sqlite::Connection::OpenMode::readWriteCreate);
    // Long enough that an interrupt lost before it began would let it count to its end.
    const auto count = [&] {
        return db.queryInt64("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                             "SELECT COUNT(*) FROM n");
    };
    std::stop_source stop;
    db.stopWhen(stop.get_token());
    EXPECT_EQ(count(), 1000000);
    stop.request_stop();
    db.interrupt();  // lost: no statement runs
    const std::optional<StoreError> error = storeErrorOf([&] { (void)count(); });
    ASSERT_TRUE(error) << "the statement ran to its end after the stop";
    EXPECT_EQ(error->code() & 0xFF, 9) << error->message().toStdString();  // SQLITE_INTERRUPT

    db.stopWhen({});
    EXPECT_EQ(count(), 1000000);
}

using LibraryStoreExecutorTest = StoreFixture;

TEST_F(LibraryStoreExecutorTest, AWriteOfAnotherProgramIsWaitedFor)
{
    QF_SKIP_UNLESS_THREAD_STATES_READABLE(::getpid());
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    sqlite::Connection other(access().databaseURL(), sqlite::Connection::OpenMode::readWrite);
    other.execute("BEGIN IMMEDIATE");
    QFuture<void> save = store().updatePageCount(12, book);
    ASSERT_TRUE(waitUntil(aStoreThreadWaitsOnALock));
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
    while (!(closingThread && isAsleep(::getpid(), closingThread)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(closingThread && isAsleep(::getpid(), closingThread)) << "close() did not wait for the queued calls";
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
    QFuture<void> last = shared->snapshot().then(QtFuture::Launch::Sync, [&](TakeOnce<LibrarySnapshot>) {
        shared.reset();
        released.set_value(watched.expired() && std::this_thread::get_id() != testThread);
    });
    other.execute("COMMIT");
    EXPECT_TRUE(released.get_future().get());
    // The executor's thread ends after that job without touching the released store.
    EXPECT_TRUE(waitUntil([] { return threadsNamed(::getpid(), "qf.store").empty(); }));
}

// At the application's end, behind another program's write that does not end: the store closes
// within its time limit, each call made ends (those that ran gave up on the lock, the rest were
// cancelled) and nothing was written.
TEST_F(LibraryStoreExecutorTest, ClosingBehindALockThatStaysEndsWithinItsTimeLimit)
{
    using namespace std::chrono_literals;
    m_raw.reset();
    m_store.reset();
    auto shared = std::make_shared<LibraryStore>(access());
    sqlite::Connection other(access().databaseURL(), sqlite::Connection::OpenMode::readWrite);
    other.execute("BEGIN IMMEDIATE");
    std::vector<QFuture<void>> futures;
    for (int i = 0; i < 5; ++i)
        futures.push_back(shared->createShelf(QStringLiteral("Shelf %1").arg(i), QStringLiteral("folder"), QString()));
    const auto started = std::chrono::steady_clock::now();
    shared->close();
    // The limit is closeTimeLimit; each of these calls alone would wait the usual 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, LibraryStore::closeTimeLimit + 1500ms);
    for (QFuture<void>& future : futures)
        EXPECT_TRUE(future.isFinished());
    other.execute("ROLLBACK");
    EXPECT_EQ(other.queryInt64("SELECT COUNT(*) FROM shelves"), 0);
}

// At the application's end a scan stops where it is (the next opening scans again), and the calls
// made after it still run: the last reading position is saved.
TEST_F(LibraryStoreExecutorTest, ClosingStopsAScanAndStillRunsTheCallsMadeAfterIt)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(writeTestFile(access().libraryDirectory() + QStringLiteral("/Book %1.pdf").arg(i), "%PDF-1.4"));
    m_raw.reset();
    m_store.reset();
    auto shared = std::make_shared<LibraryStore>(access());
    // Another program's write holds the first call, so the scan begins only once the closing has.
    auto other = std::make_unique<sqlite::Connection>(access().databaseURL(), sqlite::Connection::OpenMode::readWrite);
    other->execute("BEGIN IMMEDIATE");
    QFuture<void> first = shared->updatePageCount(3, book);
    QFuture<void> scan = shared->scan();
    const ReadingState position(book, 7, 0.25, 1.5, ReaderDisplayMode::singlePage, 2000);
    QFuture<void> saved = shared->saveReadingState(position);
    const pid_t closing = ::gettid();
    std::thread committer([&] {
        waitUntil([&] { return isAsleep(::getpid(), closing); });  // in close(), waiting for the first call
        other->execute("COMMIT");
        other.reset();
    });
    shared->close();
    committer.join();
    EXPECT_TRUE(first.isFinished() && !first.isCanceled());
    EXPECT_TRUE(scan.isCanceled());
    ASSERT_TRUE(saved.isFinished() && !saved.isCanceled());
    shared.reset();

    openStore();
    EXPECT_EQ(count("SELECT COUNT(*) FROM books"), 1);
    EXPECT_EQ(await(store().snapshot()).readingStates.at(book), position);
    await(store().scan());
    EXPECT_EQ(count("SELECT COUNT(*) FROM books WHERE availability = 'available'"), 300);
}

}  // namespace
}  // namespace qf::test
