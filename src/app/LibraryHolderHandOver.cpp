#include "LibraryHolderHandOver.h"

#include "SingleInstance.h"

#include "platform/core/BackgroundWork.h"

#include <QPromise>

#include <algorithm>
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

}  // namespace

QString LibraryHolderHandOver::problem(const QString& root, LibraryLock::Remedy remedy) const
{
    return LibraryLock::heldMessage(root, holder, remedy);
}

LibraryHolderHandOver LibraryHolderHandOver::attempt(const QString& root, const QString& message,
                                                     const QString& socket, std::chrono::milliseconds patience)
{
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds retryPause{50};
    // A holder that can be reached is tried at least this long, however the patience went.
    constexpr std::chrono::milliseconds leastTry{1000};
    std::optional<Clock::time_point> deadline;
    const LibraryLock::Holder self = LibraryLock::Holder::thisProcess(socket);
    for (;;) {
        LibraryLock::Taking taking = LibraryLock::take(root, self);
        if (taking.lock)
            return {Outcome::openHere, std::move(taking.lock), std::nullopt};
        if (taking.refusal.kind == LibraryLock::Refusal::Kind::unusable)
            return {Outcome::openHere, nullptr, std::nullopt};
        if (!deadline)
            deadline = Clock::now() + patience;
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
            timing.handOver =
                std::max(leastTry, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()));
            if (SingleInstance(holder->socket, timing).handOverOnce(message) == SingleInstance::HandOver::done)
                return {Outcome::handedOver, nullptr, std::move(holder)};
            worthWaiting = true;
        } else if (hereAndMine && !processIsThere(holder->processId)) {
            worthWaiting = true;
        }
        if (!worthWaiting || Clock::now() + retryPause >= *deadline) {
            // Never a process that is no longer there (the note of a holder in another process
            // namespace names one that this computer does not know).
            if (holder && holder->processId > 0 && holder->isOnThisComputer() && !processIsThere(holder->processId))
                holder->processId = 0;
            return {Outcome::heldElsewhere, nullptr, std::move(holder)};
        }
        std::this_thread::sleep_for(retryPause);
    }
}

struct PendingHandOver::Shared {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<LibraryHolderHandOver> outcome;
    bool late = false;  // the start went on without it: the future gives it
    QPromise<TakeOnce<LibraryHolderHandOver>> promise;
};

PendingHandOver PendingHandOver::begin(const QString& root, const QString& message, const QString& socket,
                                       std::chrono::milliseconds patience)
{
    PendingHandOver pending;
    pending.m_shared = std::make_shared<Shared>();
    pending.m_shared->promise.start();
    // The lock's calls wait on the folder: a thread of the pool for such calls.
    runInBackground(BackgroundWork::blocking, [shared = pending.m_shared, root, message, socket, patience] {
        LibraryHolderHandOver outcome = LibraryHolderHandOver::attempt(root, message, socket, patience);
        std::lock_guard lock(shared->mutex);
        if (shared->late)
            shared->promise.addResult(TakeOnce(std::move(outcome)));
        else
            shared->outcome = std::move(outcome);
        shared->promise.finish();
        shared->ended.notify_all();
    });
    return pending;
}

std::optional<LibraryHolderHandOver> PendingHandOver::within(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_shared->mutex);
    if (!m_shared->ended.wait_for(lock, limit, [this] { return m_shared->outcome.has_value(); })) {
        m_shared->late = true;
        return std::nullopt;
    }
    return std::exchange(m_shared->outcome, std::nullopt);
}

QFuture<TakeOnce<LibraryHolderHandOver>> PendingHandOver::future() const
{
    return m_shared->promise.future();
}

}  // namespace qf
