#pragma once

#include "platform/core/LibraryLock.h"

#include <QString>

#include <chrono>
#include <memory>

namespace qf {

// A start's claim on its library, which a program of another session (another runtime folder,
// user or computer) may have open: this session's single-instance lock does not see that one.
// The start takes the library's lock itself, before it shows anything, so that of starts at the
// same moment one has the library and the others find it held. One that finds it held hands its
// message to the holder where it can reach it, and waits for one that answers slowly, has not
// written its note yet, or has stopped listening because it is quitting; only a holder it cannot
// reach is named at once, and one that is still there once the patience is spent.
struct LibraryHolderHandOver {
    enum class Outcome {
        openHere,       // this start opens the library (with `lock`, or it says itself why not)
        handedOver,     // the holder took the message
        heldElsewhere,  // `problem` says which program has the library
    };
    Outcome outcome = Outcome::openHere;
    QString problem;
    // openHere: the library's lock, taken for this start (reachable at the socket given); none
    // when it cannot be had at all, which the library's opening then reports.
    std::shared_ptr<LibraryLock> lock;

    static LibraryHolderHandOver attempt(const QString& root, const QString& message, const QString& socket,
                                         std::chrono::milliseconds patience);
};

}  // namespace qf
