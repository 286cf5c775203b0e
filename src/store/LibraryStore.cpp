#include "LibraryStore.h"

#include "LibraryFilesystem.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

#include "platform/core/ApplicationEnd.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qf {

LibraryStore::LibraryStore(const LibraryAccess& access, std::stop_token stop)
    : m_executor(std::make_unique<SerialExecutor>("qf.store"))
    , m_worker(std::make_unique<SerialExecutor>("qf.store.pool"))
    , m_access(access.clone())
    , m_aliasGenerator([] { return LocalLink::makeAlias(); })
{
    refuseNewerVersion(m_access->databaseURL());
    LibraryFilesystem::prepare(*m_access, stop);
    if (stop.stop_requested())
        throw LibraryFilesystem::openingStopped();
    m_database = std::make_unique<DatabasePool>(m_access->databaseURL());
    try {
        // A stop ends the checks and migrations at their next step; a migration cut short rolls
        // back, as after a crash, and runs again at the next opening.
        const std::stop_callback interrupt(stop, [this] {
            m_database->giveUpWaitingAt(Clock::now());
            m_database->interrupt();
        });
        checkDatabase(*m_database);
        migrate(*m_database);
        upperCaseIdentifiers(*m_database);
    } catch (...) {
        if (stop.stop_requested())
            throw LibraryFilesystem::openingStopped();
        throw;
    }
    // A stop that came after the last statement interrupted nothing, but the database has
    // given up waiting for other programs' locks: such a store is not handed out. A stop from
    // here on comes after the opening, whose store is closed as any other.
    if (stop.stop_requested())
        throw LibraryFilesystem::openingStopped();
}

void LibraryStore::sweepTemporariesOnce()
{
    if (m_temporariesSweepQueued)
        return;
    m_temporariesSweepQueued = true;
    // Beside the executor, not on it: the reads asked for after the first scan (a start's second
    // snapshot) do not wait for a walk of the covers folder. The library folder's own were found
    // by that scan's listing.
    runAtUtilityPriority([gate = m_utilityGate.gate(), covers = m_access->coversDirectory()] {
        if (!gate->isClosed())
            LibraryFilesystem::removeStaleCoverTemporaries(covers);
    });
}

namespace {

// Openings under way, each on a thread of its own, until their threads are joined (or, at the
// end's deadline, left to end with the process: an opening holds what it uses).
struct Openings {
    struct Opening {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;  // set as the thread's last step
    };
    std::mutex mutex;
    std::condition_variable ended;  // notified under the mutex as each opening's thread ends
    std::list<Opening> running;
    // The ends of openings no longer waited for (their threads detached), until they come.
    std::vector<std::shared_ptr<std::atomic<bool>>> left;
    bool registered = false;
};

Openings& openings()
{
    static auto* registry = new Openings;  // used until the process ends
    return *registry;
}

bool stopAndWaitForOpenings(LibraryStore::Clock::time_point deadline)
{
    LibraryStore::stopOpenings();
    return LibraryStore::waitForOpenings(deadline);
}

}  // namespace

QFuture<std::shared_ptr<LibraryStore>> LibraryStore::open(const LibraryAccess& access, Opened opened)
{
    QPromise<std::shared_ptr<LibraryStore>> promise;
    QFuture<std::shared_ptr<LibraryStore>> future = promise.future();
    promise.start();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread([promise = std::move(promise), access = access.clone(), opened = std::move(opened),
                         ended](std::stop_token stop) mutable {
        {
            // Everything the thread holds goes before it counts as ended: the promise may hold
            // the last reference to the store, whose close a join must not wait for.
            QPromise<std::shared_ptr<LibraryStore>> opening = std::move(promise);
            const std::unique_ptr<LibraryAccess> folder = std::move(access);
            const Opened prepare = std::move(opened);
            try {
                auto store = std::make_shared<LibraryStore>(*folder, stop);
                opening.addResult(prepare ? prepare(std::move(store)) : std::move(store));
            } catch (...) {
                opening.setException(std::current_exception());
            }
            opening.finish();
        }
        std::lock_guard lock(openings().mutex);
        ended->store(true);
        openings().ended.notify_all();
    });

    Openings& registry = openings();
    std::lock_guard lock(registry.mutex);
    // Threads whose openings have ended are about to return: joined here, not at the end.
    std::erase_if(registry.running, [](Openings::Opening& opening) {
        if (!opening.ended->load())
            return false;
        opening.thread.join();
        return true;
    });
    registry.running.push_back({std::move(thread), std::move(ended)});
    // The application's end stops and waits for them too, where no quit did before.
    if (!std::exchange(registry.registered, true))
        ApplicationEnd::registerWork("library openings", stopAndWaitForOpenings);
    return future;
}

void LibraryStore::stopOpenings()
{
    Openings& registry = openings();
    std::lock_guard lock(registry.mutex);
    for (Openings::Opening& opening : registry.running)
        opening.thread.request_stop();
}

void LibraryStore::waitForOpenings()
{
    std::list<Openings::Opening> running;
    {
        Openings& registry = openings();
        std::lock_guard lock(registry.mutex);
        running.swap(registry.running);
    }
    for (Openings::Opening& opening : running)
        opening.thread.join();
}

bool LibraryStore::waitForOpenings(Clock::time_point deadline)
{
    Openings& registry = openings();
    std::unique_lock lock(registry.mutex);
    const auto hasEnded = [](const auto& ended) { return ended->load(); };
    const bool allEnded = registry.ended.wait_until(lock, deadline, [&] {
        return std::all_of(registry.running.begin(), registry.running.end(),
                           [&](const Openings::Opening& opening) { return hasEnded(opening.ended); })
            && std::all_of(registry.left.begin(), registry.left.end(), hasEnded);
    });
    std::erase_if(registry.left, hasEnded);
    std::list<Openings::Opening> running;
    running.swap(registry.running);
    // Those that ended are about to return; those that did not are left to end by themselves.
    for (Openings::Opening& opening : running)
        if (!opening.ended->load())
            registry.left.push_back(opening.ended);
    lock.unlock();
    for (Openings::Opening& opening : running) {
        if (opening.ended->load())
            opening.thread.join();
        else
            opening.thread.detach();
    }
    return allEnded;
}

LibraryStore::~LibraryStore()
{
    // Nobody waits for a scan or a cover any more: they stop where they are.
    m_closing = true;
    m_utilityGate.gate()->close();
    // The executor first: no new asynchronous step starts once it has stopped. Then the
    // worker; continuations it still produces are dropped by the stopped executor.
    m_executor->stop();
    m_worker->stop();
    // A store released in one of its own continuations may be inside a write there.
    if (!m_executor->isCurrentThread() && !m_worker->isCurrentThread())
        writeUnwrittenPositions();
}

void LibraryStore::beginClosing(Clock::time_point waitsEndBy)
{
    m_closing = true;
    // Reads still running on the utility pool end without a write: a job they posted to a
    // stopped executor would be dropped with its temporary cover file.
    m_utilityGate.gate()->close();
    if (m_database)
        m_database->giveUpWaitingAt(waitsEndBy);
}

void LibraryStore::close(Clock::time_point deadline)
{
    if (!m_database)
        return;  // closed already
    beginClosing(deadline);
    // After a close that left a step running, the executors are stopped: only they are waited for.
    if (!m_threadsLeft && !m_executor->isCurrentThread() && !m_worker->isCurrentThread()) {
        // A call goes from the executor to the worker and its continuation comes back: once
        // both were idle one after the other, nothing is left in flight.
        bool idle = true;
        do {
            idle = m_executor->waitUntilIdle(deadline) && m_worker->waitUntilIdle(deadline);
        } while (idle && !m_executor->isIdle());
        // Out of time: what still runs stops at its next step and rolls back; the rest is dropped.
        if (!idle)
            m_database->interrupt();
    }
    // At the application's end a step that the interrupt cannot end (a file call that does not
    // come back) is waited for only until the end's deadline: it keeps the store, which is not
    // closed then. Before the end, as long as it takes.
    if (const std::optional<Clock::time_point> endBy = ApplicationEnd::deadline()) {
        const bool executorEnded = m_executor->stop(*endBy);
        m_threadsLeft = !(m_worker->stop(*endBy) && executorEnded);
        if (m_threadsLeft)
            return;
    } else {
        m_executor->stop();
        m_worker->stop();
    }
    if (!m_executor->isCurrentThread() && !m_worker->isCurrentThread())
        writeUnwrittenPositions();  // dropped behind a step that outlasted the deadline
    if (!m_worker->isCurrentThread()) {
        m_database.reset();  // the last connection to close folds the write-ahead log back
        m_closed = true;
    }
}

void LibraryStore::release(std::shared_ptr<LibraryStore> store, std::shared_ptr<const void> heldUntilGone,
                           Clock::time_point deadline)
{
    store->m_closing = true;
    store->m_utilityGate.gate()->close();
    // The executor first, as in the destructor: no new asynchronous step starts once it has stopped.
    const bool executorEnded = store->m_executor->stop(deadline);
    const bool workerEnded = store->m_worker->stop(deadline);
    if (SerialExecutor* running = !executorEnded ? store->m_executor.get()
                                  : !workerEnded ? store->m_worker.get()
                                                 : nullptr) {
        running->whenEnded([store, held = std::move(heldUntilGone), deadline]() mutable {
            release(std::move(store), std::move(held), deadline);
        });
        return;
    }
    // Here also on a thread of the store that has ended, where the destructor would not write them.
    store->writeUnwrittenPositions();
    store.reset();
    heldUntilGone.reset();
}

void LibraryStore::checkDatabase(DatabasePool& pool)
{
    pool.withWriter([](sqlite::Connection& db) {
        // Reading the schema fails at once for a file that is not a database or whose schema
        // is damaged, without writing anything, so a refused file stays as it was. Damage
        // elsewhere surfaces as the database's error when a statement reaches it.
        db.prepare("SELECT name FROM sqlite_master").run();

        refuseNewerVersion(db);

        // Write-ahead logging: reads see the last committed state and do not wait for writes.
        db.execute("PRAGMA journal_mode = WAL");
    });
}

void LibraryStore::refuseNewerVersion(sqlite::Connection& db)
{
    const bool hasBookkeeping =
        db.queryInt64("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", migrationsTable)
            .value_or(0)
        > 0;
    if (!hasBookkeeping)
        return;
    QSet<QString> known;
    for (const char* identifier : migrationIdentifiers())
        known.insert(QString::fromLatin1(identifier));
    sqlite::Statement recorded = db.prepare(std::string("SELECT identifier FROM ") + migrationsTable);
    while (recorded.step()) {
        if (!known.contains(recorded.text(0)))
            throw StoreError::quirefold(
                StoreError::newerDatabaseVersion,
                QStringLiteral("This library was last opened by a newer version of Quirefold, which "
                               "changed its database in a way this version does not know. Update Quirefold "
                               "to open it. The library was left unchanged."));
    }
}

void LibraryStore::refuseNewerVersion(const QString& databasePath)
{
    if (!QFileInfo(databasePath).isFile())
        return;
    std::optional<sqlite::Connection> db;
    try {
        db.emplace(databasePath, sqlite::Connection::OpenMode::readOnlyUnchanged);
        refuseNewerVersion(*db);
    } catch (const StoreError& error) {
        if (error.domain() == StoreError::Domain::quirefold && error.code() == StoreError::newerDatabaseVersion)
            throw;
    } catch (...) {
        // Unreadable here (a hot journal needs a writer, or the file is damaged): the opening
        // itself reports it or repairs it, and checks the version again.
    }
}

void LibraryStore::setAliasGeneratorForTesting(std::function<QString()> generator)
{
    post([this, generator = std::move(generator)]() mutable { m_aliasGenerator = std::move(generator); });
}

QString LibraryStore::nextAlias()
{
    return m_aliasGenerator();
}

}  // namespace qf
