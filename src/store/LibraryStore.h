#pragma once

#include "DatabasePool.h"
#include "LibraryAccess.h"
#include "SerialExecutor.h"
#include "Sqlite.h"
#include "StoreError.h"
#include "model/Book.h"
#include "model/LibrarySnapshot.h"
#include "model/LocalLink.h"
#include "model/ReaderAnnotation.h"
#include "model/ReadingCoverage.h"
#include "model/ReadingState.h"
#include "model/Shelf.h"
#include "model/Uuid.h"
#include "model/ScanReport.h"
#include "platform/core/TakeOnce.h"
#include "store/BookMetadataReader.h"
#include "store/DuplicateCandidate.h"
#include "store/UtilityWork.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qf {

// The only owner of a library's database. One store exists per opened library.
//
// The store is an actor: it owns one serial executor (a thread with a queue of jobs) and
// every operation runs there, one at a time. Operations return a QFuture at once; the
// result or the thrown StoreError arrives when the job has run. Callers on the main thread
// attach a continuation with QFuture::then(context, ...) and never wait on the future.
//
// An operation checks and normalises its arguments on the executor, then makes one call of
// the database pool: a synchronous read or write holds the executor while its SQL runs; an
// asynchronous one (readAsync/writeAsync) runs on the store's background worker while the
// executor serves other requests, and its continuation comes back to the executor
// (whenFinished). A write is one transaction: it commits when its body returns and rolls
// back entirely when the body throws.
class LibraryStore {
public:
    // Prepares the folder, copies the database, opens it and brings its schema up to date.
    // Blocks the calling thread and throws a StoreError on failure; from the main thread use
    // open() instead. Once `stop` is requested (from another thread) it ends at its next step,
    // the copy under way removed, with the opening-stopped error.
    explicit LibraryStore(const LibraryAccess& access, std::stop_token stop = {});
    // The same on a background thread, which the application's end stops and waits for
    // (stopOpenings, waitForOpenings): no opening outlives the application.
    // `opened`, when given, takes the opened store on the opening's thread and gives what the
    // future holds (a QFuture::then attached to this future could run twice in this Qt, were the
    // opening to end while it is being attached).
    using Opened = std::function<std::shared_ptr<LibraryStore>(std::shared_ptr<LibraryStore>)>;
    static QFuture<std::shared_ptr<LibraryStore>> open(const LibraryAccess& access, Opened opened = {});
    // Asks every opening under way to stop. Returns at once; from any thread.
    static void stopOpenings();
    // Waits until the threads of the openings under way have ended. Not from an opening's continuation.
    static void waitForOpenings();
    // The same until `deadline` at the latest (the application's end): an opening still running
    // then is no longer waited for by anyone, and ends by itself. False when one was left so.
    static bool waitForOpenings(std::chrono::steady_clock::time_point deadline);

    LibraryStore(const LibraryStore&) = delete;
    LibraryStore& operator=(const LibraryStore&) = delete;
    // Lets the running job finish; queued jobs are dropped and their futures cancelled (reading
    // positions not yet written are written here, as by close).
    // The last holder may release the store on any thread, even in a continuation that
    // runs on the store's own executor.
    ~LibraryStore();

    using Clock = std::chrono::steady_clock;

    // The start of the application's end. What the next opening does again stops where it is:
    // a scan (its transaction rolls back) and the reading of covers and metadata (not started,
    // or cut short and not written). Calls made to the store still run, but a write waiting on
    // another program's lock gives up at `waitsEndBy` at the latest (an earlier moment set
    // before stays). Returns at once; from any thread but the store's own.
    void beginClosing(Clock::time_point waitsEndBy);

    // For the application's end, where continuations still in flight may hold the store past
    // the process: runs the calls made so far until `deadline`, then ends the store's threads and
    // closes the database. Begins closing first, with waits ending at the deadline. A statement
    // still running at the deadline is interrupted and rolls back; calls still queued then, and
    // later calls, are cancelled, except reading positions: those not yet written are written
    // once the running step has ended, so the last position is never lost. Not from a
    // continuation that runs on the store's own threads.
    // A step that the interrupt cannot end (a file call on a folder that stopped answering) is not
    // waited for past the deadline either: its thread is left running it, and the store is then
    // not closed (the step still uses it); let it go through release().
    void close(Clock::time_point deadline);
    // The same within closeTimeLimit.
    void close() { close(Clock::now() + closeTimeLimit); }
    static constexpr std::chrono::milliseconds closeTimeLimit{1500};
    // Once closed, the store has no thread left and its database is closed. From any thread.
    bool isClosed() const { return m_closed.load(); }

    // Lets go of the last handle of a store, as its destructor does, but waits for the running
    // steps only until `deadline`: a step still running then keeps the store, and
    // `heldUntilGone` (the library's lock), until it ends, and then they go on the thread that
    // ran it. Nothing waits for it meanwhile. Not from the store's own threads.
    static void release(std::shared_ptr<LibraryStore> store, std::shared_ptr<const void> heldUntilGone,
                        Clock::time_point deadline);

    const LibraryAccess& access() const { return *m_access; }

    // --- Snapshot -----------------------------------------------------------------------

    // The whole library in one read; with a shelf, `books` lists that shelf's books.
    // `followedBookID`: the book whose row `followedBook` carries, on the shelf or not. Handed
    // over, never copied: one taker keeps it, and no copy of the future holds it after.
    QFuture<TakeOnce<LibrarySnapshot>> snapshot(std::optional<Uuid> shelfID = std::nullopt,
                                                std::optional<Uuid> followedBookID = std::nullopt);

    // --- Reading data -------------------------------------------------------------------

    QFuture<void> updatePageCount(std::int64_t pageCount, const Uuid& bookID);
    QFuture<void> deleteBook(const Uuid& id);
    QFuture<void> saveReadingState(const ReadingState& state);
    QFuture<void> resetProgress(const ReadingState& state);
    QFuture<ReadingCoverage> recordPageCovered(const Uuid& bookID, std::int64_t page, std::int64_t pageCount);
    QFuture<void> toggleBookmark(const Uuid& bookID, std::int64_t page);
    // The same; a bookmark it inserts takes the given identifier (and creation date), so a
    // caller that shows the new bookmark at once can address it before the next snapshot.
    QFuture<void> toggleBookmark(const Uuid& bookID, std::int64_t page, const Uuid& newBookmarkID,
                                 std::optional<Date> createdAt);
    QFuture<PageBookmark> ensureBookmark(const Uuid& bookID, std::int64_t page);
    QFuture<PageBookmark> saveBookmarkNote(const Uuid& bookID, std::int64_t page, const QString& note);
    QFuture<void> removeBookmark(const Uuid& bookID, std::int64_t page);
    QFuture<void> clearBookmarks(const Uuid& bookID);
    QFuture<void> addAnnotation(const ReaderAnnotation& annotation);
    QFuture<void> updateAnnotationNote(const Uuid& id, const QString& note);
    QFuture<void> updateAnnotationStyle(const Uuid& id, ReaderAnnotationKind kind, ReaderAnnotationColor color);
    QFuture<void> deleteAnnotation(const Uuid& id);
    QFuture<void> clearAnnotations(const Uuid& bookID);

    // --- Shelves, memberships and display titles ----------------------------------------

    QFuture<void> createShelf(const QString& name, const QString& iconName, const QString& description);
    QFuture<void> updateShelf(const Uuid& id, const QString& name, const QString& iconName, const QString& description);
    QFuture<void> deleteShelf(const Uuid& id);
    QFuture<void> toggleMembership(const Uuid& bookID, const Uuid& shelfID);
    QFuture<void> removeFromShelf(const Uuid& bookID, const Uuid& shelfID);
    QFuture<void> moveBookBetweenShelves(const Uuid& bookID, const Uuid& sourceShelfID, const Uuid& targetShelfID);
    QFuture<void> reorderShelf(const Uuid& shelfID, const std::vector<Uuid>& bookIDs);
    QFuture<void> setTitleOverride(const std::optional<QString>& title, const Uuid& bookID);

    // --- Local-link aliases -------------------------------------------------------------

    QFuture<LocalLink> createLocalLinkAlias(const LocalLink::Source& source, const LocalLink::Target& target);
    QFuture<std::optional<LocalLink::Destination>> resolveLocalLinkAlias(const QString& alias);

    // ===== File side: scan, import, metadata and covers, duplicates =====================
    // (declared by the file side of the store; implemented in its own .cpp files)

    // --- Rescan (LibraryStoreScan.cpp) ---------------------------------------------------

    // Receives each report of a scan, on the store's executor; it must return quickly and
    // never wait for the main thread (post the report there instead).
    using ScanProgress = std::function<void(const ScanReport&)>;
    // Brings the database in line with the library folder. A call while a scan runs
    // returns at once and makes the running scan do one more pass.
    QFuture<void> scan(ScanProgress progress = {});

    // --- Metadata and covers (LibraryStorePresentation.cpp) ------------------------------

    // Reads an available book's PDF at utility priority off the executor, stores the
    // title, author and page count it states (or that it is password protected) and its
    // cover PNG. Gives the book as now stored, or none when nothing was written.
    // A cover that ran out of time is not drawn again by later preparations of the book (it
    // answers none at once) until retryTimedOutCovers, or until its file changes.
    QFuture<std::optional<Book>> preparePresentation(const Book& book);
    // Draws once more, one at a time, the covers that ran out of time: the caller asks once
    // its preparations are done, when a cover may fit its limit alone. Gives the books whose
    // cover is now in place; a cover that runs out of time again is not tried again while
    // this store lives, unless its file changes. Stops between covers, and cuts the one being
    // drawn short, once the store's end begins.
    QFuture<std::vector<Book>> retryTimedOutCovers();
    static std::optional<PreparedPresentation> readPresentation(const QString& path, CancelFlag* cancel = nullptr);
    static std::optional<QByteArray> coverPNGData(const PdfDocument& document);
    // Tests shorten the time a cover may take (CPU time of the drawing thread).
    void setCoverTimeLimitForTesting(std::chrono::milliseconds limit);

    // --- Duplicates (LibraryStoreDuplicates.cpp) -----------------------------------------

    // The newest pending candidate naming the book while both its books are available.
    QFuture<std::optional<DuplicateCandidate>> duplicateCandidate(const Uuid& bookID);
    // Fingerprints the book's file, stores it, and pairs the book with the earliest-added
    // other available book of the same content. Never fails: none instead, also when
    // filePath is not the book's file in the library (access().fileURL of its relative path).
    QFuture<std::optional<DuplicateCandidate>> detectContentDuplicate(const Book& book, const QString& filePath);
    // Moves the losing copy into "Trash" (never replacing a file there) and merges the
    // chosen title and author into the kept book. `shownTitle` is the title the user saw
    // beside the choice (the chosen copy's display title); where the kept book would not show
    // that text by itself, also after later scans (a title from the other file's name, or one
    // read anew since), it becomes the title override.
    QFuture<void> resolveDuplicate(const DuplicateCandidate& candidate, const Uuid& keptID, const Uuid& titleID,
                                   const Uuid& authorID, const std::optional<QString>& shownTitle = std::nullopt);

    // ===== End of the file side ===========================================================

    // --- Shared routines (run inside a pool call, on the executor or the worker) ---------

    // Runs the query and decodes every row by the book row rules; rows that do not decode
    // are left out, the others keep the query's order. With `titlesAreUtf8`, tells whether
    // every title was stored as valid UTF-8 (a title that is not reads with replacements).
    // `expectedRows` reserves the list: grown a row at a time, a large library's list is built
    // about twice over in fresh memory.
    static std::vector<Book> fetchBooks(sqlite::Connection& db, std::string_view sql,
                                        std::span<const sqlite::Value> arguments = {},
                                        bool* titlesAreUtf8 = nullptr, std::size_t expectedRows = 0);
    // The all-books list of a snapshot made from every row of `books` in the order the database
    // reads them, as its query orders it: trashed books left out, newer books first, books of
    // one moment by title as SQLite's NOCASE collation compares the titles' UTF-8 bytes, and
    // books that still tie in the order read. Exact when every title was valid UTF-8.
    static std::vector<Book> allBooksInSnapshotOrder(const std::vector<Book>& rows);
    // Writes one book into its row; an existing row keeps its title override, identity
    // fingerprint, added date and content fingerprint.
    static void upsertBook(const Book& book, sqlite::Connection& db);

    // The per-table readers of the snapshot.
    static std::vector<Shelf> fetchShelves(sqlite::Connection& db);
    static std::unordered_map<Uuid, ReadingState> fetchReadingStates(sqlite::Connection& db);
    static std::unordered_map<Uuid, ReadingCoverage> fetchReadingCoverage(sqlite::Connection& db);
    static std::unordered_map<Uuid, std::unordered_set<Uuid>> fetchMemberships(sqlite::Connection& db);
    static std::unordered_map<Uuid, std::vector<PageBookmark>> fetchBookmarks(sqlite::Connection& db);
    static std::unordered_map<Uuid, std::vector<ReaderAnnotation>> fetchAnnotations(sqlite::Connection& db);
    // The stored library identity, or none.
    static std::optional<Uuid> fetchLibraryID(sqlite::Connection& db);

    // The sort order a book gets when it is added to a shelf: that of the first member (in
    // the shelf's order) that is older than the book, or one past the last member.
    static std::int64_t shelfInsertionIndex(sqlite::Connection& db, const Uuid& bookID, const Uuid& shelfID);

    // An annotation's rectangles as stored in "rectsJSON"; throws a coding error for a
    // coordinate that is not finite.
    static QString encodeRects(const std::vector<ReaderAnnotationRect>& rects);
    static std::optional<std::vector<ReaderAnnotationRect>> decodeRects(const QString& json);

    // Registers the migrations and applies the ones the database lacks.
    static void migrate(DatabasePool& pool);
    // Rewrites identifiers stored in lower case (and the rows naming them) in upper case,
    // the form every statement binds; run once when the store opens.
    static void upperCaseIdentifiers(DatabasePool& pool);
    // Identifiers of the migrations, in order of application.
    static const std::vector<const char*>& migrationIdentifiers();
    // The migrator's bookkeeping table.
    static constexpr const char* migrationsTable = "quirefold_migrations";

    // Tests replace the alias source to force collisions.
    void setAliasGeneratorForTesting(std::function<QString()> generator);
    // Tests count the reads of every row of `books` from the database (from any thread).
    std::int64_t wholeBookReadsForTesting() const { return m_wholeBookReads.load(); }

private:
    // Runs job on the executor; its result or exception completes the returned future.
    template <class F>
    auto submit(F&& job) -> QFuture<std::invoke_result_t<F&>>
    {
        using T = std::invoke_result_t<F&>;
        QPromise<T> promise;
        QFuture<T> future = promise.future();
        promise.start();
        m_executor->post([promise = std::move(promise), job = std::forward<F>(job)]() mutable {
            complete(promise, job);
        });
        return future;
    }

    // Queues a plain job on the executor (continuations of asynchronous steps).
    void post(ExecutorJob job) { m_executor->post(std::move(job)); }

    // Asynchronous pool calls: body(connection) runs in one read (or one write transaction)
    // on the background worker; the executor stays free meanwhile.
    template <class F>
    auto readAsync(F&& body) -> QFuture<std::invoke_result_t<F&, sqlite::Connection&>>
    {
        return onWorker([this, body = std::forward<F>(body)]() mutable { return m_database->read(body); });
    }
    template <class F>
    auto writeAsync(F&& body) -> QFuture<std::invoke_result_t<F&, sqlite::Connection&>>
    {
        return onWorker([this, body = std::forward<F>(body)]() mutable { return m_database->write(body); });
    }

    // Settles a promise of an optional with no value.
    template <class T>
    static void finishWithNothing(QPromise<std::optional<T>>& promise)
    {
        promise.addResult(std::optional<T>());
        promise.finish();
    }

    // Runs the job on the worker and settles the promise with its value there; a job that fails
    // gives none. Settled by the job itself: a continuation attached to the job's future could run
    // twice in this Qt, were the job to end while it is being attached.
    template <class T, class F>
    void settleOnWorker(std::shared_ptr<QPromise<std::optional<T>>> promise, F&& job)
    {
        m_worker->post([promise = std::move(promise), job = std::forward<F>(job)]() mutable {
            std::optional<T> result;
            try {
                result = job();
            } catch (...) {
                // dropped: the caller learns only that nothing was written
            }
            promise->addResult(std::move(result));
            promise->finish();
        });
    }

    template <class F>
    auto onWorker(F&& job) -> QFuture<std::invoke_result_t<F&>>
    {
        using T = std::invoke_result_t<F&>;
        QPromise<T> promise;
        QFuture<T> future = promise.future();
        promise.start();
        m_worker->post([promise = std::move(promise), job = std::forward<F>(job)]() mutable {
            complete(promise, job);
        });
        return future;
    }

    template <class T, class F>
    static void complete(QPromise<T>& promise, F& job)
    {
        try {
            if constexpr (std::is_void_v<T>)
                job();
            else
                promise.addResult(job());
        } catch (...) {
            promise.setException(std::current_exception());
        }
        promise.finish();
    }

    // Synchronous pool calls, made from the executor.
    DatabasePool& database() { return *m_database; }

    // Opening: checks that the file is a library database this version can use.
    static void checkDatabase(DatabasePool& pool);
    // Throws the newer-version error when the database records a migration this version does
    // not know; used before anything is written to the folder, so a refused library stays as it was.
    static void refuseNewerVersion(sqlite::Connection& db);
    static void refuseNewerVersion(const QString& databasePath);

    QString nextAlias();

    // Every row of `books` from the last read of them all, in the order the database gave them,
    // and the commit marker of the state they were read in. The next all-books snapshot and the
    // scan use them while the marker is unchanged, that is while nothing has been committed
    // since (by this store or by any other connection), and read again otherwise. A start's
    // stored snapshot, its scan that finds nothing changed and the snapshot after it read the
    // rows once. Kept once; the snapshots made from them share their texts.
    struct KeptBooks {
        std::int64_t marker = 0;
        std::shared_ptr<const std::vector<Book>> rows;
        bool titlesAreUtf8 = true;  // the snapshot's order can be computed from them
    };
    // Executor only.
    std::optional<KeptBooks> m_keptBooks;
    // Every row of `books` in the state db reads. `marker` names that state when it is known to
    // be the one db reads: rows kept under it are used, and rows read are kept. Executor only.
    KeptBooks everyBook(sqlite::Connection& db, std::optional<std::int64_t> marker);

    // Reading positions asked for and not yet written, the newest per book: one whose call the
    // executor dropped (queued behind a scan step that outlasted the close's deadline) is
    // written when the store closes, so a position shown at the quit is never lost.
    struct UnwrittenPosition {
        std::uint64_t asked = 0;
        ReadingState state;
    };
    std::mutex m_unwrittenPositionsMutex;
    std::map<Uuid, UnwrittenPosition> m_unwrittenPositions;  // guarded by the mutex
    std::uint64_t m_positionsAsked = 0;                      // guarded by the mutex
    // Once the store's threads have ended (or from the one still running the current job).
    void writeUnwrittenPositions();

    // Declared first so they are destroyed last: jobs still in flight may post to them.
    std::unique_ptr<SerialExecutor> m_executor;
    std::unique_ptr<SerialExecutor> m_worker;

    std::unique_ptr<LibraryAccess> m_access;
    std::unique_ptr<DatabasePool> m_database;
    // Set when the application's end begins: a scan stops at its next file or row.
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_closed{false};
    bool m_threadsLeft = false;  // a close left a step running (used by the closing thread)
    std::atomic<std::int64_t> m_wholeBookReads{0};
    // Rescan state, touched only on the executor.
    bool m_scanInFlight = false;
    // Stale covers being written are looked for once, after the first scan has been served:
    // walking a large library's covers before it would hold up the first screen. Executor only.
    bool m_temporariesSweepQueued = false;
    void sweepTemporariesOnce();
    bool m_followUpScan = false;
    std::function<QString()> m_aliasGenerator;  // used on the executor only

    // ===== File-side members =============================================================

    struct ScanRun;
    void startScanPass(std::shared_ptr<ScanRun> run);
    void finishScanPass(std::shared_ptr<ScanRun> run);
    // The two steps of a pass, each one job on the executor.
    void reconcileTrash();
    void scanFiles(const ScanProgress& progress);
    static void markTrashed(sqlite::Connection& db, const std::vector<Book>& books);
    // stopIfRequested(step) is asked before each row is written and throws to stop the scan.
    static void applyScan(sqlite::Connection& db, const std::vector<Book>& books, const std::vector<Book>& rows,
                          const std::function<void(std::int64_t step)>& stopIfRequested);

    // Covers that ran out of time, by identity fingerprint: the file as it was then, and
    // whether the retry alone has been made. Touched only on the executor.
    struct CoverRetry {
        Book book;
        std::int64_t fileSize = 0;
        double modifiedAt = 0;
        bool triedAlone = false;
    };
    std::map<QString, CoverRetry> m_coverRetries;
    std::chrono::milliseconds m_coverTimeLimit = BookMetadataReader::kCoverTimeLimit;  // executor only

    // Hands results of utility-priority work back to the executor while the store lives.
    ExecutorGateHolder m_utilityGate{m_executor.get()};

    // ===== End of file-side members ======================================================
};

}  // namespace qf
