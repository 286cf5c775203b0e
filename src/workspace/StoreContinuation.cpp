// The ends of store calls on the main thread, and the open stores closed at the application's end.

#include "workspace/StoreContinuation.h"

#include "model/LocalLink.h"
#include "store/LibraryStore.h"
#include "store/StoreError.h"
#include "store/UtilityWork.h"

#include <QCoreApplication>

#include <chrono>
#include <exception>
#include <memory>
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
    closeOpenStores(ApplicationEnd::deadlineOr(LibraryStore::closeTimeLimit));
    std::lock_guard lock(openStores().mutex);
    openStores().applicationEnded = true;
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
                LibraryStore::release(std::move(last), std::move(held),
                                      ApplicationEnd::deadlineOr(LibraryStore::closeTimeLimit));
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
    // open stores once its thread has. One that does not end by the deadline (a folder that
    // stopped answering) is left to end by itself: a store it makes closes where it goes.
    LibraryStore::stopOpenings();
    LibraryStore::waitForOpenings(deadline);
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

}  // namespace qf
