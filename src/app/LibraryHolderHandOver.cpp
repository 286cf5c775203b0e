#include "LibraryHolderHandOver.h"

#include "SingleInstance.h"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <signal.h>

namespace qf {

namespace {

// Whether the holder's process is there, as far as this computer tells: another user's is, too.
bool processIsThere(qint64 processId)
{
    return ::kill(pid_t(processId), 0) == 0 || errno != ESRCH;
}

// The lock's file calls block on a slow or network folder, and this start answers nobody
// meanwhile (its window and event loop come after). A take that has not ended within `limit` is
// left to end on its own thread, which lets go of what it got, and none is given: the library's
// opening then takes the lock off the main thread, as for a library opened by hand.
std::optional<LibraryLock::Taking> takeWithin(const QString& root, const LibraryLock::Holder& holder,
                                              std::chrono::milliseconds limit)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable ended;
        std::optional<LibraryLock::Taking> taking;
        bool abandoned = false;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, root, holder] {
        LibraryLock::Taking taking = LibraryLock::take(root, holder);
        std::unique_lock lock(shared->mutex);
        if (shared->abandoned)
            return;  // what it got goes with `taking`, after the mutex
        shared->taking = std::move(taking);
        shared->ended.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    if (!shared->ended.wait_for(lock, limit, [&shared] { return shared->taking.has_value(); })) {
        shared->abandoned = true;
        return std::nullopt;
    }
    return std::move(shared->taking);
}

}  // namespace

LibraryHolderHandOver LibraryHolderHandOver::attempt(const QString& root, const QString& message,
                                                     const QString& socket, std::chrono::milliseconds patience)
{
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds retryPause{50};
    // Far more than a take needs on a local disk or a network share that answers.
    constexpr std::chrono::milliseconds slowFolder{1000};
    const Clock::time_point deadline = Clock::now() + patience;
    const LibraryLock::Holder self = LibraryLock::Holder::thisProcess(socket);
    for (;;) {
        std::optional<LibraryLock::Taking> tried = takeWithin(root, self, slowFolder);
        if (!tried)
            return {Outcome::openHere, {}, nullptr};
        LibraryLock::Taking& taking = *tried;
        if (taking.lock)
            return {Outcome::openHere, {}, std::move(taking.lock)};
        if (taking.refusal.kind == LibraryLock::Refusal::Kind::unusable)
            return {Outcome::openHere, {}, nullptr};
        std::optional<LibraryLock::Holder> holder = std::move(taking.refusal.holder);
        // Worth the patience: a holder that has not written its note yet; one that is there but
        // slow; one of this user on this computer that nothing answers for, as it stops listening
        // when it begins to quit and lets go of the lock when it has ended; and one that has
        // ended, whose lock is already going. Another computer's, another user's or one that
        // never listened cannot be reached at all, and is named at once.
        bool worthWaiting = !holder || holder->processId <= 0;
        const bool hereAndMine = holder && holder->processId > 0 && holder->isOnThisComputer()
                                 && (holder->user.isEmpty() || holder->user == self.user);
        if (hereAndMine && !holder->socket.isEmpty()) {
            SingleInstance::Timing timing;
            timing.handOver = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const SingleInstance::HandOver handOver = timing.handOver.count() > 0
                                                          ? SingleInstance(holder->socket, timing).handOverOnce(message)
                                                          : SingleInstance::HandOver::unanswered;
            if (handOver == SingleInstance::HandOver::done)
                return {Outcome::handedOver, {}, nullptr};
            worthWaiting = true;
        } else if (hereAndMine && !processIsThere(holder->processId)) {
            worthWaiting = true;
        }
        if (!worthWaiting || Clock::now() + retryPause >= deadline) {
            // Never a process that is no longer there (the note of a holder in another process
            // namespace names one that this computer does not know).
            if (holder && holder->processId > 0 && holder->isOnThisComputer() && !processIsThere(holder->processId))
                holder->processId = 0;
            return {Outcome::heldElsewhere, LibraryLock::heldMessage(root, holder, LibraryLock::Remedy::startAgain),
                    nullptr};
        }
        std::this_thread::sleep_for(retryPause);
    }
}

}  // namespace qf
