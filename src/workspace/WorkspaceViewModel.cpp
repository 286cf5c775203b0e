#include "workspace/WorkspaceViewModel.h"

#include "platform/core/Settings.h"
#include "store/DirectoryMonitor.h"
#include "store/LibraryStore.h"
#include "workspace/ChangeRule.h"
#include "workspace/LibraryLocationSelection.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace qf {

QString WorkspaceViewModel::BookMaintenanceRequest::id() const
{
    return book.id.toString() + QLatin1Char('-') + rawValue(kind);
}

WorkspaceViewModel::WorkspaceViewModel(WorkspaceServices services, QObject* parent)
    : QObject(parent),
      m_defaults(services.defaults ? services.defaults : &Settings::standard()),
      m_fileChooser(services.fileChooser ? std::move(services.fileChooser) : std::make_unique<DialogFileChooser>()),
      m_rootBookmarks(services.rootBookmarks ? std::move(services.rootBookmarks)
                                             : std::make_unique<SettingsLibraryRootBookmarks>(*m_defaults)),
      m_clipboard(services.clipboard ? std::move(services.clipboard) : std::make_unique<SystemClipboard>()),
      m_fileRevealer(services.fileRevealer ? std::move(services.fileRevealer) : std::make_unique<DesktopFileRevealer>()),
      m_clock(services.clock ? std::move(services.clock) : std::make_unique<SystemClock>()),
      m_reader(new ReaderViewModel(this)),
      m_monitor(std::make_unique<DirectoryMonitor>(services.folderQuietPeriod)),
      m_libraryGeneration(Uuid::random())
{
}

WorkspaceViewModel::~WorkspaceViewModel() = default;

bool WorkspaceViewModel::isLibraryRootInvalid() const
{
    return false;
}

#define QF_SETTER(Type, name, Name)                                                 \
    void WorkspaceViewModel::set##Name(Type value)                                  \
    {                                                                               \
        assignIfChanged(m_##name, value, [this] { emit name##Changed(); });         \
    }
#define QF_SETTER_ALWAYS(Type, name, Name)                                          \
    void WorkspaceViewModel::set##Name(Type value)                                  \
    {                                                                               \
        assignAlways(m_##name, value, [this] { emit name##Changed(); });            \
    }

QF_SETTER_ALWAYS(const Screen&, screen, Screen)
QF_SETTER(const HomeLibrarySource&, homeSource, HomeSource)
QF_SETTER(const QString&, homeSearchQuery, HomeSearchQuery)
QF_SETTER(const std::optional<QString>&, errorMessage, ErrorMessage)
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

void WorkspaceViewModel::applySnapshot(const LibrarySnapshot& snapshot)
{
}

void WorkspaceViewModel::reloadSnapshot(const StorePtr& store)
{
}

void WorkspaceViewModel::resetLibraryState()
{
}

void WorkspaceViewModel::chooseNewLibraryLocation()
{
}

void WorkspaceViewModel::chooseExistingLibrary()
{
}

void WorkspaceViewModel::createLibrary(const QString& parentFolder)
{
}

void WorkspaceViewModel::openExistingLibrary(const QString& folder)
{
}

void WorkspaceViewModel::useExistingLibrary()
{
}

void WorkspaceViewModel::openLibrary(const QString& root, bool remember, bool create)
{
}

void WorkspaceViewModel::rememberLibraryLocation(const QString& root)
{
}

void WorkspaceViewModel::runStoreOperation(bool reloadAfter, StoreOperation operation)
{
}

void WorkspaceViewModel::showLibrary()
{
}

void WorkspaceViewModel::selectShelf(const std::optional<Uuid>& shelfID)
{
}

void WorkspaceViewModel::openBook(const Book& book)
{
}

void WorkspaceViewModel::presentDuplicateCandidate(const Book& book)
{
}

bool WorkspaceViewModel::canShowInFinder(const Book& book) const
{
    return {};
}

void WorkspaceViewModel::showInFinder(const Book& book)
{
}

std::optional<QString> WorkspaceViewModel::filePath(const Book& book) const
{
    return {};
}

void WorkspaceViewModel::toggleShelfMembership(const Book& book, const Shelf& shelf)
{
}

void WorkspaceViewModel::moveBookFromActiveShelf(const Book& book, const Shelf& target)
{
}

void WorkspaceViewModel::removeBookFromActiveShelf(const Book& book)
{
}

bool WorkspaceViewModel::moveBook(const Uuid& draggedID, const Uuid& targetID)
{
    return {};
}

void WorkspaceViewModel::createShelf(const QString& name, const QString& iconName, const QString& description)
{
}

void WorkspaceViewModel::updateShelf(const Shelf& shelf, const QString& name, const QString& iconName, const QString& description)
{
}

void WorkspaceViewModel::deleteShelf(const Shelf& shelf)
{
}

void WorkspaceViewModel::setDisplayTitle(const Book& book, const std::optional<QString>& title)
{
}

void WorkspaceViewModel::removeBook(const Book& book)
{
}

void WorkspaceViewModel::updatePageCount(std::int64_t pageCount, const Uuid& bookID)
{
}

void WorkspaceViewModel::refresh(bool manual)
{
}

void WorkspaceViewModel::addBooks()
{
}

void WorkspaceViewModel::importBooks(const QStringList& paths, const QString& destination)
{
}

void WorkspaceViewModel::saveReadingState(const ReadingState& state)
{
}

void WorkspaceViewModel::setDisplayMode(ReaderDisplayMode mode, const Book& book)
{
}

void WorkspaceViewModel::openBookAtPage(const Book& book, std::int64_t page)
{
}

void WorkspaceViewModel::recordPageCovered(const Uuid& bookID, std::int64_t page, std::int64_t pageCount)
{
}

void WorkspaceViewModel::toggleBookmark(const Book& book, std::int64_t page)
{
}

void WorkspaceViewModel::saveBookmark(const Uuid& bookID, std::int64_t page, const QString& note)
{
}

void WorkspaceViewModel::removeBookmark(const Uuid& bookID, std::int64_t page)
{
}

void WorkspaceViewModel::addAnnotation(const ReaderAnnotation& annotation)
{
}

void WorkspaceViewModel::updateAnnotationNote(const ReaderAnnotation& annotation, const QString& note)
{
}

void WorkspaceViewModel::updateAnnotationStyle(const ReaderAnnotation& annotation, ReaderAnnotationKind kind,
                               ReaderAnnotationColor color)
{
}

void WorkspaceViewModel::deleteAnnotation(const ReaderAnnotation& annotation)
{
}

void WorkspaceViewModel::resetProgress(const Book& book)
{
}

void WorkspaceViewModel::clearBookmarks(const Book& book)
{
}

void WorkspaceViewModel::clearHighlights(const Book& book)
{
}

std::optional<LocalLink::Source> WorkspaceViewModel::linkSource(const Book& book) const
{
    return {};
}

bool WorkspaceViewModel::canCopyLocalLink(const Book& book) const
{
    return {};
}

void WorkspaceViewModel::copyLocalLinkToPage(const Book& book, std::int64_t page)
{
}

void WorkspaceViewModel::copyLocalLinkToBookmark(const PageBookmark& bookmark, const Book& book)
{
}

void WorkspaceViewModel::copyLocalLinkToAnnotation(const ReaderAnnotation& annotation, const Book& book)
{
}

void WorkspaceViewModel::copyLocalLinkToClipboard(const LocalLink& link)
{
}

void WorkspaceViewModel::openLocalLink(const LocalLink& link)
{
}

void WorkspaceViewModel::resolveLocalLink(const LocalLink& link, const StorePtr& store)
{
}

void WorkspaceViewModel::checkContentDuplicate(const Book& book, const QString& filePath)
{
}

void WorkspaceViewModel::resolveDuplicate(const Uuid& keeping, const Uuid& titleFrom, const Uuid& authorFrom)
{
}
}  // namespace qf
