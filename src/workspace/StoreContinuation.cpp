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
#include <optional>
#include <utility>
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

// What a store's last holder, or its close at the application's end, lets go of once the store
// has closed (the library's lock): whichever comes first takes it.
using HeldUntilClosed = TakeOnce<std::shared_ptr<const void>>;

struct OpenStore {
    std::weak_ptr<LibraryStore> store;
    HeldUntilClosed held;
};

// The stores shared by closedOffMainThread, while any holder keeps them.
struct OpenStores {
    std::mutex mutex;
    std::vector<OpenStore> stores;
    bool postRoutineAdded = false;
    bool applicationEnded = false;
};

OpenStores& openStores()
{
    static auto* stores = new OpenStores;  // used until the process ends
    return *stores;
}

struct StillOpen {
    std::shared_ptr<LibraryStore> store;
    HeldUntilClosed held;
};

std::vector<StillOpen> stillOpenStores()
{
    OpenStores& registry = openStores();
    std::vector<StillOpen> open;
    std::lock_guard lock(registry.mutex);
    for (const OpenStore& each : registry.stores)
        if (std::shared_ptr<LibraryStore> store = each.store.lock())
            open.push_back({std::move(store), each.held});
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
    HeldUntilClosed held(std::move(heldUntilClosed));
    std::shared_ptr<LibraryStore> shared(raw, [keep = std::move(store), held](LibraryStore*) mutable {
        // A closed store (all of them once the application has ended) has no thread left to
        // wait for: it goes where it is, and no pool thread starts while the process is torn down.
        if (!keep->isClosed()) {
            runInBackground(BackgroundWork::releasing, [last = std::move(keep),
                                                        held = held.takeIfThere().value_or(nullptr)]() mutable {
                LibraryStore::release(std::move(last), std::move(held),
                                      ApplicationEnd::deadlineOr(LibraryStore::closeTimeLimit));
            });
        } else {
            keep.reset();
            held.takeIfThere().reset();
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
    std::erase_if(registry.stores, [](const OpenStore& each) { return each.store.expired(); });
    registry.stores.push_back({shared, std::move(held)});
    if (!registry.postRoutineAdded && QCoreApplication::instance()) {
        registry.postRoutineAdded = true;
        qAddPostRoutine(closeStoresAtApplicationEnd);
    }
    return shared;
}

void beginClosingOpenStores(std::chrono::steady_clock::time_point waitsEndBy)
{
    LibraryStore::stopOpenings();
    for (const StillOpen& open : stillOpenStores())
        open.store->beginClosing(waitsEndBy);
}

void closeOpenStores(std::chrono::steady_clock::time_point deadline)
{
    // Openings under way stop and remove what they wrote; one that ended first is among the
    // open stores once its thread has. One that does not end by the deadline (a folder that
    // stopped answering) is left to end by itself: a store it makes closes where it goes.
    LibraryStore::stopOpenings();
    LibraryStore::waitForOpenings(deadline);
    std::vector<StillOpen> open = stillOpenStores();
    // All stop at once; then each is waited for, within the one deadline.
    for (const StillOpen& each : open)
        each.store->beginClosing(deadline);
    for (StillOpen& each : open) {
        each.store->close(deadline);
        // The lock goes with the close, not with the store's last holder: a call left in an event
        // loop that no longer runs would keep the store, and the lock's file, past the process.
        // A store whose step did not end keeps it.
        std::optional<std::shared_ptr<const void>> held;
        if (each.store->isClosed())
            held = each.held.takeIfThere();
        if (held && *held)
            releaseOffMainThread(std::move(*held));
    }
    // Covers and fingerprints still being read find their stores closed and end without a write;
    // the engine's reads of a file stop once its store has closed, whatever it was doing.
    waitForUtilityWork(deadline);
}

}  // namespace qf
