#include "workspace/WorkspaceViewModel.h"

#include "store/LibraryImporter.h"
#include "store/LibraryStore.h"
#include "store/SafePaths.h"
#include "workspace/LibraryLocationSelection.h"
#include "workspace/StoreContinuation.h"

#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QTimer>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <map>
#include <unordered_set>

#include <sys/stat.h>

namespace qf {

using namespace std::chrono_literals;

namespace {

constexpr WorkspaceClock::Duration minimumFeedbackTime = 1s;
constexpr WorkspaceClock::Duration dismissalDelay = 2s;
// Time to read which files a rescan skipped, and why.
constexpr WorkspaceClock::Duration dismissalDelayWithSkippedFiles = 8s;
// Files not added that a message names one by one.
constexpr qsizetype notAddedInMessage = 10;
constexpr std::size_t preparationConcurrency = 2;


// A file's modification time in milliseconds; none when it does not exist.
std::optional<qint64> modifiedAt(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

// Whether a book's title, page count and cover have to be read from its file again: it has
// no page count or no cover, or the file changed after its cover was made. The folders are
// those of the whole pass over the library.
bool needsPresentation(const Book& book, const SafePaths::BooksFolder& books, const SafePaths::CoversFolder& covers)
{
    // Names from the database become paths only through the store's checks; a book the store
    // would not read is not handed to it.
    const std::optional<QString> file = books.tryBookFile(book.relativePath);
    const std::optional<QString> cover = covers.tryCoverFile(book.fingerprint);
    if (!file || !cover)
        return false;
    if (!book.pageCount)
        return true;
    const std::optional<qint64> coverModified = modifiedAt(*cover);
    if (!coverModified)
        return true;
    const std::optional<qint64> fileModified = modifiedAt(*file);
    return fileModified && *fileModified > *coverModified;
}

}  // namespace

// One refresh: what it fixed when it was requested, and what it learned on the way.
struct WorkspaceViewModel::Refresh {
    StorePtr store;
    bool manual = false;
    bool storedFirst = false;  // the stored library is applied before the scan
    WorkspaceClock::Instant start{};
    Uuid generation;
    std::uint64_t resetSerial = 0;
    std::unordered_set<Uuid> availableBefore;  // a manual rescan's baseline
    // The available books of the all-books snapshot after the scan, until handed to their
    // preparation, and how many of them a manual rescan added.
    std::vector<Book> availableBooks;
    std::int64_t added = 0;
    std::optional<QFuture<TakeOnce<LibrarySnapshot>>> storedLibrary;  // read already, for the first reading
};

// The running preparation of book presentations.
struct WorkspaceViewModel::Preparation {
    StorePtr store;
    Uuid generation;
    std::atomic<bool> cancelled{false};  // also read by the file checks off the main thread
    std::vector<Book> queue;
    std::size_t next = 0;
    std::uint64_t nextTicket = 0;
    std::map<std::uint64_t, QFuture<std::optional<Book>>> running;
    bool coversRetried = false;  // the covers that ran out of time were asked for once more
};

void WorkspaceViewModel::refresh(bool manual)
{
    startRefresh(manual, false);
}

void WorkspaceViewModel::startRefresh(bool manual, bool storedFirst,
                                      std::optional<QFuture<TakeOnce<LibrarySnapshot>>> storedLibrary, bool rootChecked)
{
    if (!m_access || !m_store)
        return;
    if (isLibraryRootInvalid()) {
        resetLibraryState();
        return;
    }
    if (manual && m_scanReport.phase.isRunning())
        return;
    // While another library opens, a rescan asked for now would end in a library no longer shown.
    if (manual && m_isOpeningLibrary)
        return;

    auto refresh = std::make_shared<Refresh>();
    refresh->store = m_store;
    refresh->manual = manual;
    // While nothing is shown yet (the start-up restore) and right after an opening, the stored
    // library is shown at once: a rescan of a large library takes several times its reading.
    refresh->storedFirst = storedFirst || m_isLibraryLoading;
    refresh->start = m_clock->now();
    refresh->generation = m_libraryGeneration;
    refresh->resetSerial = m_resetSerial;
    refresh->storedLibrary = std::move(storedLibrary);

    if (manual) {
        cancelDismissal();
        setManualRescanFeedback(ManualRescanFeedback::scanning());
        ScanReport scanning;
        scanning.phase = ScanPhase::scanning();
        setScanReport(scanning);
    }
    if (rootChecked)
        return performRefresh(std::move(refresh));
    // The root is looked at first, off the main thread: a scan of a library folder that has gone
    // would find every book missing.
    QPointer<WorkspaceViewModel> self(this);
    runInBackground(BackgroundWork::blocking, [self, refresh = std::move(refresh), root = m_access->rootURL()] {
        const bool valid =
            LibraryLocationSelection::resolveOpen(root).kind() == LibraryLocationSelection::Kind::open;
        postToMain(self, [refresh, root, valid](WorkspaceViewModel& workspace) {
            if (refresh->generation != workspace.m_libraryGeneration)
                return;  // another library, or none, since
            workspace.setLibraryRootInvalid(!valid);
            if (!valid)
                return workspace.resetLibraryState();
            workspace.performRefresh(refresh);
        });
    });
}

void WorkspaceViewModel::failRefresh(const std::shared_ptr<Refresh>& refresh, const QString& message)
{
    (void)refresh;
    setLibraryLoading(false);
    setManualRescanFeedback(std::nullopt);
    setErrorMessage(message);
    // A report left in a running phase would turn every later manual rescan away.
    if (m_scanReport.phase.isRunning()) {
        m_scanReport.phase = ScanPhase::idle();
        emit scanReportChanged();
    }
}

void WorkspaceViewModel::performRefresh(std::shared_ptr<Refresh> refresh)
{
    // The stored library first, so that the screens need not wait for the scan; the refresh's
    // own snapshot after the scan replaces it.
    if (refresh->storedFirst)
        return applyRefreshSnapshots(refresh, {}, [this, refresh] { refreshStep(refresh); });
    refreshStep(std::move(refresh));
}

// Reads the whole library (its book count, then libraryRead sees it) and applies it, or the
// active shelf's snapshot read after it, then goes on with `then`. Every step comes back here: a
// refresh of a library that has been replaced stops; a failed read fails the refresh.
void WorkspaceViewModel::applyRefreshSnapshots(std::shared_ptr<Refresh> refresh,
                                               std::function<void(const LibrarySnapshot&)> libraryRead,
                                               std::function<void()> then)
{
    const auto current = [this, refresh] { return refresh->generation == m_libraryGeneration; };
    const std::uint64_t editSerial = m_editSerial;
    QFuture<TakeOnce<LibrarySnapshot>> library = refresh->storedLibrary
                                                     ? *std::exchange(refresh->storedLibrary, std::nullopt)
                                                     : refresh->store->snapshot(std::nullopt, readerBookID());
    whenFinished(std::move(library), this,
                 [this, refresh, current, libraryRead, then, editSerial](StoreOutcome<LibrarySnapshot> outcome) {
        if (!current())
            return;
        if (!outcome.succeeded())
            return failRefresh(refresh, outcome.error);
        setLibraryBookCount(static_cast<qint64>(outcome.value->books.size()));
        if (libraryRead)
            libraryRead(*outcome.value);
        if (!m_activeShelfID) {
            applySnapshotReadAt(outcome.take(), refresh->resetSerial, editSerial);
            releaseOffMainThread(std::move(outcome));
            return then();
        }
        releaseOffMainThread(std::move(outcome));
        const std::uint64_t shelfEditSerial = m_editSerial;
        whenFinished(refresh->store->snapshot(m_activeShelfID, readerBookID()), this,
                     [this, refresh, current, then, shelfEditSerial](StoreOutcome<LibrarySnapshot> shelf) {
            if (!current())
                return;
            if (!shelf.succeeded())
                return failRefresh(refresh, shelf.error);
            applySnapshotReadAt(shelf.take(), refresh->resetSerial, shelfEditSerial);
            releaseOffMainThread(std::move(shelf));
            then();
        });
    });
}

void WorkspaceViewModel::refreshStep(std::shared_ptr<Refresh> refresh)
{
    const auto current = [this, refresh] { return refresh->generation == m_libraryGeneration; };

    // After the scan: count, apply, prepare, and for a manual rescan the feedback.
    auto afterScan = [this, refresh] {
        // Only the available books: the list is copied on the main thread.
        const auto keepBooks = [refresh](const LibrarySnapshot& library) {
            for (const Book& book : library.books) {
                if (book.availability != BookAvailability::available)
                    continue;
                refresh->availableBooks.push_back(book);
                if (refresh->manual && !refresh->availableBefore.contains(book.id))
                    ++refresh->added;
            }
        };
        applyRefreshSnapshots(refresh, keepBooks, [this, refresh] {
            preparePresentation(refresh->store, std::exchange(refresh->availableBooks, {}));
            if (!refresh->manual)
                return;
            const WorkspaceClock::Duration elapsed = m_clock->now() - refresh->start;
            if (elapsed < minimumFeedbackTime)
                m_clock->schedule(minimumFeedbackTime - elapsed, this,
                                  [this, refresh] { finishManualRefresh(refresh); });
            else
                finishManualRefresh(refresh);
        });
    };

    auto scan = [this, refresh, current, afterScan] {
        // Reports come from the store's thread, one per file; the store never waits for the
        // main thread. Only the latest is kept, and one post at a time carries it, so a large
        // library's thousands of reports cost the main thread a few.
        QPointer<WorkspaceViewModel> self(this);
        const bool manual = refresh->manual;
        const Uuid generation = refresh->generation;
        struct Latest {
            QMutex mutex;
            std::optional<ScanReport> report;
        };
        auto latest = std::make_shared<Latest>();
        LibraryStore::ScanProgress progress = [self, manual, generation, latest](const ScanReport& report) {
            {
                QMutexLocker lock(&latest->mutex);
                const bool posted = latest->report.has_value();
                latest->report = report;
                if (posted)
                    return;
            }
            postToMain(self, [manual, generation, latest](WorkspaceViewModel& workspace) {
                std::optional<ScanReport> report;
                {
                    QMutexLocker lock(&latest->mutex);
                    report.swap(latest->report);
                }
                if (report)
                    workspace.handleScanProgress(*report, manual, generation);
            });
        };
        whenFinished(refresh->store->scan(std::move(progress)), this,
                     [this, refresh, current, afterScan](StoreOutcome<void> outcome) {
            if (!current())
                return;
            if (!outcome.succeeded())
                return failRefresh(refresh, outcome.error);
            if (!m_isOpeningLibrary)
                return afterScan();
            // Another library is opening and most likely replaces this one: reading this one
            // again and preparing its books now would slow that opening down for nothing. The
            // rest waits for the opening's outcome, which it sees after the library changed.
            connect(
                this, &WorkspaceViewModel::isOpeningLibraryChanged, this,
                [current, afterScan] {
                if (current())
                    afterScan();
            },
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        });
    };

    if (!refresh->manual)
        return scan();
    whenFinished(refresh->store->snapshot(std::nullopt), this,
                 [this, refresh, current, scan](StoreOutcome<LibrarySnapshot> outcome) {
        if (!current())
            return;
        if (!outcome.succeeded())
            return failRefresh(refresh, outcome.error);
        for (const Book& book : outcome.value->books)
            if (book.availability == BookAvailability::available)
                refresh->availableBefore.insert(book.id);
        releaseOffMainThread(std::move(outcome));
        scan();
    });
}

void WorkspaceViewModel::finishManualRefresh(std::shared_ptr<Refresh> refresh)
{
    if (refresh->generation != m_libraryGeneration)
        return;
    const std::int64_t added = refresh->added;

    m_scanReport.phase = ScanPhase::complete();
    emit scanReportChanged();
    setManualRescanFeedback(ManualRescanFeedback::completed(added));
    scheduleManualRescanFeedbackDismissal(m_scanReport.issues.empty() ? dismissalDelay : dismissalDelayWithSkippedFiles,
                                          refresh->generation);
}

void WorkspaceViewModel::handleScanProgress(const ScanReport& report, bool manual, const Uuid& generation)
{
    if (generation != m_libraryGeneration)
        return;
    m_heldScanReport.reset();
    // A manual rescan shows its completion itself, together with its feedback; its counts and
    // issues, which may have come only with the store's complete, are shown meanwhile.
    if (manual && report.phase.kind() == ScanPhase::Kind::complete) {
        ScanReport counted = report;
        counted.phase = ScanPhase::reconciling();
        m_scanReportShownAt = std::chrono::steady_clock::now();
        setScanReport(counted);
        return;
    }
    // A new phase shows at once; the indexing count at most once a frame.
    constexpr auto frame = std::chrono::milliseconds(16);
    const auto now = std::chrono::steady_clock::now();
    const auto since = now - m_scanReportShownAt;
    if (report.phase.kind() == ScanPhase::Kind::indexing && m_scanReport.phase.kind() == ScanPhase::Kind::indexing
        && since < frame) {
        m_heldScanReport = report;
        m_heldScanGeneration = generation;
        if (!m_scanReportTimerRunning) {
            m_scanReportTimerRunning = true;
            QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(frame - since), this,
                               [this] { showPendingScanReport(); });
        }
        return;
    }
    m_scanReportShownAt = now;
    setScanReport(report);
}

void WorkspaceViewModel::showPendingScanReport()
{
    m_scanReportTimerRunning = false;
    std::optional<ScanReport> report = std::exchange(m_heldScanReport, std::nullopt);
    // Held back counts of a phase the screens have left, or of another library, are stale.
    if (!report || m_heldScanGeneration != m_libraryGeneration || report->phase.kind() != m_scanReport.phase.kind())
        return;
    m_scanReportShownAt = std::chrono::steady_clock::now();
    setScanReport(*report);
}

void WorkspaceViewModel::cancelPreparation()
{
    if (!m_presentationPreparationTask)
        return;
    // The flag stops the queue and its answers are ignored. The running futures are not
    // cancelled: this Qt's QFuture::cancel follows a pointer to the state of the continuation
    // waiting on it, freed once that continuation's own future is dropped.
    m_presentationPreparationTask->cancelled = true;
    m_presentationPreparationTask->running.clear();
    // Its store (a library switched away from, and that library's lock) goes with the last
    // answer still on its way, not with the next preparation.
    m_presentationPreparationTask.reset();
}

void WorkspaceViewModel::cancelDismissal()
{
    if (!m_manualRescanFeedbackDismissalTask)
        return;
    m_manualRescanFeedbackDismissalTask->cancel();
    m_manualRescanFeedbackDismissalTask.reset();
}

void WorkspaceViewModel::preparePresentation(const StorePtr& store, std::vector<Book> available)
{
    cancelPreparation();
    if (!m_access)
        return;
    if (available.empty())
        return;

    auto preparation = std::make_shared<Preparation>();
    preparation->store = store;
    preparation->generation = m_libraryGeneration;
    m_presentationPreparationTask = preparation;

    // Looking at every book's files takes a while in a large library: off the main thread.
    QPointer<WorkspaceViewModel> self(this);
    runInBackground(
        BackgroundWork::blocking, [self, preparation, access = DirectLibraryAccess(m_access->rootURL()), available = std::move(available)] {
        std::vector<Book> needed;
        const SafePaths::BooksFolder books(access);
        const SafePaths::CoversFolder covers(access);
        for (const Book& book : available) {
            if (preparation->cancelled)  // a relaxed read; a late start costs nothing
                return;
            if (needsPresentation(book, books, covers))
                needed.push_back(book);
        }
        postToMain(self, [preparation, needed = std::move(needed)](WorkspaceViewModel& workspace) mutable {
            if (preparation->cancelled)
                return;
            preparation->queue = std::move(needed);
            workspace.prepareNext(preparation);
        });
    });
}

void WorkspaceViewModel::prepareNext(std::shared_ptr<Preparation> preparation)
{
    while (!preparation->cancelled && preparation->running.size() < preparationConcurrency
           && preparation->next < preparation->queue.size()) {
        const Book& book = preparation->queue[preparation->next++];
        QFuture<std::optional<Book>> prepared = preparation->store->preparePresentation(book);
        const std::uint64_t ticket = preparation->nextTicket++;
        preparation->running.emplace(ticket, prepared);
        whenFinished(prepared, this, [this, preparation, ticket](StoreOutcome<std::optional<Book>> outcome) {
            preparation->running.erase(ticket);
            if (preparation->cancelled)
                return;
            if (preparation->generation != m_libraryGeneration) {
                preparation->cancelled = true;
                preparation->running.clear();
                return;
            }
            if (outcome.succeeded() && *outcome.value)
                replaceCachedBook(**outcome.value);
            prepareNext(preparation);
        });
    }
    // All done: the covers that ran out of time meanwhile are drawn once more, alone.
    if (preparation->cancelled || preparation->coversRetried || !preparation->running.empty()
        || preparation->next < preparation->queue.size())
        return;
    preparation->coversRetried = true;
    whenFinished(preparation->store->retryTimedOutCovers(), this,
                 [this, preparation](StoreOutcome<std::vector<Book>> outcome) {
        if (preparation->cancelled || preparation->generation != m_libraryGeneration || !outcome.succeeded())
            return;
        for (const Book& book : *outcome.value)
            replaceCachedBook(book);
    });
}

void WorkspaceViewModel::replaceCachedBook(const Book& book)
{
    followReaderBook(book);
    // Books are prepared in list order, two at a time: the next one is found next to the last.
    const std::size_t count = m_books.size();
    if (count == 0)
        return;
    const std::size_t hint = std::min(m_lastReplacedPlace, count - 1);
    for (std::size_t distance = 0; distance <= count / 2; ++distance) {
        for (const std::size_t place : {(hint + distance) % count, (hint + count - distance) % count}) {
            if (m_books[place].id != book.id)
                continue;
            m_lastReplacedPlace = place;
            m_books[place] = book;
            emit bookReplaced(book);
            emit booksChanged();
            return;
        }
    }
}

void WorkspaceViewModel::scheduleManualRescanFeedbackDismissal(WorkspaceClock::Duration delay, const Uuid& generation)
{
    cancelDismissal();
    m_manualRescanFeedbackDismissalTask = m_clock->schedule(delay, this, [this, generation] {
        if (m_libraryGeneration == generation)
            setManualRescanFeedback(std::nullopt);
    });
}

// --- Import ---------------------------------------------------------------------------------------

void WorkspaceViewModel::addBooks()
{
    if (!m_access || m_importProgress || m_isOpeningLibrary)
        return;
    QPointer<WorkspaceViewModel> self(this);
    m_fileChooser->chooseFilesAndFolders(QStringLiteral("Add"), [self](QStringList chosen) {
        if (!self || chosen.isEmpty() || !self->m_access || self->m_importProgress || self->m_isOpeningLibrary)
            return;
        self->importBooks(chosen, self->m_access->libraryDirectory());
    });
}

void WorkspaceViewModel::addBookFolder()
{
    if (!m_access || m_importProgress || m_isOpeningLibrary)
        return;
    QPointer<WorkspaceViewModel> self(this);
    m_fileChooser->chooseFolder(QStringLiteral("Add"), [self](std::optional<QString> folder) {
        if (!self || !folder || folder->isEmpty() || !self->m_access || self->m_importProgress
            || self->m_isOpeningLibrary)
            return;
        self->importBooks({*folder}, self->m_access->libraryDirectory());
    });
}

void WorkspaceViewModel::importBooks(const QStringList& paths, const QString& destination)
{
    setLastImportSummary(std::nullopt);
    setImportProgress(ImportProgress{0, 0});
    // The import belongs to the library in place: another one opened meanwhile shows neither
    // its progress nor its summary (retireLibraryWork lets it go).
    const std::uint64_t import = ++m_importSerial;
    m_runningImport = import;
    QPointer<WorkspaceViewModel> self(this);
    // The copying blocks a pool thread; progress and the end are posted in order.
    runInBackground(BackgroundWork::blocking, [self, paths, destination, import, stop = m_quitting] {
        const LibraryImportSummary summary = LibraryImporter::importItems(
            paths, destination,
            [self, import](std::int64_t done, std::int64_t total) {
                postToMain(self, [done, total, import](WorkspaceViewModel& workspace) {
                    if (workspace.m_runningImport == import)
                        workspace.updateImportProgress(done, total);
                });
            },
            stop.get());
        postToMain(self, [summary, import](WorkspaceViewModel& workspace) {
            if (workspace.m_runningImport != import)
                return;
            workspace.m_runningImport.reset();
            workspace.setImportProgress(std::nullopt);
            workspace.setLastImportSummary(summary);
            // The summary is shown only while the library holds no books: once the home shows
            // books, files whose copy failed would go unmentioned and get a message of their
            // own, which names the files that are not books as well. Leaving those out is an
            // ordinary skip and raises no message by itself.
            if (summary.failed > 0 && (workspace.libraryBookCount() > 0 || summary.imported > 0))
                workspace.setErrorMessage(
                    (QStringList{QStringLiteral("Some of the files you chose were not added to the library.")}
                     + summary.notAddedLines(notAddedInMessage))
                        .join(QStringLiteral("\n\n")));
            workspace.refresh(false);
        });
    });
}

void WorkspaceViewModel::updateImportProgress(std::int64_t done, std::int64_t total)
{
    setImportProgress(ImportProgress{done, total});
}

}  // namespace qf
