#pragma once

#include <QString>

#include <chrono>

namespace qf {

// A start whose library is open in a program of another session (another runtime folder, user
// or computer), which this session's single-instance lock does not see. As with a program of its
// own session, it hands its message to that program where it can reach it, and waits a moment
// for one that answers slowly or is ending; otherwise it says at once which program has the library.
struct LibraryHolderHandOver {
    enum class Outcome { libraryFree, handedOver, heldElsewhere };
    Outcome outcome = Outcome::libraryFree;
    QString problem;  // heldElsewhere: for the user

    static LibraryHolderHandOver attempt(const QString& root, const QString& message,
                                         std::chrono::milliseconds patience);
};

}  // namespace qf
