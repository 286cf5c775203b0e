#pragma once

#include <chrono>
#include <functional>

namespace qf {

// Work that holds a thread for long runs on pools of the program's own, never on Qt's global
// pool: Qt's raster painting splits large fills into jobs on that pool and waits for them, so a
// long job there (with one core, the pool's only thread) holds up every paint of the window.
// Each kind has its own pool, so that one kind never waits behind another (a library's lock
// behind a long import).
enum class BackgroundWork {
    bookOpening,    // the reader's open of a book, with its first page, outline and labels
    bookReading,    // other reads of books for the reader: outlines of other books, a missing cover
    pageRendering,  // the reader's pages and thumbnails, drawn ahead and as they come into view
    blocking,       // calls that wait on the system: a library's lock, copies, looks at every file, the session bus
    releasing,      // letting go of large contents and closing stores
};

void runInBackground(BackgroundWork kind, std::function<void()> work);

// Waits until no background work is queued or running (tests and benchmarks).
void waitForBackgroundWork();
// The same until a deadline at the latest; false when work was still running then. The
// application's end waits so: work still running then was asked to stop (or cannot be) and is
// left to end with the process.
bool waitForBackgroundWork(std::chrono::steady_clock::time_point deadline);

}  // namespace qf
