#include "workspace/WorkspaceViewModel.h"

#include "model/LocalLink.h"
#include "platform/core/LibraryLock.h"
#include "platform/core/Settings.h"
#include "store/DirectoryMonitor.h"
#include "store/LibraryFilesystem.h"
#include "store/LibraryStore.h"
#include "store/StoreError.h"
#include "store/UtilityWork.h"
#include "workspace/ChangeRule.h"
#include "workspace/LibraryLocationSelection.h"
#include "workspace/StoreContinuation.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <mutex>
#include <vector>

namespace qf {

// --- Store continuations ------------------------------------------------------------------

QString describeError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StoreError& storeError) {
        return storeError.message();
    } catch (const LocalLink::ParseError& parseError) {
        return parseError.description();
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
    }
    return QStringLiteral("The operation could not be completed.");
}

namespace {

// The lock of the library at `path` for this process (reachable at `socket`), the folder of a
// new library made first; or why not. No library opens without its lock: a folder that cannot
// be made, or something else at its place, is refused with what the user can do about it.
LibraryLock::Taking takeLibraryLock(const QString& path, bool create, const QString& socket)
{
    const auto refused = [](const QString& message) {
        return LibraryLock::Taking{nullptr, {LibraryLock::Refusal::Kind::unusable, std::nullopt, message}};
    };
    const QFileInfo place(path);
    if ((place.exists() || place.isSymLink()) && !place.isDir())
        return refused(create ? LibraryLocationSelection::existingFolderNotALibraryMessage()
                              : LibraryLocationSelection::incompleteLibraryMessage());
    if (create) {
        try {
            LibraryFilesystem::createFolder(path);
        } catch (const StoreError& error) {
            return refused(error.message());
        }
    }
    if (!QFileInfo(path).isDir())  // gone meanwhile
        return refused(LibraryLocationSelection::incompleteLibraryMessage());
    return LibraryLock::take(path, LibraryLock::Holder::thisProcess(socket));
}

// The stores shared by closedOffMainThread, while any holder keeps them.
struct OpenStores {
    std::mutex mutex;
    std::vector<std::weak_ptr<LibraryStore>> stores;
    bool postRoutineAdded = false;
    bool applicationEnded = false;
};

OpenStores& openStores()
{
    static auto* stores = new OpenStores;  // used until the process ends
    return *stores;
}

std::vector<std::shared_ptr<LibraryStore>> stillOpenStores()
{
    OpenStores& registry = openStores();
    std::vector<std::shared_ptr<LibraryStore>> open;
    std::lock_guard lock(registry.mutex);
    for (const std::weak_ptr<LibraryStore>& weak : registry.stores)
        if (std::shared_ptr<LibraryStore> store = weak.lock())
            open.push_back(std::move(store));
    return open;
}

void closeStoresAtApplicationEnd()
{
    closeOpenStores(std::chrono::steady_clock::now() + LibraryStore::closeTimeLimit);
    std::lock_guard lock(openStores().mutex);
    openStores().applicationEnded = true;
}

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

std::shared_ptr<LibraryStore> closedOffMainThread(std::shared_ptr<LibraryStore> store,
                                                  std::shared_ptr<const void> heldUntilClosed)
{
    if (!store)
        return store;
    LibraryStore* raw = store.get();
    std::shared_ptr<LibraryStore> shared(raw, [keep = std::move(store), held = std::move(heldUntilClosed)](
                                                  LibraryStore*) mutable {
        // A closed store (all of them once the application has ended) has no thread left to
        // wait for: it goes where it is, and no pool thread starts while the process is torn down.
        if (!keep->isClosed()) {
            runInBackground(BackgroundWork::releasing, [last = std::move(keep), held = std::move(held)]() mutable {
                last.reset();
                held.reset();
            });
        } else {
            keep.reset();
            held.reset();
        }
    });
    OpenStores& registry = openStores();
    std::unique_lock lock(registry.mutex);
    if (registry.applicationEnded) {
        // Opened while the application ended: nobody will use it.
        lock.unlock();
        shared->close();
        return shared;
    }
    std::erase_if(registry.stores, [](const std::weak_ptr<LibraryStore>& weak) { return weak.expired(); });
    registry.stores.push_back(shared);
    if (!registry.postRoutineAdded && QCoreApplication::instance()) {
        registry.postRoutineAdded = true;
        qAddPostRoutine(closeStoresAtApplicationEnd);
    }
    return shared;
}

void beginClosingOpenStores(std::chrono::steady_clock::time_point waitsEndBy)
{
    LibraryStore::stopOpenings();
    for (const std::shared_ptr<LibraryStore>& store : stillOpenStores())
        store->beginClosing(waitsEndBy);
}

void closeOpenStores(std::chrono::steady_clock::time_point deadline)
{
    // Openings under way stop and remove what they wrote; one that ended first is among the
    // open stores once its thread has.
    LibraryStore::stopOpenings();
    LibraryStore::waitForOpenings();
    std::vector<std::shared_ptr<LibraryStore>> open = stillOpenStores();
    // All stop at once; then each is waited for, within the one deadline.
    for (const std::shared_ptr<LibraryStore>& store : open)
        store->beginClosing(deadline);
    for (const std::shared_ptr<LibraryStore>& store : open)
        store->close(deadline);
    // Covers and fingerprints still being read find their stores closed and end without a write;
    // the engine's reads of a file stop once its store has closed, whatever it was doing.
    waitForUtilityWork(deadline);
}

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
    , m_reader(new ReaderViewModel(this))
    , m_monitor(std::make_unique<DirectoryMonitor>(services.folderQuietPeriod))
    , m_rootMonitor(std::make_unique<DirectoryMonitor>(services.folderQuietPeriod))
    , m_libraryGeneration(Uuid::random())
{
    setLibraryLoading(true);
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

QF_SETTER_ALWAYS(const Screen&, screen, Screen)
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
    assignAlways(m_access, std::move(access), [this] { emit accessChanged(); });
}
void WorkspaceViewModel::setLibraryID(const std::optional<LibraryID>& id)
{
    assignIfChanged(m_libraryID, id, [this] { emit libraryIDChanged(); });
}
void WorkspaceViewModel::setBooks(BookList books)
{
    assignIfChanged(m_books, std::move(books), [this] { emit booksChanged(); });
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

void WorkspaceViewModel::applySnapshotReadAt(const LibrarySnapshot& snapshot, std::uint64_t resetSerialAtRequest,
                                             std::uint64_t editSerialAtRequest)
{
    // Data read before a book's progress was reset must not bring its pages or position back.
    const auto resetSince = [&](const Uuid& bookID) {
        const auto it = m_resets.find(bookID);
        return it != m_resets.end() && it->second.first > resetSerialAtRequest;
    };

    setLibraryLoading(false);
    setLibraryID(snapshot.libraryID);
    setBooks(snapshot.books);
    setShelves(snapshot.shelves);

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

    assignIfChanged(m_memberships, snapshot.memberships, [this] { emit membershipsChanged(); });
    // Lists edited since the request keep the edit, which the snapshot may not have read.
    if (editSerialAtRequest < m_editSerial) {
        assignIfChanged(m_bookmarks,
                        keepingEditsSince(snapshot.bookmarks, m_bookmarks, m_bookmarkEdits, editSerialAtRequest),
                        [this] { emit bookmarksChanged(); });
        assignIfChanged(m_annotations,
                        keepingEditsSince(snapshot.annotations, m_annotations, m_annotationEdits, editSerialAtRequest),
                        [this] { emit annotationsChanged(); });
    } else {
        assignIfChanged(m_bookmarks, snapshot.bookmarks, [this] { emit bookmarksChanged(); });
        assignIfChanged(m_annotations, snapshot.annotations, [this] { emit annotationsChanged(); });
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
    whenFinished(store->snapshot(m_activeShelfID), this,
                 [this, store, generation, resetSerial, editSerial](StoreOutcome<LibrarySnapshot> outcome) {
        // A reload of a library that has since been replaced belongs to nobody.
        if (generation != m_libraryGeneration)
            return;
        if (!outcome.succeeded())
            return setErrorMessage(outcome.error);
        applySnapshotReadAt(*outcome.value, resetSerial, editSerial);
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

// --- Library location and opening -------------------------------------------------------------

bool WorkspaceViewModel::isLibraryRootInvalid() const
{
    if (!m_access)
        return false;
    return LibraryLocationSelection::resolveOpen(m_access->rootURL()).kind() != LibraryLocationSelection::Kind::open;
}

RememberedLibrary RememberedLibrary::resolve(LibraryRootBookmarks& bookmarks)
{
    RememberedLibrary remembered;
    remembered.bookmark = bookmarks.resolve(QString::fromLatin1(LibraryRootBookmarks::rootName));
    if (!remembered.bookmark || !remembered.bookmark->url.isLocalFile()) {
        remembered.bookmark.reset();
        return remembered;
    }
    const LibraryLocationSelection selection =
        LibraryLocationSelection::resolveOpen(remembered.bookmark->url.toLocalFile());
    if (selection.kind() == LibraryLocationSelection::Kind::open)
        remembered.root = selection.path();
    return remembered;
}

void WorkspaceViewModel::restoreSavedLibrary()
{
    // As the start found it, where it looked for another program holding it.
    const RememberedLibrary remembered = m_rememberedLibrary ? *std::exchange(m_rememberedLibrary, std::nullopt)
                                                             : RememberedLibrary::resolve(*m_rootBookmarks);
    if (!remembered.bookmark) {
        setLibraryLoading(false);
        return;
    }
    // The new access starts before the old one stops.
    SecurityScopedAccess access(remembered.bookmark->url);
    if (m_scopedRoot)
        m_scopedRoot->stop();
    setScopedRoot(access);
    if (remembered.bookmark->isStale)
        m_rootBookmarks->save(remembered.bookmark->url.toLocalFile(),
                              QString::fromLatin1(LibraryRootBookmarks::rootName));
    if (remembered.root.isEmpty()) {
        // No longer a library: nothing opens.
        ++m_openingSerial;
        setOpeningLibrary(false);
        resetLibraryState();
        return;
    }
    m_startLock = remembered.lock;
    openLibrary(remembered.root, false, false);
    // The start's opening began with the workspace: a link given to the start keeps its alert.
    m_errorsBeforeOpening = 0;
}

void WorkspaceViewModel::chooseNewLibraryLocation()
{
    QPointer<WorkspaceViewModel> self(this);
    m_fileChooser->chooseFolder(QStringLiteral("Create Library Here"), [self](std::optional<QString> folder) {
        if (self && folder && !folder->isEmpty())
            self->createLibrary(*folder);
    });
}

void WorkspaceViewModel::chooseExistingLibrary()
{
    QPointer<WorkspaceViewModel> self(this);
    m_fileChooser->chooseFolder(QStringLiteral("Open Existing Library"), [self](std::optional<QString> folder) {
        if (self && folder && !folder->isEmpty())
            self->openExistingLibrary(*folder);
    });
}

void WorkspaceViewModel::createLibrary(const QString& parentFolder)
{
    const LibraryLocationSelection selection = LibraryLocationSelection::resolveCreate(parentFolder);
    switch (selection.kind()) {
    case LibraryLocationSelection::Kind::create:
        return openLibrary(selection.path(), true, true);
    case LibraryLocationSelection::Kind::existingLibrary:
        return setExistingLibraryCollision(ExistingLibraryCollision{selection.path()});
    case LibraryLocationSelection::Kind::open:
        return openLibrary(selection.path(), true, false);
    case LibraryLocationSelection::Kind::invalid:
        return setErrorMessage(selection.message());
    }
}

void WorkspaceViewModel::openExistingLibrary(const QString& folder)
{
    const LibraryLocationSelection selection = LibraryLocationSelection::resolveOpen(folder);
    if (selection.kind() == LibraryLocationSelection::Kind::open)
        return openLibrary(selection.path(), true, false);
    setErrorMessage(selection.message());
}

void WorkspaceViewModel::useExistingLibrary()
{
    if (!m_existingLibraryCollision)
        return;
    const QString root = m_existingLibraryCollision->rootURL;
    setExistingLibraryCollision(std::nullopt);
    openLibrary(root, true, false);
}

void WorkspaceViewModel::openLibrary(const QString& root, bool remember, bool create)
{
    // Nothing of the open library is touched until the new one has opened: a refused opening
    // (a newer version, a damaged or unwritable database) leaves it working as it was.
    const std::uint64_t opening = ++m_openingSerial;  // an earlier opening still under way is dropped
    m_errorsBeforeOpening = m_errorsSet;
    QString path = QDir::cleanPath(QDir(root).absolutePath());
    if (!create) {
        const LibraryLocationSelection selection = LibraryLocationSelection::resolveOpen(path);
        if (selection.kind() != LibraryLocationSelection::Kind::open) {
            releaseOffMainThread(std::exchange(m_startLock, {}));
            setOpeningLibrary(false);
            resetLibraryState();
            return;
        }
        path = selection.path();
    }

    // One program at a time has a library, whatever its session: its lock is taken before
    // anything of it is touched (a new library's folder is made for it), and goes once the
    // store has closed. A library held elsewhere is not opened; the open one stays. The lock's
    // file calls block on a slow or network folder: they run off the main thread.
    setOpeningLibrary(true);
    QPointer<WorkspaceViewModel> self(this);
    runInBackground(BackgroundWork::blocking, [self, opening, path, remember, create, socket = m_instanceSocket] {
        LibraryLock::Taking taking = takeLibraryLock(path, create, socket);
        postToMain(self, [opening, path, remember, taking = std::move(taking)](WorkspaceViewModel& workspace) mutable {
            workspace.openLockedLibrary(opening, path, remember, std::move(taking));
        });
    });
}

void WorkspaceViewModel::openLockedLibrary(std::uint64_t opening, const QString& path, bool remember,
                                           LibraryLock::Taking taking)
{
    // The start's handle of the lock (the file calls of a last handle block on a slow folder).
    releaseOffMainThread(std::exchange(m_startLock, {}));
    if (opening != m_openingSerial || m_quitting->load()) {
        // Another opening began meanwhile, or the quit; letting go removes the lock's file.
        if (taking.lock)
            releaseOffMainThread(std::move(taking.lock));
        return;
    }
    if (!taking.lock)
        return refuseOpening(taking.refusal.message);

    // Folders, the backup copy and the migrations take their time: off the main thread.
    // Wrapped where it opened, so that every holder shares the one release off the main
    // thread, also when this opening is dropped.
    // A failed opening lets go of the lock before it is reported, not whenever the opening's
    // thread drops its continuation.
    auto heldLock = std::make_shared<std::shared_ptr<LibraryLock>>(std::move(taking.lock));
    QFuture<StorePtr> opened = LibraryStore::open(DirectLibraryAccess(path))
                                   .then(QtFuture::Launch::Sync, [heldLock](std::shared_ptr<LibraryStore> store) {
                                       return closedOffMainThread(std::move(store), std::exchange(*heldLock, {}));
                                   });
    whenFinished(opened, this, [this, path, remember, opening, heldLock](StoreOutcome<StorePtr> outcome) {
        StorePtr store = outcome.succeeded() ? *outcome.value : nullptr;
        if (!outcome.succeeded())
            heldLock->reset();
        if (opening != m_openingSerial)
            return;  // another opening began meanwhile
        setOpeningLibrary(false);
        if (!outcome.succeeded()) {
            setLibraryLoading(false);
            setErrorMessage(outcome.error);
            setScreen(Screen::home());
            // A link that waited for this opening goes to the library that stays open.
            openPendingLocalLink();
            return;
        }
        finishOpening(path, remember, store);
    });
}

void WorkspaceViewModel::refuseOpening(const QString& message)
{
    setOpeningLibrary(false);
    setLibraryLoading(false);
    setErrorMessage(message);
    // A link that waited for this opening goes to the library that stays open.
    openPendingLocalLink();
}

void WorkspaceViewModel::finishOpening(const QString& root, bool remember, const StorePtr& store)
{
    retireLibraryWork();
    clearLibraryContents();
    DirectLibraryAccess access(root);
    const QString libraryFolder = access.libraryDirectory();
    setAccess(access);
    setStore(store);
    setScreen(Screen::home());
    // An error that came while the library opened (a link that is no link) is still to be seen.
    if (m_errorsSet == m_errorsBeforeOpening)
        setErrorMessage(std::nullopt);
    if (remember)
        rememberLibraryLocation(root);

    QPointer<WorkspaceViewModel> self(this);
    m_monitor->start(libraryFolder, [self] {
        postToMain(self, [](WorkspaceViewModel& workspace) { workspace.libraryFolderDidChange(); });
    });
    m_rootMonitor->start(root, [self] {
        postToMain(self, [](WorkspaceViewModel& workspace) { workspace.libraryRootDidChange(); });
    });

    startRefresh(false, true);
    openPendingLocalLink();
}

void WorkspaceViewModel::openPendingLocalLink()
{
    if (!m_pendingLocalLink || !m_store)
        return;
    const LocalLink link = *m_pendingLocalLink;
    setPendingLocalLink(std::nullopt);
    openLocalLink(link);
}

void WorkspaceViewModel::rememberLibraryLocation(const QString& root)
{
    if (!m_rootBookmarks->save(root, QString::fromLatin1(LibraryRootBookmarks::rootName))) {
        setErrorMessage(QStringLiteral("Quirefold could not remember this library location."));
        return;
    }
    if (m_scopedRoot) {
        m_scopedRoot->stop();
        setScopedRoot(std::nullopt);
    }
}

void WorkspaceViewModel::libraryFolderDidChange()
{
    refresh(false);
}

void WorkspaceViewModel::libraryRootDidChange()
{
    forgetVanishedLibrary();
}

bool WorkspaceViewModel::forgetVanishedLibrary()
{
    if (!m_access || !isLibraryRootInvalid())
        return false;
    resetLibraryState();
    return true;
}

// --- Store runner and library operations -------------------------------------------------------

void WorkspaceViewModel::runStoreOperation(bool reloadAfter, StoreOperation operation)
{
    const StorePtr store = m_store;
    if (!store || !operation || forgetVanishedLibrary())
        return;
    QFuture<void> written;
    try {
        written = operation(store);
    } catch (...) {
        setErrorMessage(describeError(std::current_exception()));
        return;
    }
    whenFinished(written, this, [this, store, reloadAfter](StoreOutcome<void> outcome) {
        if (!outcome.succeeded())
            return setErrorMessage(outcome.error);
        if (reloadAfter && m_store)
            reloadSnapshot(m_store);
    });
}

void WorkspaceViewModel::showLibrary()
{
    setScreen(Screen::home());
    setReaderLinkSource(std::nullopt);
    setActiveShelfID(std::nullopt);
    setHomeSource(HomeLibrarySource::all());
    if (m_store)
        reloadSnapshot(m_store);
}

void WorkspaceViewModel::selectShelf(const std::optional<Uuid>& shelfID)
{
    setActiveShelfID(shelfID);
    setHomeSource(shelfID ? HomeLibrarySource::shelf(*shelfID) : HomeLibrarySource::all());
    if (m_store)
        reloadSnapshot(m_store);
}

void WorkspaceViewModel::openBook(const Book& book)
{
    if (book.availability == BookAvailability::unavailable || book.availability == BookAvailability::trashed)
        return;
    bool onActiveShelf = false;
    if (m_activeShelfID) {
        const auto entry = m_memberships.find(book.id);
        onActiveShelf = entry != m_memberships.end() && entry->second.contains(*m_activeShelfID);
    }
    setReaderLinkSource(onActiveShelf ? LocalLink::Source::shelf(*m_activeShelfID) : LocalLink::Source::allBooks());
    setScreen(Screen::reader(book));
    presentDuplicateCandidate(book);
}

void WorkspaceViewModel::presentDuplicateCandidate(const Book& book)
{
    const StorePtr store = m_store;
    if (!store)
        return;
    const Uuid generation = m_libraryGeneration;
    whenFinished(store->duplicateCandidate(book.id), this,
                 [this, store, generation](StoreOutcome<std::optional<DuplicateCandidate>> outcome) {
        if (generation != m_libraryGeneration || !outcome.succeeded() || !*outcome.value)
            return;
        setDuplicateCandidate(**outcome.value);
    });
}

bool WorkspaceViewModel::canShowInFinder(const Book& book) const
{
    return m_access
           && (book.availability == BookAvailability::available
               || book.availability == BookAvailability::passwordRequired);
}

std::optional<QString> WorkspaceViewModel::filePath(const Book& book) const
{
    if (!m_access)
        return std::nullopt;
    return m_access->fileURL(book.relativePath);
}

void WorkspaceViewModel::showInFinder(const Book& book)
{
    if (!canShowInFinder(book))
        return;
    m_fileRevealer->reveal(m_access->fileURL(book.relativePath), revealFailed());
}

void WorkspaceViewModel::revealInFileManager(const QString& path)
{
    m_fileRevealer->reveal(path, revealFailed());
}

FileRevealer::Failed WorkspaceViewModel::revealFailed()
{
    return [self = QPointer<WorkspaceViewModel>(this)](const QString& folder) {
        if (self)
            self->setErrorMessage(revealFailureMessage(folder));
    };
}

void WorkspaceViewModel::toggleShelfMembership(const Book& book, const Shelf& shelf)
{
    if (!m_store)
        return;
    runStoreOperation(true, [bookID = book.id, shelfID = shelf.id](const StorePtr& store) {
        return store->toggleMembership(bookID, shelfID);
    });
}

void WorkspaceViewModel::moveBookFromActiveShelf(const Book& book, const Shelf& target)
{
    if (!m_activeShelfID)
        return;
    runStoreOperation(true, [bookID = book.id, from = *m_activeShelfID, to = target.id](const StorePtr& store) {
        return store->moveBookBetweenShelves(bookID, from, to);
    });
}

void WorkspaceViewModel::removeBookFromActiveShelf(const Book& book)
{
    if (!m_activeShelfID)
        return;
    runStoreOperation(true, [bookID = book.id, shelfID = *m_activeShelfID](const StorePtr& store) {
        return store->removeFromShelf(bookID, shelfID);
    });
}

bool WorkspaceViewModel::moveBook(const Uuid& draggedID, const Uuid& targetID)
{
    if (!m_activeShelfID || draggedID == targetID)
        return false;
    const auto indexOf = [this](const Uuid& id) {
        return std::find_if(m_books.begin(), m_books.end(), [&](const Book& book) { return book.id == id; });
    };
    const auto dragged = indexOf(draggedID);
    const auto target = indexOf(targetID);
    if (dragged == m_books.end() || target == m_books.end())
        return false;

    BookList reordered = m_books;
    const auto i = dragged - m_books.begin();
    const auto j = target - m_books.begin();
    if (i < j)
        std::rotate(reordered.begin() + i, reordered.begin() + i + 1, reordered.begin() + j + 1);
    else
        std::rotate(reordered.begin() + j, reordered.begin() + i, reordered.begin() + i + 1);
    std::vector<Uuid> order;
    order.reserve(reordered.size());
    for (const Book& book : reordered)
        order.push_back(book.id);
    setBooks(std::move(reordered));

    runStoreOperation(false, [shelfID = *m_activeShelfID, order = std::move(order)](const StorePtr& store) {
        return store->reorderShelf(shelfID, order);
    });
    return true;
}

void WorkspaceViewModel::createShelf(const QString& name, const QString& iconName, const QString& description)
{
    const std::optional<Book> waiting = m_bookForNewShelf;
    setBookForNewShelf(std::nullopt);
    std::optional<Uuid> waitingID;
    if (waiting)
        waitingID = waiting->id;
    runStoreOperation(true, [name, iconName, description, waitingID](const StorePtr& store) -> QFuture<void> {
        QFuture<void> created = store->createShelf(name, iconName, description);
        if (!waitingID)
            return created;
        // The new shelf is the one with the highest sort order; the book goes on it.
        return created.then(QtFuture::Launch::Sync, [store] { return store->snapshot(std::nullopt); })
            .unwrap()
            .then(QtFuture::Launch::Sync,
                  [store, bookID = *waitingID](const LibrarySnapshot& snapshot) -> QFuture<void> {
                      const Shelf* newest = nullptr;
                      for (const Shelf& shelf : snapshot.shelves)
                          if (!newest || shelf.sortOrder > newest->sortOrder)
                              newest = &shelf;
                      if (!newest)
                          return QtFuture::makeReadyFuture();
                      return store->toggleMembership(bookID, newest->id);
                  })
            .unwrap();
    });
}

void WorkspaceViewModel::updateShelf(const Shelf& shelf, const QString& name, const QString& iconName,
                                     const QString& description)
{
    if (!m_store)
        return;
    runStoreOperation(true, [id = shelf.id, name, iconName, description](const StorePtr& store) {
        return store->updateShelf(id, name, iconName, description);
    });
}

void WorkspaceViewModel::deleteShelf(const Shelf& shelf)
{
    if (m_activeShelfID == shelf.id) {
        setActiveShelfID(std::nullopt);
        setHomeSource(HomeLibrarySource::all());
    }
    runStoreOperation(true, [id = shelf.id](const StorePtr& store) { return store->deleteShelf(id); });
}

void WorkspaceViewModel::setDisplayTitle(const Book& book, const std::optional<QString>& title)
{
    if (!m_store)
        return;
    runStoreOperation(true,
                      [title, id = book.id](const StorePtr& store) { return store->setTitleOverride(title, id); });
}

void WorkspaceViewModel::removeBook(const Book& book)
{
    if (m_screen.isReader() && m_screen.book()->id == book.id)
        showLibrary();
    runStoreOperation(true, [id = book.id](const StorePtr& store) { return store->deleteBook(id); });
}

void WorkspaceViewModel::updatePageCount(std::int64_t pageCount, const Uuid& bookID)
{
    if (pageCount < 1)
        return;
    const auto it = std::find_if(m_books.begin(), m_books.end(), [&](const Book& book) { return book.id == bookID; });
    if (it == m_books.end() || it->pageCount == pageCount)
        return;
    it->pageCount = pageCount;
    emit bookReplaced(*it);
    emit booksChanged();
    const StorePtr store = m_store;
    if (!store || forgetVanishedLibrary())
        return;
    whenFinished(store->updatePageCount(pageCount, bookID), this, [this, store](StoreOutcome<void> outcome) {
        if (!outcome.succeeded())
            setErrorMessage(outcome.error);
    });
}

}  // namespace qf
