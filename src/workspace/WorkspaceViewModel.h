#pragma once

#include "model/Book.h"
#include "model/EnumText.h"
#include "model/LibrarySnapshot.h"
#include "model/LocalLink.h"
#include "model/ReaderAnnotation.h"
#include "model/ReadingCoverage.h"
#include "model/ReadingState.h"
#include "model/ScanReport.h"
#include "model/Shelf.h"
#include "model/Uuid.h"
#include "platform/core/BookmarkStore.h"
#include "platform/core/LibraryLock.h"
#include "platform/core/TakeOnce.h"
#include "store/DuplicateCandidate.h"
#include "store/LibraryAccess.h"
#include "store/LibraryImporter.h"
#include "workspace/HomeLibrarySource.h"
#include "workspace/LibraryWait.h"
#include "workspace/PlatformServices.h"
#include "workspace/ReaderViewModel.h"
#include "workspace/WorkspaceClock.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qf {

class LibraryLocationSelection;

class DirectoryMonitor;
class LibraryStore;
class Settings;

// The remembered library as a start finds it, resolved once: the start looks for another
// program that has it open, and the workspace opens that same library, whatever the setting or
// the folder say by then.
struct RememberedLibrary {
    std::optional<ResolvedBookmark> bookmark;  // none: nothing remembered, or nothing at its place
    QString root;  // the library to open; empty when the folder is no complete library
    // Its lock, when the start took it: kept until the library's opening has its own handle.
    std::shared_ptr<LibraryLock> lock;

    // Looks at the location of the bookmark data `kept`: blocks while its folder does not
    // answer, so never on the main thread.
    static RememberedLibrary resolve(const LibraryRootBookmarks& bookmarks, const std::optional<QByteArray>& kept);
    // The same on a pool thread; the data is read from the defaults here. Handed over: its
    // lock goes with its taker, not with the last copy of the future.
    static QFuture<TakeOnce<RememberedLibrary>> lookUp(const std::shared_ptr<LibraryRootBookmarks>& bookmarks);
};

// How a start's claim on its library ended: the library's lock, or why not (a refusal that
// names the program holding it), or the start handed to that program, which has the library,
// and this program ends as a start that handed over does.
struct StartClaim {
    LibraryLock::Taking taking;
    bool handedOver = false;
    QString handedTo;  // where that program takes a start's message
    // The library is held by a program this one cannot reach: what the start says as it ends.
    QString startProblem;

    static StartClaim of(LibraryLock::Taking taking)
    {
        StartClaim claim;
        claim.taking = std::move(taking);
        return claim;
    }
};

// What the workspace takes from the platform. Empty members get the real implementation
// (the system clock, the kit's standard settings, QFileDialog, the clipboard, the file
// manager); tests pass the fakes of FakePlatformServices.h and a ManualClock.
struct WorkspaceServices {
    Settings* defaults = nullptr;  // the user defaults; Settings::standard() when null
    std::unique_ptr<FileChooser> fileChooser;
    std::unique_ptr<LibraryRootBookmarks> rootBookmarks;  // over `defaults` when null
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<FileRevealer> fileRevealer;
    std::unique_ptr<WorkspaceClock> clock;
    // Quiet period of the library folder watcher.
    std::chrono::milliseconds folderQuietPeriod{1000};
    // Where this program takes a later start's message, written in the lock of every library
    // it opens, so that a start of another session finds it; empty: nowhere.
    QString instanceSocket;
    // The remembered library as the start resolves it (it may not have answered yet); unset: the
    // workspace looks it up.
    std::optional<QFuture<TakeOnce<RememberedLibrary>>> rememberedLibrary;
    // Claims the start's library (blocking, off the main thread) where a program of another
    // session may hold it: its lock, or the start handed to that program. Unset: its lock is
    // taken as any library's.
    std::function<StartClaim(const QString& root)> claimStartLibrary;
    // The start's claim, still under way when the window came (a slow folder): the opening of the
    // remembered library waits for it instead of claiming the library again.
    std::optional<QFuture<TakeOnce<StartClaim>>> startClaim;
};

// The one application model behind the main window: the open library, its contents in
// memory, the screen, the home selection, scan and import progress, and the subjects of
// the sheets, dialogs and alerts. Views read its properties, subscribe to `fooChanged`,
// and call its operations. Main thread only.
//
// Change rule: a property whose type has equality stores an equal value silently; the
// properties documented "always notifies" have no equality and notify on every write; an
// in-place change of a collection (one book's entry of a map, one book in `books`) always
// notifies.
//
// Store calls run on the store's executor and come back to the main thread as
// continuations guarded by this object's lifetime; nothing here waits for the store.
// Operations change the in-memory state at once and write through runStoreOperation.
// libraryGeneration names the store in place: it changes only when the store does (an
// opening that succeeded, a reset), and results of work started on another store are
// dropped. Until a new library has opened, the open one keeps working as before.
class WorkspaceViewModel : public QObject {
    Q_OBJECT

public:
    // --- Nested types -------------------------------------------------------------------

    // What the main window shows: the home screen or the reader for one book. No equality.
    class Screen {
    public:
        Screen() = default;  // home
        static Screen home() { return Screen(); }
        static Screen reader(const Book& book) { return Screen(book); }
        bool isHome() const { return !m_book; }
        bool isReader() const { return m_book.has_value(); }
        // The reader's book; none on the home screen.
        const std::optional<Book>& book() const { return m_book; }

    private:
        explicit Screen(const Book& book)
            : m_book(book)
        {
        }
        std::optional<Book> m_book;
    };

    enum class BookMaintenanceKind { resetProgress, clearBookmarks, clearHighlights };

    // The subject of a reset-progress, clear-bookmarks or clear-highlights confirmation.
    // No equality.
    struct BookMaintenanceRequest {
        Book book;
        BookMaintenanceKind kind;
        // "<BOOK-UUID>-resetProgress" and the like.
        QString id() const;
    };

    // The folder chosen for a new library already holds a complete library. No equality.
    struct ExistingLibraryCollision {
        QString rootURL;  // absolute path of that library's root
        QString id() const { return rootURL; }
    };

    // State of the rescan overlay (none hides it).
    struct ManualRescanFeedback {
        enum class Kind { scanning, completed };
        Kind kind = Kind::scanning;
        std::int64_t addedBooks = 0;  // meaningful for completed

        static ManualRescanFeedback scanning() { return {Kind::scanning, 0}; }
        static ManualRescanFeedback completed(std::int64_t addedBooks) { return {Kind::completed, addedBooks}; }
        bool operator==(const ManualRescanFeedback& other) const
        {
            return kind == other.kind && (kind == Kind::scanning || addedBooks == other.addedBooks);
        }
    };

    // Progress of a running import. No equality.
    struct ImportProgress {
        std::int64_t done = 0;
        std::int64_t total = 0;
    };

    using BookList = std::vector<Book>;
    using ShelfList = std::vector<Shelf>;
    using ReadingStateMap = std::unordered_map<Uuid, ReadingState>;
    using CoverageMap = std::unordered_map<Uuid, ReadingCoverage>;
    using MembershipMap = std::unordered_map<Uuid, std::unordered_set<Uuid>>;
    using BookmarkMap = std::unordered_map<Uuid, std::vector<PageBookmark>>;
    using AnnotationMap = std::unordered_map<Uuid, std::vector<ReaderAnnotation>>;
    using StorePtr = std::shared_ptr<LibraryStore>;

    // A store write handed to the runner: given the store, returns the future of its
    // (possibly chained) store calls. Captures by value what it needs at the moment the
    // operation is called, never the workspace's properties.
    using StoreOperation = std::function<QFuture<void>(const StorePtr& store)>;

private:
    // clang-format off
    // What the main window shows. Always notifies.
    Q_PROPERTY(qf::WorkspaceViewModel::Screen screen READ screen WRITE setScreen NOTIFY screenChanged)
    // The saved library is being restored at start-up and no snapshot is applied yet.
    Q_PROPERTY(bool isLibraryLoading READ isLibraryLoading NOTIFY isLibraryLoadingChanged)
    // A library's store is being opened (folders, backup copy, migrations) off the main thread.
    Q_PROPERTY(bool isOpeningLibrary READ isOpeningLibrary NOTIFY isOpeningLibraryChanged)
    // What the opening under way waits for, once it has waited a moment; none otherwise.
    Q_PROPERTY(std::optional<qf::LibraryWait> libraryWait READ libraryWait NOTIFY libraryWaitChanged)
    // Where the reader's book was opened from: a shelf, or all books; none outside the reader.
    Q_PROPERTY(std::optional<qf::LocalLink::Source> readerLinkSource READ readerLinkSource NOTIFY readerLinkSourceChanged)
    // The open library's store; none while no library is open. Always notifies.
    Q_PROPERTY(qf::WorkspaceViewModel::StorePtr store READ store NOTIFY storeChanged)
    // The open library's folder layout; none while no library is open. Always notifies.
    Q_PROPERTY(std::optional<qf::DirectLibraryAccess> access READ access NOTIFY accessChanged)
    // The reader screen's shared state.
    Q_PROPERTY(qf::ReaderViewModel* reader READ reader CONSTANT)
    // Identity of the open library, from the last applied snapshot.
    Q_PROPERTY(std::optional<qf::LibraryID> libraryID READ libraryID NOTIFY libraryIDChanged)
    // The snapshot's books: the whole library newest first, or the active shelf's in shelf order.
    Q_PROPERTY(qf::WorkspaceViewModel::BookList books READ books NOTIFY booksChanged)
    // The reader's book as the library holds it now (renamed, moved, prepared, its page count
    // learned), whatever shelf `books` lists; none on the home screen.
    Q_PROPERTY(std::optional<qf::Book> readerBookRow READ readerBookRow NOTIFY readerBookRowChanged)
    // Books in the whole library, whatever shelf is active.
    Q_PROPERTY(qint64 libraryBookCount READ libraryBookCount NOTIFY libraryBookCountChanged)
    // Every shelf, in the store's order.
    Q_PROPERTY(qf::WorkspaceViewModel::ShelfList shelves READ shelves NOTIFY shelvesChanged)
    Q_PROPERTY(qf::WorkspaceViewModel::ReadingStateMap readingStates READ readingStates NOTIFY readingStatesChanged)
    Q_PROPERTY(qf::WorkspaceViewModel::CoverageMap readingCoverage READ readingCoverage NOTIFY readingCoverageChanged)
    // Book id -> the ids of the shelves that hold it.
    Q_PROPERTY(qf::WorkspaceViewModel::MembershipMap memberships READ memberships NOTIFY membershipsChanged)
    // Book id -> its bookmarks in page order.
    Q_PROPERTY(qf::WorkspaceViewModel::BookmarkMap bookmarks READ bookmarks NOTIFY bookmarksChanged)
    // Book id -> its annotations by page, then creation time.
    Q_PROPERTY(qf::WorkspaceViewModel::AnnotationMap annotations READ annotations NOTIFY annotationsChanged)
    // The shelf selected on the home screen; none for all books.
    Q_PROPERTY(std::optional<qf::Uuid> activeShelfID READ activeShelfID NOTIFY activeShelfIDChanged)
    // What the home grid lists.
    Q_PROPERTY(qf::HomeLibrarySource homeSource READ homeSource WRITE setHomeSource NOTIFY homeSourceChanged)
    Q_PROPERTY(QString homeSearchQuery READ homeSearchQuery WRITE setHomeSearchQuery NOTIFY homeSearchQueryChanged)
    // Progress of the running or the last scan. Always notifies.
    Q_PROPERTY(qf::ScanReport scanReport READ scanReport NOTIFY scanReportChanged)
    // The rescan overlay; none hides it.
    Q_PROPERTY(std::optional<qf::WorkspaceViewModel::ManualRescanFeedback> manualRescanFeedback READ manualRescanFeedback NOTIFY manualRescanFeedbackChanged)
    // Progress of the running import; none when no import runs. Always notifies.
    Q_PROPERTY(std::optional<qf::WorkspaceViewModel::ImportProgress> importProgress READ importProgress NOTIFY importProgressChanged)
    // Result of the last finished import.
    Q_PROPERTY(std::optional<qf::LibraryImportSummary> lastImportSummary READ lastImportSummary WRITE setLastImportSummary NOTIFY lastImportSummaryChanged)
    // Text of the main window's error alert (one button, "OK"); none hides the alert.
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    // The pane selected in the settings window.
    Q_PROPERTY(qf::SettingsSection settingsSection READ settingsSection WRITE setSettingsSection NOTIFY settingsSectionChanged)
    // Sheet and dialog subjects; the views set and clear them.
    Q_PROPERTY(bool showNewShelf READ showNewShelf WRITE setShowNewShelf NOTIFY showNewShelfChanged)
    Q_PROPERTY(std::optional<qf::Book> bookForNewShelf READ bookForNewShelf WRITE setBookForNewShelf NOTIFY bookForNewShelfChanged)
    Q_PROPERTY(std::optional<qf::Shelf> shelfToEdit READ shelfToEdit WRITE setShelfToEdit NOTIFY shelfToEditChanged)
    Q_PROPERTY(std::optional<qf::Shelf> shelfToDelete READ shelfToDelete WRITE setShelfToDelete NOTIFY shelfToDeleteChanged)
    Q_PROPERTY(std::optional<qf::Book> bookToRename READ bookToRename WRITE setBookToRename NOTIFY bookToRenameChanged)
    Q_PROPERTY(std::optional<qf::Book> bookToRemove READ bookToRemove WRITE setBookToRemove NOTIFY bookToRemoveChanged)
    // Always notifies.
    Q_PROPERTY(std::optional<qf::WorkspaceViewModel::BookMaintenanceRequest> bookMaintenanceRequest READ bookMaintenanceRequest WRITE setBookMaintenanceRequest NOTIFY bookMaintenanceRequestChanged)
    // Shown as the "Library Already Exists" confirmation. Always notifies.
    Q_PROPERTY(std::optional<qf::WorkspaceViewModel::ExistingLibraryCollision> existingLibraryCollision READ existingLibraryCollision WRITE setExistingLibraryCollision NOTIFY existingLibraryCollisionChanged)
    // Access to the library root restored at start-up. Always notifies.
    Q_PROPERTY(std::optional<qf::SecurityScopedAccess> scopedRoot READ scopedRoot NOTIFY scopedRootChanged)
    // A local link that arrived while no library was open.
    Q_PROPERTY(std::optional<qf::LocalLink> pendingLocalLink READ pendingLocalLink NOTIFY pendingLocalLinkChanged)
    // Identity of the store in place; a new one with every store that replaces it.
    Q_PROPERTY(qf::Uuid libraryGeneration READ libraryGeneration NOTIFY libraryGenerationChanged)
    // Subject of the duplicate-resolution sheet; set it to none to dismiss. Always notifies.
    Q_PROPERTY(std::optional<qf::DuplicateCandidate> duplicateCandidate READ duplicateCandidate WRITE setDuplicateCandidate NOTIFY duplicateCandidateChanged)
    // The open library's folder is no longer a usable library, as last looked at off the main
    // thread (at the opening, by each refresh, when the watch on the root reports).
    Q_PROPERTY(bool isLibraryRootInvalid READ isLibraryRootInvalid NOTIFY isLibraryRootInvalidChanged)
    // clang-format on

public:
    // Starts restoring the saved library on the next turn of the event loop.
    explicit WorkspaceViewModel(WorkspaceServices services = {}, QObject* parent = nullptr);
    ~WorkspaceViewModel() override;

    // --- Properties ---------------------------------------------------------------------

    const Screen& screen() const { return m_screen; }
    void setScreen(const Screen& screen);
    bool isLibraryLoading() const { return m_isLibraryLoading; }
    bool isOpeningLibrary() const { return m_isOpeningLibrary; }
    const std::optional<LibraryWait>& libraryWait() const { return m_libraryWait; }
    const std::optional<LocalLink::Source>& readerLinkSource() const { return m_readerLinkSource; }
    const StorePtr& store() const { return m_store; }
    const std::optional<DirectLibraryAccess>& access() const { return m_access; }
    ReaderViewModel* reader() const { return m_reader; }
    const std::optional<LibraryID>& libraryID() const { return m_libraryID; }
    const BookList& books() const { return m_books; }
    const std::optional<Book>& readerBookRow() const { return m_readerBookRow; }
    // A book's row as held now: the reader's row for the reader's book, listed or not, else its
    // row in `books`; none when neither holds it. Changes with booksChanged and readerBookRowChanged.
    std::optional<Book> currentRow(const Uuid& bookID) const;
    qint64 libraryBookCount() const { return m_libraryBookCount; }
    const ShelfList& shelves() const { return m_shelves; }
    const ReadingStateMap& readingStates() const { return m_readingStates; }
    const CoverageMap& readingCoverage() const { return m_readingCoverage; }
    const MembershipMap& memberships() const { return m_memberships; }
    const BookmarkMap& bookmarks() const { return m_bookmarks; }
    const AnnotationMap& annotations() const { return m_annotations; }
    const std::optional<Uuid>& activeShelfID() const { return m_activeShelfID; }
    const HomeLibrarySource& homeSource() const { return m_homeSource; }
    void setHomeSource(const HomeLibrarySource& source);
    const QString& homeSearchQuery() const { return m_homeSearchQuery; }
    void setHomeSearchQuery(const QString& query);
    const ScanReport& scanReport() const { return m_scanReport; }
    const std::optional<ManualRescanFeedback>& manualRescanFeedback() const { return m_manualRescanFeedback; }
    const std::optional<ImportProgress>& importProgress() const { return m_importProgress; }
    const std::optional<LibraryImportSummary>& lastImportSummary() const { return m_lastImportSummary; }
    // The import result's views clear it.
    void setLastImportSummary(const std::optional<LibraryImportSummary>& summary);
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString>& message);
    SettingsSection settingsSection() const { return m_settingsSection; }
    void setSettingsSection(SettingsSection section);
    bool showNewShelf() const { return m_showNewShelf; }
    void setShowNewShelf(bool show);
    const std::optional<Book>& bookForNewShelf() const { return m_bookForNewShelf; }
    void setBookForNewShelf(const std::optional<Book>& book);
    const std::optional<Shelf>& shelfToEdit() const { return m_shelfToEdit; }
    void setShelfToEdit(const std::optional<Shelf>& shelf);
    const std::optional<Shelf>& shelfToDelete() const { return m_shelfToDelete; }
    void setShelfToDelete(const std::optional<Shelf>& shelf);
    const std::optional<Book>& bookToRename() const { return m_bookToRename; }
    void setBookToRename(const std::optional<Book>& book);
    const std::optional<Book>& bookToRemove() const { return m_bookToRemove; }
    void setBookToRemove(const std::optional<Book>& book);
    const std::optional<BookMaintenanceRequest>& bookMaintenanceRequest() const { return m_bookMaintenanceRequest; }
    void setBookMaintenanceRequest(const std::optional<BookMaintenanceRequest>& request);
    const std::optional<ExistingLibraryCollision>& existingLibraryCollision() const
    {
        return m_existingLibraryCollision;
    }
    // "Choose Another Location" sets none.
    void setExistingLibraryCollision(const std::optional<ExistingLibraryCollision>& collision);
    const std::optional<SecurityScopedAccess>& scopedRoot() const { return m_scopedRoot; }
    const std::optional<LocalLink>& pendingLocalLink() const { return m_pendingLocalLink; }
    // The link waiting for an opening, no longer waiting here (it goes to another program).
    std::optional<LocalLink> takePendingLocalLink();
    const Uuid& libraryGeneration() const { return m_libraryGeneration; }
    const std::optional<DuplicateCandidate>& duplicateCandidate() const { return m_duplicateCandidate; }
    // The sheet's dismissal sets none; the candidate stays stored and is offered again.
    void setDuplicateCandidate(const std::optional<DuplicateCandidate>& candidate);
    // False while no library is open; else whether the open root no longer validated when it
    // was last looked at. No file call: the answer is kept.
    bool isLibraryRootInvalid() const { return m_access && m_libraryRootInvalid; }

    // The clock the workspace waits on (the reader's quiet periods may share it).
    WorkspaceClock& clock() const { return *m_clock; }

    // --- Workspace state and snapshot ---------------------------------------------------

    // Makes the snapshot the in-memory library: replaces books, shelves, memberships,
    // bookmarks and annotations; merges reading states (the later `updatedAt` wins, a tie
    // keeps the cached one) and coverage (union). Ends the start-up loading state.
    void applySnapshot(const LibrarySnapshot& snapshot);
    // Reads the snapshot of the active shelf (or all books) from `store` and applies it;
    // a failure becomes errorMessage. Dropped when another store has taken its place.
    void reloadSnapshot(const StorePtr& store);
    // Forgets the open library in memory and the work running for it (the home selection,
    // the error, the scan report and the sheet subjects stay).
    void resetLibraryState();

    // --- Library location and opening ---------------------------------------------------

    // The panels: a parent folder for a new library ("Create Library Here"), or an
    // existing "Quirefold" folder ("Open Existing Library").
    void chooseNewLibraryLocation();
    void chooseExistingLibrary();
    // Evaluate a chosen folder and open, create, or report.
    void createLibrary(const QString& parentFolder);
    void openExistingLibrary(const QString& folder);
    // The "Open Existing Library" answer to the collision confirmation.
    void useExistingLibrary();
    // Opens the library at `root` (its store opens off the main thread; isOpeningLibrary
    // meanwhile), optionally remembering the location; `create` skips the check that the
    // folder already is a complete library. Failures become errorMessage and leave the open
    // library as it was. Meanwhile a manual rescan and an import are refused and a local link
    // waits for the outcome.
    void openLibrary(const QString& root, bool remember, bool create);
    // Saves the location as the remembered library root.
    void rememberLibraryLocation(const QString& root);

    // --- Store runner and library operations --------------------------------------------

    // Runs a store write against the open store (dropped when none is open); a failure
    // becomes errorMessage; with reloadAfter, a success reloads the snapshot of the library
    // open at that moment.
    void runStoreOperation(bool reloadAfter, StoreOperation operation);

    // Home screen, all books, no shelf; reloads.
    void showLibrary();
    // Selects a shelf (none = all books) and reloads.
    void selectShelf(const std::optional<Uuid>& shelfID);
    // Opens the reader for an available or password-protected book and offers a stored
    // duplicate candidate.
    void openBook(const Book& book);
    void presentDuplicateCandidate(const Book& book);
    // Whether the book's file can be shown in the file manager.
    bool canShowInFinder(const Book& book) const;
    void showInFinder(const Book& book);
    // Shows a file or folder in the file manager (the library root, its book folder).
    void revealInFileManager(const QString& path);
    // The absolute path of a book's file in the open library; none while no library is open.
    std::optional<QString> filePath(const Book& book) const;

    void toggleShelfMembership(const Book& book, const Shelf& shelf);
    void moveBookFromActiveShelf(const Book& book, const Shelf& target);
    void removeBookFromActiveShelf(const Book& book);
    // Live reorder during a drag on the active shelf: moves the dragged book to the
    // target's place in `books` and stores the shelf's order. Whether anything moved.
    bool moveBook(const Uuid& draggedID, const Uuid& targetID);
    // Creates a shelf; a book waiting in bookForNewShelf is put on it.
    void createShelf(const QString& name, const QString& iconName, const QString& description);
    void updateShelf(const Shelf& shelf, const QString& name, const QString& iconName, const QString& description);
    void deleteShelf(const Shelf& shelf);
    // A blank or absent title clears the display title.
    void setDisplayTitle(const Book& book, const std::optional<QString>& title);
    // Removes the book's record (not its file), also when a duplicate candidate names it.
    void removeBook(const Book& book);
    // The reader's page count after loading; below 1 is ignored.
    void updatePageCount(std::int64_t pageCount, const Uuid& bookID);

    // --- Refresh and rescan -------------------------------------------------------------

    // Rescans the library folder and reloads; `manual` drives the rescan feedback.
    void refresh(bool manual);

    // --- Import -------------------------------------------------------------------------

    // The "Add" panel, then importBooks into the library folder.
    void addBooks();
    // The same for one folder: this desktop's panels cannot offer files and folders at once.
    void addBookFolder();
    // Copies files and folders into `destination` off the main thread, then refreshes.
    void importBooks(const QStringList& paths, const QString& destination);

    // --- The application's end ----------------------------------------------------------

    // What the next start does again stops now: the preparation of covers and metadata, a
    // scan, an import (the file it is copying is removed, the rest stays where it is; an
    // import also stops when the workspace goes). The open stores' writes give up waiting on
    // another program's lock at `waitsEndBy`; calls made to them still run, so the reader's
    // last position is saved.
    void beginQuitting(std::chrono::steady_clock::time_point waitsEndBy);

    // --- Reading data -------------------------------------------------------------------

    // A position report. A NaN or infinite scroll position is dropped from it; such a zoom
    // keeps the zoom in memory. A negative page is refused.
    void saveReadingState(const ReadingState& state);
    void setDisplayMode(ReaderDisplayMode mode, const Book& book);
    void openBookAtPage(const Book& book, std::int64_t page);
    void recordPageCovered(const Uuid& bookID, std::int64_t page, std::int64_t pageCount);
    void toggleBookmark(const Book& book, std::int64_t page);
    void saveBookmark(const Uuid& bookID, std::int64_t page, const QString& note);
    void removeBookmark(const Uuid& bookID, std::int64_t page);
    void addAnnotation(const ReaderAnnotation& annotation);
    void updateAnnotationNote(const ReaderAnnotation& annotation, const QString& note);
    void updateAnnotationStyle(const ReaderAnnotation& annotation, ReaderAnnotationKind kind,
                               ReaderAnnotationColor color);
    void deleteAnnotation(const ReaderAnnotation& annotation);
    void resetProgress(const Book& book);
    void clearBookmarks(const Book& book);
    void clearHighlights(const Book& book);

    // --- Local links --------------------------------------------------------------------

    // The source for links of this book: the reader's source while the book still belongs to it.
    std::optional<LocalLink::Source> linkSource(const Book& book) const;
    bool canCopyLocalLink(const Book& book) const;
    // Ensures a bookmark on the page, then copies a link to it.
    void copyLocalLinkToPage(const Book& book, std::int64_t page);
    void copyLocalLinkToBookmark(const PageBookmark& bookmark, const Book& book);
    void copyLocalLinkToAnnotation(const ReaderAnnotation& annotation, const Book& book);
    void copyLocalLinkToClipboard(const LocalLink& link);
    // Resolves the link now, or keeps it until a library opens.
    void openLocalLink(const LocalLink& link);
    // A link as it arrived from outside: a text that is no local link gives its message.
    void openLocalLink(const QString& url);
    void resolveLocalLink(const LocalLink& link, const StorePtr& store);

    // --- Duplicates ---------------------------------------------------------------------

    // Has the store compare the loaded file's content with the other books.
    void checkContentDuplicate(const Book& book, const QString& filePath);
    // Merges duplicateCandidate: keeps `keeping`, with the title of `titleFrom` and the
    // author of `authorFrom`.
    void resolveDuplicate(const Uuid& keeping, const Uuid& titleFrom, const Uuid& authorFrom);

signals:
    void screenChanged();
    void isLibraryLoadingChanged();
    void isOpeningLibraryChanged();
    void libraryWaitChanged();
    void isLibraryRootInvalidChanged();
    // The claim on the start's library that the window came before has ended: the library
    // opens here (or is refused with why), or `handedOver` to a program that has it and took the
    // start's message, and this program ends.
    void startClaimSettled(bool handedOver, const QString& handedTo);
    // That claim found the library held by a program this one cannot reach: the start ends
    // as it would have before its window, with `problem`.
    void startClaimRefused(const QString& problem);
    void readerLinkSourceChanged();
    void storeChanged();
    void accessChanged();
    void libraryIDChanged();
    void booksChanged();
    // One cached book was replaced where it stands (same id, same place in `books`); the
    // `booksChanged` that follows changes nothing else, so a view may update that book alone.
    void bookReplaced(const qf::Book& book);
    void readerBookRowChanged();
    void libraryBookCountChanged();
    void shelvesChanged();
    void readingStatesChanged();
    void readingCoverageChanged();
    void membershipsChanged();
    void bookmarksChanged();
    void annotationsChanged();
    void activeShelfIDChanged();
    void homeSourceChanged();
    void homeSearchQueryChanged();
    void scanReportChanged();
    void manualRescanFeedbackChanged();
    void importProgressChanged();
    void lastImportSummaryChanged();
    void errorMessageChanged();
    void settingsSectionChanged();
    void showNewShelfChanged();
    void bookForNewShelfChanged();
    void shelfToEditChanged();
    void shelfToDeleteChanged();
    void bookToRenameChanged();
    void bookToRemoveChanged();
    void bookMaintenanceRequestChanged();
    void existingLibraryCollisionChanged();
    void scopedRootChanged();
    void pendingLocalLinkChanged();
    void libraryGenerationChanged();
    void duplicateCandidateChanged();

private:
    struct Refresh;
    struct Preparation;

    // A reveal that nothing could show becomes errorMessage, naming the folder.
    FileRevealer::Failed revealFailed();

    // An opening's store, opened off the main thread right after its lock was taken, and the
    // stored library read as soon as the store had opened.
    struct StoreOpening {
        QFuture<StorePtr> store;
        std::shared_ptr<std::shared_ptr<LibraryLock>> lock;  // let go of at once when the opening fails
        std::shared_ptr<std::optional<QFuture<TakeOnce<LibrarySnapshot>>>> storedLibrary;
    };
    static StoreOpening openStore(const QString& root, std::shared_ptr<LibraryLock> lock);
    // The opening of the library the start took the lock of, begun with the workspace.
    struct StartOpening {
        QString root;
        StoreOpening store;
    };

    void restoreSavedLibrary();
    void restoreLibrary(RememberedLibrary remembered);
    // `verified`: the folder was found a complete library just before (the start's look).
    void openLibraryAt(const QString& root, bool remember, bool create, bool verified);
    // The folder of the latest opening is no library: nothing opens, and none stays open.
    void forgetUnopenableLibrary(std::uint64_t opening);
    // The opening says what it waits for once it has waited a moment; ended by the opening's end.
    void awaitLibrary(std::uint64_t opening, LibraryWait::Kind kind, const QString& root);
    void endLibraryWait();
    static constexpr WorkspaceClock::Duration libraryWaitShownAfter = std::chrono::milliseconds(400);
    // Keeps `root` as the remembered location: the bookmark is made off the main thread.
    // `done(saved)` runs on the main thread unless a later save began.
    void saveRootBookmark(const QString& root, std::function<void(bool)> done);
    // Looks at the open library's root off the main thread and keeps the answer; a root that is
    // no library any more is forgotten.
    void checkLibraryRoot();
    void keepLibraryRootVerdict(const QString& root, const Uuid& generation, bool valid);
    void setLibraryRootInvalid(bool invalid);
    void finishOpening(const QString& root, bool remember, const StorePtr& store,
                       std::optional<QFuture<TakeOnce<LibrarySnapshot>>> storedLibrary = std::nullopt);
    // The opening once its lock was taken, or refused (off the main thread): its store is
    // already opening when the lock was taken.
    void openLockedLibrary(std::uint64_t opening, const QString& root, bool remember, LibraryLock::Taking taking,
                           std::optional<StoreOpening> store);
    // Takes the library's lock off the main thread (claimed with `claim` when given), then opens.
    // `verified`: the folder was found a complete library just before.
    void takeAndOpen(std::uint64_t opening, const QString& root, bool remember, bool create, bool verified,
                     std::function<StartClaim(const QString&)> claim);
    // The end of the start's claim on its library.
    // `again`: one that could not take the lock at all is taken again to say why.
    void settleStartClaim(std::uint64_t opening, const QString& root, bool remember, StartClaim claim, bool again);
    // Says once how the start's claim ended; a restore that claims nothing ends it with none.
    void endStartClaim(const StartClaim& claim);
    // No library of the start's opens (none remembered, or another chosen first).
    void dropStartClaim();
    // An opening that did not begin (its library is open in another program, its folder is no
    // folder): the open library stays.
    void refuseOpening(const QString& message);
    // A chosen folder may be on a share that does not answer: `resolve` runs off the main thread,
    // and `act` on it unless a later opening began meanwhile.
    void resolveChosenFolder(std::function<LibraryLocationSelection()> resolve,
                             std::function<void(WorkspaceViewModel&, const LibraryLocationSelection&)> act);
    // Ends everything running for the store in place before another one (or none) replaces it.
    void retireLibraryWork();
    void openPendingLocalLink();
    void libraryFolderDidChange();
    void libraryRootDidChange();
    // Forgets the open library when its folder was last found no library (moved away, its
    // database deleted); true when it did. Asked before store writes: a deleted database would
    // take them into a file nobody sees again. Otherwise has the root looked at again.
    bool forgetVanishedLibrary();

    // `storedLibrary`: the stored library, read already (the opening's own read).
    // `rootChecked`: the root was found a library just before (the opening's own look); else it
    // is looked at off the main thread first, as a scan of a folder that has gone would find
    // every book missing.
    void startRefresh(bool manual, bool storedFirst,
                      std::optional<QFuture<TakeOnce<LibrarySnapshot>>> storedLibrary = std::nullopt,
                      bool rootChecked = false);
    void performRefresh(std::shared_ptr<Refresh> refresh);
    void refreshStep(std::shared_ptr<Refresh> refresh);
    void applyRefreshSnapshots(std::shared_ptr<Refresh> refresh,
                               std::function<void(const LibrarySnapshot&)> libraryRead, std::function<void()> then);
    void failRefresh(const std::shared_ptr<Refresh>& refresh, const QString& message);
    void finishManualRefresh(std::shared_ptr<Refresh> refresh);
    void handleScanProgress(const ScanReport& report, bool manual, const Uuid& generation);
    void showPendingScanReport();
    // Given the available books only: no other book is prepared.
    void preparePresentation(const StorePtr& store, std::vector<Book> available);
    void prepareNext(std::shared_ptr<Preparation> preparation);
    void replaceCachedBook(const Book& book);
    void scheduleManualRescanFeedbackDismissal(WorkspaceClock::Duration delay, const Uuid& generation);
    void cancelPreparation();
    void cancelDismissal();

    void updateImportProgress(std::int64_t done, std::int64_t total);

    static bool isMeaningfulReadingChange(const ReadingState& cached, const ReadingState& next);
    void writeReadingState(const ReadingState& state);
    void writeCoverage(const ReadingCoverage& coverage);
    void writeBookmarks(const Uuid& bookID, std::vector<PageBookmark> list);
    void writeAnnotations(const Uuid& bookID, std::vector<ReaderAnnotation> list);
    void copyLinkToTarget(const LocalLink::Source& source, const LocalLink::Target& target);

    // Applies a snapshot requested when the reset serial stood at `resetSerialAtRequest` and
    // the edit serial at `editSerialAtRequest`.
    void applySnapshotReadAt(LibrarySnapshot snapshot, std::uint64_t resetSerialAtRequest,
                             std::uint64_t editSerialAtRequest);
    // A book's bookmarks or annotations were changed in memory; their write is queued after.
    void noteBookmarksEdited(const Uuid& bookID);
    void noteAnnotationsEdited(const Uuid& bookID);
    void setLibraryLoading(bool loading);
    void setOpeningLibrary(bool opening);
    void setReaderLinkSource(const std::optional<LocalLink::Source>& source);
    void setStore(StorePtr store);
    void setAccess(std::optional<DirectLibraryAccess> access);
    void setLibraryID(const std::optional<LibraryID>& id);
    void setBooks(BookList books);
    // The reader's row, when `row` is of the reader's book.
    void followReaderBook(const Book& row);
    std::optional<Uuid> readerBookID() const;
    void setLibraryBookCount(qint64 count);
    void setShelves(ShelfList shelves);
    void setActiveShelfID(const std::optional<Uuid>& id);
    void setScanReport(const ScanReport& report);
    void setManualRescanFeedback(const std::optional<ManualRescanFeedback>& feedback);
    void setImportProgress(const std::optional<ImportProgress>& progress);
    void setScopedRoot(std::optional<SecurityScopedAccess> access);
    void setPendingLocalLink(const std::optional<LocalLink>& link);
    void setLibraryGeneration(const Uuid& generation);
    void clearLibraryContents();
    // The error text of a failed store call.
    static QString describe(const std::exception_ptr& error);

    Settings* m_defaults;
    std::unique_ptr<FileChooser> m_fileChooser;
    std::shared_ptr<LibraryRootBookmarks> m_rootBookmarks;  // shared with the looks off the main thread
    std::unique_ptr<Clipboard> m_clipboard;
    std::unique_ptr<FileRevealer> m_fileRevealer;
    std::unique_ptr<WorkspaceClock> m_clock;
    QString m_instanceSocket;
    std::optional<QFuture<TakeOnce<RememberedLibrary>>> m_rememberedLibrary;  // until restored
    std::shared_ptr<LibraryLock> m_startLock;              // the start's, until the opening took its own
    std::function<StartClaim(const QString& root)> m_claimStartLibrary;
    std::optional<QFuture<TakeOnce<StartClaim>>> m_startClaim;  // the start's, until its opening waits for it
    QString m_startRoot;  // the library the start opens, until its opening has begun
    bool m_startClaimEnded = false;

    Screen m_screen;
    bool m_isLibraryLoading = false;
    bool m_isOpeningLibrary = false;
    std::optional<LibraryWait> m_libraryWait;
    std::optional<LibraryWait> m_pendingLibraryWait;  // said once the opening has lasted a moment
    std::shared_ptr<ScheduledCall> m_libraryWaitShown;  // the wait said after a moment
    bool m_libraryRootInvalid = false;
    bool m_rootCheckRunning = false;
    bool m_rootCheckAgain = false;  // asked for while one ran
    std::uint64_t m_bookmarkSaves = 0;  // the latest save of the remembered location
    std::optional<LocalLink::Source> m_readerLinkSource;
    StorePtr m_store;
    std::optional<DirectLibraryAccess> m_access;
    ReaderViewModel* m_reader;  // child
    std::optional<LibraryID> m_libraryID;
    BookList m_books;
    std::optional<Book> m_readerBookRow;
    std::size_t m_lastReplacedPlace = 0;  // where replaceCachedBook last found its book
    qint64 m_libraryBookCount = 0;
    ShelfList m_shelves;
    ReadingStateMap m_readingStates;
    CoverageMap m_readingCoverage;
    MembershipMap m_memberships;
    BookmarkMap m_bookmarks;
    AnnotationMap m_annotations;
    std::optional<Uuid> m_activeShelfID;
    HomeLibrarySource m_homeSource;
    QString m_homeSearchQuery;
    ScanReport m_scanReport;
    // Progress within one phase reaches the screens at most once a frame; the latest report
    // held back meanwhile, and when the last one was shown.
    std::optional<ScanReport> m_heldScanReport;
    std::optional<Uuid> m_heldScanGeneration;
    std::chrono::steady_clock::time_point m_scanReportShownAt;
    bool m_scanReportTimerRunning = false;
    std::optional<ManualRescanFeedback> m_manualRescanFeedback;
    std::optional<ImportProgress> m_importProgress;
    std::optional<LibraryImportSummary> m_lastImportSummary;
    std::optional<QString> m_errorMessage;
    SettingsSection m_settingsSection = SettingsSection::general;
    bool m_showNewShelf = false;
    std::optional<Book> m_bookForNewShelf;
    std::optional<Shelf> m_shelfToEdit;
    std::optional<Shelf> m_shelfToDelete;
    std::optional<Book> m_bookToRename;
    std::optional<Book> m_bookToRemove;
    std::optional<BookMaintenanceRequest> m_bookMaintenanceRequest;
    std::optional<ExistingLibraryCollision> m_existingLibraryCollision;
    std::unique_ptr<DirectoryMonitor> m_monitor;
    // Watches the library root for its database or book folder going away.
    std::unique_ptr<DirectoryMonitor> m_rootMonitor;
    std::optional<SecurityScopedAccess> m_scopedRoot;
    std::optional<LocalLink> m_pendingLocalLink;
    std::shared_ptr<Preparation> m_presentationPreparationTask;
    std::shared_ptr<ScheduledCall> m_manualRescanFeedbackDismissalTask;
    Uuid m_libraryGeneration;
    std::optional<DuplicateCandidate> m_duplicateCandidate;

    // The latest opening requested; an opening that is no longer the latest is dropped.
    std::uint64_t m_openingSerial = 0;
    std::uint64_t m_errorsSet = 0;            // error messages set so far
    std::uint64_t m_errorsBeforeOpening = 0;  // as many when the last opening began
    // The running import, when it still belongs to the library in place.
    std::uint64_t m_importSerial = 0;
    std::optional<std::uint64_t> m_runningImport;
    // Set when the application ends; every import still copying, of any library, stops then.
    std::shared_ptr<std::atomic<bool>> m_quitting = std::make_shared<std::atomic<bool>>(false);
    std::optional<StartOpening> m_startOpening;

    // Resets of reading progress: a serial that grows with each, and the serial of each
    // book's last reset with the reset state's date. Answers requested before a book's
    // reset do not bring its pages or position back.
    std::uint64_t m_resetSerial = 0;
    std::unordered_map<Uuid, std::pair<std::uint64_t, Date>> m_resets;

    // Edits of bookmarks, annotations and page counts, shown before they are written: a serial
    // that grows with each, and the serial of each book's last edit. A snapshot requested before
    // a book's edit keeps what is in memory; the store runs calls in order, so one requested
    // after it reads the edit.
    std::uint64_t m_editSerial = 0;
    std::unordered_map<Uuid, std::uint64_t> m_bookmarkEdits;
    std::unordered_map<Uuid, std::uint64_t> m_annotationEdits;
    std::unordered_map<Uuid, std::pair<std::uint64_t, std::int64_t>> m_pageCountEdits;
    // The last reorder by dragging: its serial and its shelf.
    std::optional<std::pair<std::uint64_t, Uuid>> m_shelfOrderEdit;
};

template <>
struct EnumCases<WorkspaceViewModel::BookMaintenanceKind> {
    static constexpr std::array values{
        std::pair{WorkspaceViewModel::BookMaintenanceKind::resetProgress, "resetProgress"},
        std::pair{WorkspaceViewModel::BookMaintenanceKind::clearBookmarks, "clearBookmarks"},
        std::pair{WorkspaceViewModel::BookMaintenanceKind::clearHighlights, "clearHighlights"},
    };
};

}  // namespace qf

Q_DECLARE_METATYPE(qf::WorkspaceViewModel::Screen)
