#include "LibraryHolderHandOver.h"

#include "SingleInstance.h"
#include "platform/core/LibraryLock.h"

#include <thread>

namespace qf {

LibraryHolderHandOver LibraryHolderHandOver::attempt(const QString& root, const QString& message,
                                                     std::chrono::milliseconds patience)
{
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds retryPause{50};
    const Clock::time_point deadline = Clock::now() + patience;
    for (;;) {
        const std::optional<LibraryLock::Holder> holder = LibraryLock::holderOf(root);
        if (!holder)
            return {Outcome::libraryFree, {}};
        // Only a holder that is there but slow (or ending), or that has not written its note
        // yet, is worth the patience; one that cannot be reached at all (nothing at its socket,
        // the connection refused, none named, another computer) is named at once.
        bool worthWaiting = holder->processId <= 0;
        if (holder->processId > 0 && holder->isOnThisComputer() && !holder->socket.isEmpty()) {
            SingleInstance::Timing timing;
            timing.handOver = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            const SingleInstance::HandOver handOver = timing.handOver.count() > 0
                                                          ? SingleInstance(holder->socket, timing).handOverOnce(message)
                                                          : SingleInstance::HandOver::unanswered;
            if (handOver == SingleInstance::HandOver::done)
                return {Outcome::handedOver, {}};
            worthWaiting = handOver == SingleInstance::HandOver::unanswered;
        }
        if (!worthWaiting || Clock::now() + retryPause >= deadline)
            return {Outcome::heldElsewhere, LibraryLock::heldMessage(root, holder, LibraryLock::Remedy::startAgain)};
        std::this_thread::sleep_for(retryPause);
    }
}

}  // namespace qf
