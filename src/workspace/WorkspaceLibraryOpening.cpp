// Opening and locking a library: its lock taken off the main thread or handed over by the start, refusals, its end.

#include "workspace/WorkspaceViewModel.h"

#include "platform/core/LibraryLock.h"
#include "store/DirectoryMonitor.h"
#include "store/LibraryFilesystem.h"
#include "store/LibraryStore.h"
#include "store/StoreError.h"
#include "workspace/ChangeRule.h"
#include "workspace/LibraryLocationSelection.h"
#include "workspace/StoreContinuation.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace qf {

namespace {

// The lock of the library at `path` for this process (reachable at `socket`), the folder of a
// new library made first; or why not. No library opens without its lock: a folder that cannot
// be made, or something else at its place, is refused with what the user can do about it.
// `claim`: how the start's library is claimed, where a program of another session may hold it.
StartClaim takeLibraryLock(const QString& path, bool create, const QString& socket,
                           const std::function<StartClaim(const QString&)>& claim)
{
    const auto refused = [](const QString& message) {
        return StartClaim::of({nullptr, {LibraryLock::Refusal::Kind::unusable, std::nullopt, message}});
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
    if (claim)
        return claim(path);
    return StartClaim::of(LibraryLock::take(path, LibraryLock::Holder::thisProcess(socket)));
}

}  // namespace

// --- Library location and opening -------------------------------------------------------------

RememberedLibrary RememberedLibrary::resolve(const LibraryRootBookmarks& bookmarks,
                                             const std::optional<QByteArray>& kept)
{
    RememberedLibrary remembered;
    if (kept)
        remembered.bookmark = bookmarks.resolve(*kept);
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

QFuture<TakeOnce<RememberedLibrary>> RememberedLibrary::lookUp(const std::shared_ptr<LibraryRootBookmarks>& bookmarks)
{
    auto promise = std::make_shared<QPromise<TakeOnce<RememberedLibrary>>>();
    QFuture<TakeOnce<RememberedLibrary>> future = promise->future();
    promise->start();
    runInBackground(BackgroundWork::blocking,
                    [promise, bookmarks, kept = bookmarks->kept(QString::fromLatin1(LibraryRootBookmarks::rootName))] {
        promise->addResult(TakeOnce(resolve(*bookmarks, kept)));
        promise->finish();
    });
    return future;
}

void WorkspaceViewModel::restoreSavedLibrary()
{
    // As the start found it, where it looked for another program holding it; its folder may not
    // have answered yet.
    if (m_openingSerial != 0) {
        // A library chosen before the restore began opens instead; the start's lock goes.
        if (m_rememberedLibrary)
            whenFinished(*std::exchange(m_rememberedLibrary, std::nullopt), this,
                         [](StoreOutcome<RememberedLibrary> outcome) {
                if (outcome.succeeded())
                    releaseOffMainThread(outcome.take().lock);
            });
        dropStartClaim();
        return;
    }
    const QFuture<TakeOnce<RememberedLibrary>> lookUp = m_rememberedLibrary
                                                            ? *std::exchange(m_rememberedLibrary, std::nullopt)
                                                            : RememberedLibrary::lookUp(m_rootBookmarks);
    const std::uint64_t opening = ++m_openingSerial;
    setOpeningLibrary(true);
    awaitLibrary(opening, LibraryWait::Kind::folder, QString());
    whenFinished(lookUp, this, [this, opening](StoreOutcome<RememberedLibrary> outcome) {
        RememberedLibrary remembered = outcome.succeeded() ? outcome.take() : RememberedLibrary{};
        if (opening != m_openingSerial) {
            // A library chosen meanwhile opens instead.
            releaseOffMainThread(std::move(remembered.lock));
            dropStartClaim();
            return;
        }
        restoreLibrary(std::move(remembered));
    });
}

void WorkspaceViewModel::restoreLibrary(RememberedLibrary remembered)
{
    if (!remembered.bookmark) {
        setOpeningLibrary(false);
        setLibraryLoading(false);
        dropStartClaim();
        return;
    }
    // The new access starts before the old one stops.
    SecurityScopedAccess access(remembered.bookmark->url);
    if (m_scopedRoot)
        m_scopedRoot->stop();
    setScopedRoot(access);
    if (remembered.bookmark->isStale)
        saveRootBookmark(remembered.bookmark->url.toLocalFile(), [](bool) {});
    if (remembered.root.isEmpty()) {
        // No longer a library: nothing opens.
        ++m_openingSerial;
        setOpeningLibrary(false);
        resetLibraryState();
        dropStartClaim();
        return;
    }
    m_startLock = std::move(remembered.lock);
    m_startRoot = remembered.root;
    openLibraryAt(remembered.root, false, false, true);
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

void WorkspaceViewModel::resolveChosenFolder(
    std::function<LibraryLocationSelection()> resolve,
    std::function<void(WorkspaceViewModel&, const LibraryLocationSelection&)> act)
{
    const std::uint64_t opening = ++m_openingSerial;
    setOpeningLibrary(true);
    QPointer<WorkspaceViewModel> self(this);
    runInBackground(BackgroundWork::blocking, [self, opening, resolve = std::move(resolve), act = std::move(act)] {
        LibraryLocationSelection selection = resolve();
        postToMain(self, [opening, selection = std::move(selection), act](WorkspaceViewModel& workspace) {
            if (opening == workspace.m_openingSerial)
                act(workspace, selection);
        });
    });
}

void WorkspaceViewModel::createLibrary(const QString& parentFolder)
{
    // The opening begins with the choice; a later one replaces it.
    resolveChosenFolder([parentFolder] { return LibraryLocationSelection::resolveCreate(parentFolder); },
                        [](WorkspaceViewModel& workspace, const LibraryLocationSelection& selection) {
        switch (selection.kind()) {
        case LibraryLocationSelection::Kind::create:
            return workspace.openLibraryAt(selection.path(), true, true, false);
        case LibraryLocationSelection::Kind::existingLibrary:
            workspace.setOpeningLibrary(false);
            workspace.setLibraryLoading(false);
            return workspace.setExistingLibraryCollision(ExistingLibraryCollision{selection.path()});
        case LibraryLocationSelection::Kind::open:
            return workspace.openLibraryAt(selection.path(), true, false, true);
        case LibraryLocationSelection::Kind::invalid:
            return workspace.refuseOpening(selection.message());
        }
    });
}

void WorkspaceViewModel::openExistingLibrary(const QString& folder)
{
    resolveChosenFolder([folder] { return LibraryLocationSelection::resolveOpen(folder); },
                        [](WorkspaceViewModel& workspace, const LibraryLocationSelection& selection) {
        if (selection.kind() == LibraryLocationSelection::Kind::open)
            return workspace.openLibraryAt(selection.path(), true, false, true);
        workspace.refuseOpening(selection.message());
    });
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
    openLibraryAt(root, remember, create, false);
}

void WorkspaceViewModel::openLibraryAt(const QString& root, bool remember, bool create, bool verified)
{
    // Nothing of the open library is touched until the new one has opened: a refused opening
    // (a newer version, a damaged or unwritable database) leaves it working as it was.
    const std::uint64_t opening = ++m_openingSerial;  // an earlier opening still under way is dropped
    m_errorsBeforeOpening = m_errorsSet;
    // The start's library is claimed as the start does: handed to a program that has it.
    const bool startLibrary = std::exchange(m_startRoot, QString()) == root && !root.isEmpty() && !create;
    std::optional<QFuture<TakeOnce<StartClaim>>> startClaim =
        startLibrary ? std::exchange(m_startClaim, std::nullopt) : std::nullopt;
    const QString path = QDir::cleanPath(QDir(root).absolutePath());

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
    if (startClaim) {
        // Begun by the start before its window, on a folder that was found a library then.
        awaitLibrary(opening, LibraryWait::Kind::lock, path);
        whenFinished(std::move(*startClaim), this,
                     [this, opening, path, remember](StoreOutcome<StartClaim> outcome) {
            settleStartClaim(opening, path, remember, outcome.take(), true);
        });
        return;
    }
    takeAndOpen(opening, path, remember, create, verified, startLibrary ? m_claimStartLibrary : nullptr);
}

void WorkspaceViewModel::settleStartClaim(std::uint64_t opening, const QString& path, bool remember, StartClaim claim,
                                          bool again)
{
    if (m_quitting->load())
        return;
    if (claim.handedOver || !claim.startProblem.isEmpty())
        return endStartClaim(claim);
    // The start could not have it at all: taken again, as the start's, to say why.
    if (again && opening == m_openingSerial && !claim.taking.lock
        && claim.taking.refusal.kind == LibraryLock::Refusal::Kind::unusable)
        return takeAndOpen(opening, path, remember, false, true, m_claimStartLibrary);
    endStartClaim({});
    // The start took the lock on a thread of its own, which opened no store: its opening begins
    // here (off the main thread all the same), unless another opening replaced this one.
    std::optional<StoreOpening> store;
    if (claim.taking.lock && opening == m_openingSerial)
        store = openStore(path, claim.taking.lock);
    openLockedLibrary(opening, path, remember, std::move(claim.taking), std::move(store));
}

void WorkspaceViewModel::dropStartClaim()
{
    // The start's claim, if any, still says how it ended; a lock it took goes.
    if (std::optional<QFuture<TakeOnce<StartClaim>>> claim = std::exchange(m_startClaim, std::nullopt))
        return whenFinished(std::move(*claim), this, [this](StoreOutcome<StartClaim> outcome) {
            StartClaim claimed = outcome.take();
            releaseOffMainThread(std::move(claimed.taking.lock));
            endStartClaim(claimed.handedOver || !claimed.startProblem.isEmpty() ? claimed : StartClaim{});
        });
    endStartClaim({});
}

void WorkspaceViewModel::endStartClaim(const StartClaim& claim)
{
    if (std::exchange(m_startClaimEnded, true))
        return;
    if (claim.handedOver)
        emit startClaimSettled(true, claim.handedTo);
    else if (!claim.startProblem.isEmpty())
        emit startClaimRefused(claim.startProblem);
    else
        emit startClaimSettled(false, {});
}

void WorkspaceViewModel::takeAndOpen(std::uint64_t opening, const QString& path, bool remember, bool create,
                                     bool verified, std::function<StartClaim(const QString&)> claim)
{
    QPointer<WorkspaceViewModel> self(this);
    // The folder is looked at, its lock taken and its store opened off the main thread: a
    // network folder may answer slowly or not at all. The store opens as soon as the lock is
    // taken, and reads the stored library as soon as it has opened: at a start the main thread is
    // busy with the window meanwhile, and each step waiting for a turn of its loop would keep the
    // library from the screen that much longer.
    awaitLibrary(opening, LibraryWait::Kind::folder, path);
    runInBackground(BackgroundWork::blocking, [self, opening, path, remember, create, verified,
                                               socket = m_instanceSocket, quitting = m_quitting,
                                               claim = std::move(claim)] {
        if (!create && !verified
            && LibraryLocationSelection::resolveOpen(path).kind() != LibraryLocationSelection::Kind::open) {
            postToMain(self, [opening](WorkspaceViewModel& workspace) { workspace.forgetUnopenableLibrary(opening); });
            return;
        }
        postToMain(self, [opening, path](WorkspaceViewModel& workspace) {
            workspace.awaitLibrary(opening, LibraryWait::Kind::lock, path);
        });
        const bool claiming = bool(claim);
        StartClaim claimed = takeLibraryLock(path, create, socket, claim);
        std::optional<StoreOpening> store;
        if (claimed.taking.lock && !quitting->load())
            store = openStore(path, claimed.taking.lock);
        postToMain(self, [opening, path, remember, claiming, claimed = std::move(claimed),
                          store = std::move(store)](WorkspaceViewModel& workspace) mutable {
            if (claiming && (claimed.handedOver || !claimed.startProblem.isEmpty()))
                return workspace.settleStartClaim(opening, path, remember, std::move(claimed), false);
            if (claiming && !workspace.m_quitting->load())
                workspace.endStartClaim({});
            workspace.openLockedLibrary(opening, path, remember, std::move(claimed.taking), std::move(store));
        });
    });
}

void WorkspaceViewModel::forgetUnopenableLibrary(std::uint64_t opening)
{
    if (opening != m_openingSerial)
        return;
    releaseOffMainThread(std::exchange(m_startLock, {}));
    setOpeningLibrary(false);
    resetLibraryState();
}

void WorkspaceViewModel::awaitLibrary(std::uint64_t opening, LibraryWait::Kind kind, const QString& root)
{
    if (opening != m_openingSerial)
        return;
    m_pendingLibraryWait = LibraryWait{kind, root};
    if (m_libraryWait) {
        assignIfChanged(m_libraryWait, m_pendingLibraryWait, [this] { emit libraryWaitChanged(); });
        return;
    }
    // Said only once the opening has lasted a moment: a folder that answers at once would only
    // make it flash on the screen.
    if (!m_libraryWaitShown)
        m_libraryWaitShown = m_clock->schedule(libraryWaitShownAfter, this, [this] {
            m_libraryWaitShown.reset();
            assignIfChanged(m_libraryWait, m_pendingLibraryWait, [this] { emit libraryWaitChanged(); });
        });
}

void WorkspaceViewModel::endLibraryWait()
{
    if (m_libraryWaitShown) {
        m_libraryWaitShown->cancel();
        m_libraryWaitShown.reset();
    }
    m_pendingLibraryWait.reset();
    assignIfChanged(m_libraryWait, std::optional<LibraryWait>(), [this] { emit libraryWaitChanged(); });
}

WorkspaceViewModel::StoreOpening WorkspaceViewModel::openStore(const QString& root, std::shared_ptr<LibraryLock> lock)
{
    // Folders, the backup copy and the migrations take their time: off the main thread.
    // Wrapped where it opened, so that every holder shares the one release off the main
    // thread, also when this opening is dropped.
    StoreOpening opening;
    opening.lock = std::make_shared<std::shared_ptr<LibraryLock>>(std::move(lock));
    opening.storedLibrary = std::make_shared<std::optional<QFuture<TakeOnce<LibrarySnapshot>>>>();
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
    // A store begins opening wherever its lock is taken; none began when the lock was refused.
    if (!store)
        return refuseOpening(taking.refusal.message);
    taking.lock.reset();  // the opening holds it
    awaitLibrary(opening, LibraryWait::Kind::folder, path);  // its store opens there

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
                                       std::optional<QFuture<TakeOnce<LibrarySnapshot>>> storedLibrary)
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

    // Its folder was found a library just now, by the opening's own look.
    startRefresh(false, true, std::move(storedLibrary), true);
    openPendingLocalLink();
}

std::optional<LocalLink> WorkspaceViewModel::takePendingLocalLink()
{
    const std::optional<LocalLink> link = m_pendingLocalLink;
    setPendingLocalLink(std::nullopt);
    return link;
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
    saveRootBookmark(root, [this](bool saved) {
        if (!saved) {
            setErrorMessage(QStringLiteral("Quirefold could not remember this library location."));
            return;
        }
        if (m_scopedRoot) {
            m_scopedRoot->stop();
            setScopedRoot(std::nullopt);
        }
    });
}

void WorkspaceViewModel::saveRootBookmark(const QString& root, std::function<void(bool)> done)
{
    // Making the bookmark looks at the folder; keeping it writes the defaults, here.
    const std::uint64_t save = ++m_bookmarkSaves;
    QPointer<WorkspaceViewModel> self(this);
    runInBackground(BackgroundWork::blocking, [self, save, root, bookmarks = m_rootBookmarks, done = std::move(done)] {
        std::optional<QByteArray> data = bookmarks->make(root);
        postToMain(self, [save, data = std::move(data), done](WorkspaceViewModel& workspace) {
            if (save != workspace.m_bookmarkSaves)
                return;  // a later location is remembered instead
            if (data)
                workspace.m_rootBookmarks->keep(QString::fromLatin1(LibraryRootBookmarks::rootName), *data);
            done(data.has_value());
        });
    });
}

void WorkspaceViewModel::libraryFolderDidChange()
{
    refresh(false);
}

void WorkspaceViewModel::libraryRootDidChange()
{
    checkLibraryRoot();
}

void WorkspaceViewModel::checkLibraryRoot()
{
    if (!m_access)
        return;
    // One look at a time: on a folder that does not answer, looks would pile up.
    if (m_rootCheckRunning) {
        m_rootCheckAgain = true;
        return;
    }
    m_rootCheckRunning = true;
    QPointer<WorkspaceViewModel> self(this);
    runInBackground(BackgroundWork::blocking,
                    [self, root = m_access->rootURL(), generation = m_libraryGeneration] {
        const bool valid =
            LibraryLocationSelection::resolveOpen(root).kind() == LibraryLocationSelection::Kind::open;
        postToMain(self, [root, generation, valid](WorkspaceViewModel& workspace) {
            workspace.keepLibraryRootVerdict(root, generation, valid);
        });
    });
}

void WorkspaceViewModel::keepLibraryRootVerdict(const QString& root, const Uuid& generation, bool valid)
{
    m_rootCheckRunning = false;
    // A look at a library no longer open says nothing of the open one.
    if (m_access && m_access->rootURL() == root && generation == m_libraryGeneration) {
        setLibraryRootInvalid(!valid);
        if (!valid) {
            m_rootCheckAgain = false;
            resetLibraryState();
            return;
        }
    }
    if (std::exchange(m_rootCheckAgain, false))
        checkLibraryRoot();
}

bool WorkspaceViewModel::forgetVanishedLibrary()
{
    if (isLibraryRootInvalid()) {
        resetLibraryState();
        return true;
    }
    // A folder moved with the one that holds it is seen by no watch: looked at again, off the
    // main thread, whenever something is written.
    checkLibraryRoot();
    return false;
}

}  // namespace qf
