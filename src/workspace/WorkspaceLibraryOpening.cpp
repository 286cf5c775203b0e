// Opening and locking a library: its lock taken off the main thread or handed over by the start, refusals, its end.

#include "workspace/WorkspaceViewModel.h"

#include "platform/core/LibraryLock.h"
#include "store/DirectoryMonitor.h"
#include "store/LibraryFilesystem.h"
#include "store/LibraryStore.h"
#include "store/StoreError.h"
#include "workspace/LibraryLocationSelection.h"
#include "workspace/StoreContinuation.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace qf {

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

}  // namespace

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

std::optional<QString> WorkspaceViewModel::openablePath(const QString& root)
{
    const LibraryLocationSelection selection =
        LibraryLocationSelection::resolveOpen(QDir::cleanPath(QDir(root).absolutePath()));
    if (selection.kind() != LibraryLocationSelection::Kind::open)
        return std::nullopt;
    return selection.path();
}

void WorkspaceViewModel::openLibrary(const QString& root, bool remember, bool create)
{
    // Nothing of the open library is touched until the new one has opened: a refused opening
    // (a newer version, a damaged or unwritable database) leaves it working as it was.
    const std::uint64_t opening = ++m_openingSerial;  // an earlier opening still under way is dropped
    m_errorsBeforeOpening = m_errorsSet;
    QString path = QDir::cleanPath(QDir(root).absolutePath());
    if (!create) {
        const std::optional<QString> library = openablePath(root);
        if (!library) {
            releaseOffMainThread(std::exchange(m_startLock, {}));
            setOpeningLibrary(false);
            resetLibraryState();
            return;
        }
        path = *library;
    }

    // One program at a time has a library, whatever its session: its lock is taken before
    // anything of it is touched (a new library's folder is made for it), and goes once the
    // store has closed. A library held elsewhere is not opened; the open one stays. The lock's
    // file calls block on a slow or network folder: they run off the main thread.
    setOpeningLibrary(true);
    // The start's opening, when this is its library and its lock is still the start's.
    if (std::optional<StartOpening> started = std::exchange(m_startOpening, std::nullopt);
        started && started->root == path && m_startLock && !create) {
        LibraryLock::Taking taking{m_startLock, {}};
        return openLockedLibrary(opening, path, remember, std::move(taking), std::move(started->store));
    }
    QPointer<WorkspaceViewModel> self(this);
    // The store opens as soon as the lock is taken, and reads the stored library as soon as it
    // has opened: at a start the main thread is busy with the window meanwhile, and each step
    // waiting for a turn of its loop would keep the library from the screen that much longer.
    runInBackground(BackgroundWork::blocking,
                    [self, opening, path, remember, create, socket = m_instanceSocket, quitting = m_quitting] {
        LibraryLock::Taking taking = takeLibraryLock(path, create, socket);
        std::optional<StoreOpening> store;
        if (taking.lock && !quitting->load())
            store = openStore(path, taking.lock);
        postToMain(self, [opening, path, remember, taking = std::move(taking),
                          store = std::move(store)](WorkspaceViewModel& workspace) mutable {
            workspace.openLockedLibrary(opening, path, remember, std::move(taking), std::move(store));
        });
    });
}

WorkspaceViewModel::StoreOpening WorkspaceViewModel::openStore(const QString& root, std::shared_ptr<LibraryLock> lock)
{
    // Folders, the backup copy and the migrations take their time: off the main thread.
    // Wrapped where it opened, so that every holder shares the one release off the main
    // thread, also when this opening is dropped.
    StoreOpening opening;
    opening.lock = std::make_shared<std::shared_ptr<LibraryLock>>(std::move(lock));
    opening.storedLibrary = std::make_shared<std::optional<QFuture<LibrarySnapshot>>>();
    // Nothing can write to the store before the opening hands it over, so this read is what a
    // read asked for then would give.
    opening.store = LibraryStore::open(DirectLibraryAccess(root), [heldLock = opening.lock,
                                                                   storedLibrary = opening.storedLibrary](
                                                                      std::shared_ptr<LibraryStore> store) {
        StorePtr opened = closedOffMainThread(std::move(store), std::exchange(*heldLock, {}));
        *storedLibrary = opened->snapshot(std::nullopt);
        return opened;
    });
    return opening;
}

void WorkspaceViewModel::openLockedLibrary(std::uint64_t opening, const QString& path, bool remember,
                                           LibraryLock::Taking taking, std::optional<StoreOpening> store)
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
    if (!store)  // not begun off the main thread
        store = openStore(path, std::move(taking.lock));
    taking.lock.reset();  // the opening holds it

    // A failed opening lets go of the lock before it is reported, not whenever the opening's
    // thread drops its continuation.
    whenFinished(store->store, this,
                 [this, path, remember, opening, heldLock = store->lock,
                  storedLibrary = store->storedLibrary](StoreOutcome<StorePtr> outcome) {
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
        finishOpening(path, remember, store, std::exchange(*storedLibrary, std::nullopt));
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

void WorkspaceViewModel::finishOpening(const QString& root, bool remember, const StorePtr& store,
                                       std::optional<QFuture<LibrarySnapshot>> storedLibrary)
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

    startRefresh(false, true, std::move(storedLibrary));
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

}  // namespace qf
