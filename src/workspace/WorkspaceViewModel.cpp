#include "workspace/WorkspaceViewModel.h"

#include "platform/core/Settings.h"
#include "store/DirectoryMonitor.h"
#include "store/LibraryStore.h"
#include "workspace/ChangeRule.h"
#include "workspace/StoreContinuation.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

namespace qf {

namespace {

// The snapshot's lists, except those of books edited since it was requested: those stay as
// they are in memory.
template <class Map>
Map keepingEditsSince(const Map& read, const Map& shown, const std::unordered_map<Uuid, std::uint64_t>& edits,
                      std::uint64_t editSerialAtRequest)
{
    Map kept = read;
    for (const auto& [bookID, serial] : edits) {
        if (serial <= editSerialAtRequest)
            continue;
        if (const auto list = shown.find(bookID); list != shown.end())
            kept.insert_or_assign(bookID, list->second);
        else
            kept.erase(bookID);
    }
    return kept;
}

}  // namespace

// --- Nested types -------------------------------------------------------------------------

QString WorkspaceViewModel::BookMaintenanceRequest::id() const
{
    return book.id.toString() + QLatin1Char('-') + rawValue(kind);
}

// --- Life -----------------------------------------------------------------------------------

WorkspaceViewModel::WorkspaceViewModel(WorkspaceServices services, QObject* parent)
    : QObject(parent)
    , m_defaults(services.defaults ? services.defaults : &Settings::standard())
    , m_fileChooser(services.fileChooser ? std::move(services.fileChooser)
                                         : std::make_unique<DialogFileChooser>(*m_defaults))
    , m_rootBookmarks(services.rootBookmarks ? std::move(services.rootBookmarks)
                                             : std::make_unique<SettingsLibraryRootBookmarks>(*m_defaults))
    , m_clipboard(services.clipboard ? std::move(services.clipboard) : std::make_unique<SystemClipboard>())
    , m_fileRevealer(services.fileRevealer ? std::move(services.fileRevealer) : std::make_unique<DesktopFileRevealer>())
    , m_clock(services.clock ? std::move(services.clock) : std::make_unique<SystemClock>())
    , m_instanceSocket(services.instanceSocket)
    , m_rememberedLibrary(std::move(services.rememberedLibrary))
    , m_claimStartLibrary(std::move(services.claimStartLibrary))
    , m_startClaim(std::move(services.startClaim))
    , m_reader(new ReaderViewModel(this))
    , m_monitor(std::make_unique<DirectoryMonitor>(services.folderQuietPeriod))
    , m_rootMonitor(std::make_unique<DirectoryMonitor>(services.folderQuietPeriod))
    , m_libraryGeneration(Uuid::random())
{
    setLibraryLoading(true);
    // The library whose lock the start took opens at once, while the windows are made; what
    // the screens see of it begins with the restore, on the first turn of the event loop. Its
    // folder was found a library by the start's look, which cleaned its path.
    if (m_rememberedLibrary && m_rememberedLibrary->isFinished() && m_rememberedLibrary->resultCount() > 0) {
        // Read in place: the restore takes it.
        const TakeOnce<RememberedLibrary> remembered = m_rememberedLibrary->result();
        if (remembered->lock && !remembered->root.isEmpty())
            m_startOpening = StartOpening{remembered->root, openStore(remembered->root, remembered->lock)};
    }
    QMetaObject::invokeMethod(
        this, [this] { restoreSavedLibrary(); }, Qt::QueuedConnection);
}

WorkspaceViewModel::~WorkspaceViewModel()
{
    // The watcher's thread may be about to post a change; it must be gone before this object.
    m_monitor->stop();
    m_rootMonitor->stop();
    // An import copying on would outlive its workspace.
    m_quitting->store(true);
    cancelPreparation();
    cancelDismissal();
}

void WorkspaceViewModel::beginQuitting(std::chrono::steady_clock::time_point waitsEndBy)
{
    m_quitting->store(true);
    cancelPreparation();
    // The stores of libraries opened before too: their covers may still be in preparation.
    beginClosingOpenStores(waitsEndBy);
}

// --- Property setters -----------------------------------------------------------------------

#define QF_SETTER(Type, name, Name)                                                                                    \
    void WorkspaceViewModel::set##Name(Type value)                                                                     \
    {                                                                                                                  \
        assignIfChanged(m_##name, value, [this] { emit name##Changed(); });                                            \
    }
#define QF_SETTER_ALWAYS(Type, name, Name)                                                                             \
    void WorkspaceViewModel::set##Name(Type value)                                                                     \
    {                                                                                                                  \
        assignAlways(m_##name, value, [this] { emit name##Changed(); });                                               \
    }

void WorkspaceViewModel::setScreen(const Screen& screen)
{
    // Known before the screen changes, so that the reader built for it finds it.
    std::optional<Book> row = screen.book();
    if (row) {
        const auto listed = std::find_if(m_books.begin(), m_books.end(), [&](const Book& book) { return book.id == row->id; });
        if (listed != m_books.end())
            row = *listed;
    }
    assignIfChanged(m_readerBookRow, std::move(row), [this] { emit readerBookRowChanged(); });
    assignAlways(m_screen, screen, [this] { emit screenChanged(); });
}

QF_SETTER(const HomeLibrarySource&, homeSource, HomeSource)
QF_SETTER(const QString&, homeSearchQuery, HomeSearchQuery)
QF_SETTER(SettingsSection, settingsSection, SettingsSection)
QF_SETTER(bool, showNewShelf, ShowNewShelf)
QF_SETTER(const std::optional<Book>&, bookForNewShelf, BookForNewShelf)
QF_SETTER(const std::optional<Shelf>&, shelfToEdit, ShelfToEdit)
QF_SETTER(const std::optional<Shelf>&, shelfToDelete, ShelfToDelete)
QF_SETTER(const std::optional<Book>&, bookToRename, BookToRename)
QF_SETTER(const std::optional<Book>&, bookToRemove, BookToRemove)
QF_SETTER_ALWAYS(const std::optional<BookMaintenanceRequest>&, bookMaintenanceRequest, BookMaintenanceRequest)
QF_SETTER_ALWAYS(const std::optional<ExistingLibraryCollision>&, existingLibraryCollision, ExistingLibraryCollision)
QF_SETTER_ALWAYS(const std::optional<DuplicateCandidate>&, duplicateCandidate, DuplicateCandidate)

void WorkspaceViewModel::setErrorMessage(const std::optional<QString>& message)
{
    // Counted, so that a library's opening that ends clears only what was shown before it began.
    if (message)
        ++m_errorsSet;
    assignIfChanged(m_errorMessage, message, [this] { emit errorMessageChanged(); });
}

void WorkspaceViewModel::setLibraryLoading(bool loading)
{
    assignIfChanged(m_isLibraryLoading, loading, [this] { emit isLibraryLoadingChanged(); });
}
void WorkspaceViewModel::setOpeningLibrary(bool opening)
{
    if (!opening)
        endLibraryWait();
    assignIfChanged(m_isOpeningLibrary, opening, [this] { emit isOpeningLibraryChanged(); });
}
void WorkspaceViewModel::setReaderLinkSource(const std::optional<LocalLink::Source>& source)
{
    assignIfChanged(m_readerLinkSource, source, [this] { emit readerLinkSourceChanged(); });
}
void WorkspaceViewModel::setStore(StorePtr store)
{
    assignAlways(m_store, std::move(store), [this] { emit storeChanged(); });
}
void WorkspaceViewModel::setAccess(std::optional<DirectLibraryAccess> access)
{
    // Another library, or none: what was kept of the root no longer holds.
    setLibraryRootInvalid(false);
    assignAlways(m_access, std::move(access), [this] { emit accessChanged(); });
}
void WorkspaceViewModel::setLibraryRootInvalid(bool invalid)
{
    assignIfChanged(m_libraryRootInvalid, invalid, [this] { emit isLibraryRootInvalidChanged(); });
}
void WorkspaceViewModel::setLibraryID(const std::optional<LibraryID>& id)
{
    assignIfChanged(m_libraryID, id, [this] { emit libraryIDChanged(); });
}
void WorkspaceViewModel::setBooks(BookList books)
{
    assignIfChanged(m_books, std::move(books), [this] { emit booksChanged(); });
}
void WorkspaceViewModel::followReaderBook(const Book& row)
{
    if (m_readerBookRow && m_readerBookRow->id == row.id)
        assignIfChanged(m_readerBookRow, std::optional(row), [this] { emit readerBookRowChanged(); });
}
std::optional<Book> WorkspaceViewModel::currentRow(const Uuid& bookID) const
{
    if (m_readerBookRow && m_readerBookRow->id == bookID)
        return m_readerBookRow;
    const auto listed = std::find_if(m_books.begin(), m_books.end(), [&](const Book& book) { return book.id == bookID; });
    return listed != m_books.end() ? std::optional(*listed) : std::nullopt;
}
std::optional<Uuid> WorkspaceViewModel::readerBookID() const
{
    return m_screen.book() ? std::optional(m_screen.book()->id) : std::nullopt;
}
void WorkspaceViewModel::setLibraryBookCount(qint64 count)
{
    assignIfChanged(m_libraryBookCount, count, [this] { emit libraryBookCountChanged(); });
}
void WorkspaceViewModel::setShelves(ShelfList shelves)
{
    assignIfChanged(m_shelves, std::move(shelves), [this] { emit shelvesChanged(); });
}
void WorkspaceViewModel::setActiveShelfID(const std::optional<Uuid>& id)
{
    assignIfChanged(m_activeShelfID, id, [this] { emit activeShelfIDChanged(); });
}
void WorkspaceViewModel::setScanReport(const ScanReport& report)
{
    assignAlways(m_scanReport, report, [this] { emit scanReportChanged(); });
}
void WorkspaceViewModel::setManualRescanFeedback(const std::optional<ManualRescanFeedback>& feedback)
{
    assignIfChanged(m_manualRescanFeedback, feedback, [this] { emit manualRescanFeedbackChanged(); });
}
void WorkspaceViewModel::setImportProgress(const std::optional<ImportProgress>& progress)
{
    assignAlways(m_importProgress, progress, [this] { emit importProgressChanged(); });
}
void WorkspaceViewModel::setLastImportSummary(const std::optional<LibraryImportSummary>& summary)
{
    assignIfChanged(m_lastImportSummary, summary, [this] { emit lastImportSummaryChanged(); });
}
void WorkspaceViewModel::setScopedRoot(std::optional<SecurityScopedAccess> access)
{
    assignAlways(m_scopedRoot, std::move(access), [this] { emit scopedRootChanged(); });
}
void WorkspaceViewModel::setPendingLocalLink(const std::optional<LocalLink>& link)
{
    assignIfChanged(m_pendingLocalLink, link, [this] { emit pendingLocalLinkChanged(); });
}
void WorkspaceViewModel::setLibraryGeneration(const Uuid& generation)
{
    assignIfChanged(m_libraryGeneration, generation, [this] { emit libraryGenerationChanged(); });
}

// --- Workspace state and snapshot -------------------------------------------------------------

void WorkspaceViewModel::applySnapshot(const LibrarySnapshot& snapshot)
{
    applySnapshotReadAt(snapshot, m_resetSerial, m_editSerial);
}

void WorkspaceViewModel::noteBookmarksEdited(const Uuid& bookID)
{
    m_bookmarkEdits.insert_or_assign(bookID, ++m_editSerial);
}

void WorkspaceViewModel::noteAnnotationsEdited(const Uuid& bookID)
{
    m_annotationEdits.insert_or_assign(bookID, ++m_editSerial);
}

void WorkspaceViewModel::applySnapshotReadAt(LibrarySnapshot snapshot, std::uint64_t resetSerialAtRequest,
                                             std::uint64_t editSerialAtRequest)
{
    // Data read before a book's progress was reset must not bring its pages or position back.
    const auto resetSince = [&](const Uuid& bookID) {
        const auto it = m_resets.find(bookID);
        return it != m_resets.end() && it->second.first > resetSerialAtRequest;
    };

    setLibraryLoading(false);
    setLibraryID(snapshot.libraryID);
    // A page count learned since the request may not be in the rows read.
    for (const auto& [bookID, edit] : m_pageCountEdits) {
        if (edit.first <= editSerialAtRequest)
            continue;
        const auto row = std::find_if(snapshot.books.begin(), snapshot.books.end(),
                                      [&](const Book& book) { return book.id == bookID; });
        if (row != snapshot.books.end())
            row->pageCount = edit.second;
        if (snapshot.followedBook && snapshot.followedBook->id == bookID)
            snapshot.followedBook->pageCount = edit.second;
    }
    // A shelf reordered since the request keeps the order shown; books new to it come last.
    if (m_shelfOrderEdit && m_shelfOrderEdit->first > editSerialAtRequest
        && m_activeShelfID == m_shelfOrderEdit->second) {
        std::unordered_map<Uuid, std::size_t> shownPlace;
        for (std::size_t place = 0; place < m_books.size(); ++place)
            shownPlace.emplace(m_books[place].id, place);
        const auto placeOf = [&](const Book& book) {
            const auto found = shownPlace.find(book.id);
            return found == shownPlace.end() ? m_books.size() : found->second;
        };
        std::stable_sort(snapshot.books.begin(), snapshot.books.end(),
                         [&](const Book& a, const Book& b) { return placeOf(a) < placeOf(b); });
    }
    // Moved: a large library's list is not copied on the main thread.
    setBooks(std::move(snapshot.books));
    // The reader's row, wherever the snapshot has it: a shelf's snapshot may not list it.
    if (m_readerBookRow) {
        const auto listed = std::find_if(m_books.begin(), m_books.end(),
                                         [&](const Book& book) { return book.id == m_readerBookRow->id; });
        if (snapshot.followedBook)
            followReaderBook(*snapshot.followedBook);
        else if (listed != m_books.end())
            followReaderBook(*listed);
    }
    setShelves(std::move(snapshot.shelves));

    for (const auto& [bookID, state] : snapshot.readingStates) {
        if (resetSince(bookID))
            continue;
        const auto cached = m_readingStates.find(bookID);
        if (cached == m_readingStates.end())
            m_readingStates.emplace(bookID, state);
        else if (cached->second.updatedAt < state.updatedAt)
            cached->second = state;
    }
    emit readingStatesChanged();

    for (const auto& [bookID, coverage] : snapshot.readingCoverage) {
        if (resetSince(bookID))
            continue;
        const auto cached = m_readingCoverage.find(bookID);
        if (cached == m_readingCoverage.end())
            m_readingCoverage.emplace(bookID, coverage);
        else
            cached->second.merge(coverage);
    }
    emit readingCoverageChanged();

    assignIfChanged(m_memberships, std::move(snapshot.memberships), [this] { emit membershipsChanged(); });
    // Lists edited since the request keep the edit, which the snapshot may not have read.
    if (editSerialAtRequest < m_editSerial) {
        assignIfChanged(m_bookmarks,
                        keepingEditsSince(snapshot.bookmarks, m_bookmarks, m_bookmarkEdits, editSerialAtRequest),
                        [this] { emit bookmarksChanged(); });
        assignIfChanged(m_annotations,
                        keepingEditsSince(snapshot.annotations, m_annotations, m_annotationEdits, editSerialAtRequest),
                        [this] { emit annotationsChanged(); });
    } else {
        assignIfChanged(m_bookmarks, std::move(snapshot.bookmarks), [this] { emit bookmarksChanged(); });
        assignIfChanged(m_annotations, std::move(snapshot.annotations), [this] { emit annotationsChanged(); });
    }
}

void WorkspaceViewModel::reloadSnapshot(const StorePtr& store)
{
    if (!store)
        return;
    // Tied to the store it reads: a store that is no longer in place has no library on screen.
    if (store != m_store)
        return;
    const Uuid generation = m_libraryGeneration;
    const std::uint64_t resetSerial = m_resetSerial;
    const std::uint64_t editSerial = m_editSerial;
    whenFinished(store->snapshot(m_activeShelfID, readerBookID()), this,
                 [this, store, generation, resetSerial, editSerial](StoreOutcome<LibrarySnapshot> outcome) {
        // A reload of a library that has since been replaced belongs to nobody.
        if (generation != m_libraryGeneration)
            return;
        if (!outcome.succeeded())
            return setErrorMessage(outcome.error);
        applySnapshotReadAt(outcome.take(), resetSerial, editSerial);
        releaseOffMainThread(std::move(outcome));
    });
}

void WorkspaceViewModel::clearLibraryContents()
{
    // A large library's contents take a while to free: a pool thread frees them, so that the
    // next library's opening does not wait on the main thread for it.
    struct Released {
        BookList books;
        ShelfList shelves;
        MembershipMap memberships;
        ReadingStateMap readingStates;
        CoverageMap readingCoverage;
        BookmarkMap bookmarks;
        AnnotationMap annotations;
    };
    auto released = std::make_shared<Released>();
    const auto takeAway = [](auto& field, auto& into, auto notify) {
        if (field.empty())
            return;
        std::swap(field, into);
        notify();
    };
    setLibraryID(std::nullopt);
    takeAway(m_books, released->books, [this] { emit booksChanged(); });
    setLibraryBookCount(0);
    takeAway(m_shelves, released->shelves, [this] { emit shelvesChanged(); });
    takeAway(m_memberships, released->memberships, [this] { emit membershipsChanged(); });
    takeAway(m_readingStates, released->readingStates, [this] { emit readingStatesChanged(); });
    takeAway(m_readingCoverage, released->readingCoverage, [this] { emit readingCoverageChanged(); });
    takeAway(m_bookmarks, released->bookmarks, [this] { emit bookmarksChanged(); });
    takeAway(m_annotations, released->annotations, [this] { emit annotationsChanged(); });
    releaseOffMainThread(std::move(released));
}

void WorkspaceViewModel::retireLibraryWork()
{
    cancelPreparation();
    cancelDismissal();
    setManualRescanFeedback(std::nullopt);
    setLibraryGeneration(Uuid::random());
    // An import still copying goes on into the folder it was given; its progress and its
    // summary belong to that library and are not shown for another.
    if (m_runningImport) {
        m_runningImport.reset();
        setImportProgress(std::nullopt);
    }
    setLastImportSummary(std::nullopt);
    if (m_duplicateCandidate)
        setDuplicateCandidate(std::nullopt);
}

void WorkspaceViewModel::resetLibraryState()
{
    setLibraryLoading(false);
    m_rootMonitor->stop();
    retireLibraryWork();
    clearLibraryContents();
    setAccess(std::nullopt);
    setStore(nullptr);
    setScreen(Screen::home());
}

}  // namespace qf
