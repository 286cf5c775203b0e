#pragma once

#include "platform/core/LibraryLock.h"
#include "platform/core/TakeOnce.h"

#include <QFuture>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace qf {

// A start's claim on its library, which a program of another session (another runtime folder,
// user or computer) may have open: this session's single-instance lock does not see that one.
// The start takes the library's lock itself, so that of starts at the same moment one has the
// library and the others find it held. One that finds it held hands its message to the holder
// where it can reach it, and waits for one that answers slowly, has not written its note yet, or
// has stopped listening because it is quitting; only a holder it cannot reach is named at once,
// and one that is still there once the patience is spent. The patience counts from the lock's
// first answer: a slow folder makes every lock call slow, and the holder is reached all the same.
struct LibraryHolderHandOver {
    enum class Outcome {
        openHere,       // this start opens the library (with `lock`, or it says itself why not)
        handedOver,     // the holder took the message
        heldElsewhere,  // `holder` (when its note said) has the library
    };
    Outcome outcome = Outcome::openHere;
    // openHere: the library's lock, taken for this start (reachable at the socket given); none
    // when it cannot be had at all, which the library's opening then reports.
    std::shared_ptr<LibraryLock> lock;
    // heldElsewhere: who has the library, when its note said, and not named by a process that is
    // no longer there; handedOver: who took the message.
    std::optional<LibraryLock::Holder> holder;

    // heldElsewhere: what the user is told, with what to do then.
    QString problem(const QString& root, LibraryLock::Remedy remedy) const;

    // Blocks for as long as the lock's file calls take, and the patience after them.
    static LibraryHolderHandOver attempt(const QString& root, const QString& message, const QString& socket,
                                         std::chrono::milliseconds patience);
};

// attempt() under way on a thread of its own: the start waits for it a while before it shows
// anything, and on a slow folder hears its end once its window is up.
class PendingHandOver {
public:
    static PendingHandOver begin(const QString& root, const QString& message, const QString& socket,
                                 std::chrono::milliseconds patience);
    // The outcome, when it came within `limit`; none, and then only future() gives it, handed
    // over: its lock goes with its taker, not with the last copy of the future.
    std::optional<LibraryHolderHandOver> within(std::chrono::milliseconds limit);
    QFuture<TakeOnce<LibraryHolderHandOver>> future() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

}  // namespace qf
