#pragma once

#include "model/ScanReport.h"
#include "workspace/LibraryWait.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace qf {

// What the home area shows, first match wins.
enum class HomeContent { nothing, waiting, setup, grid, emptyState };

// The few workspace values that decide the home's pages.
struct HomeInputs {
    bool isLibraryLoading = false;
    bool hasLibrary = false;          // a library is open
    bool isLibraryRootInvalid = false;
    std::optional<LibraryWait> libraryWait;  // what an opening under way waits for
    std::size_t resultCount = 0;      // the home's search results
    ScanPhase phase;
    bool hasManualRescanFeedback = false;
    bool importRunning = false;
    std::int64_t libraryBookCount = 0;
    bool recentlyRead = false;        // the home source is "recently read"
    bool hasActiveShelf = false;
    QString searchQuery;
};

namespace HomeState {

// Scanning, indexing (whatever its counts) or reconciling.
bool isScanRunning(const ScanPhase& phase);
// The scan capsule shows while a scan runs and no manual-rescan overlay does.
bool showsScanProgress(const HomeInputs& in);

HomeContent content(const HomeInputs& in);

// The one line the home shows while an opening waits for the library's storage; empty when none.
QString waitingText(const HomeInputs& in);

// The empty state: the onboarding page, or a title and message with at most one action.
struct EmptyState {
    bool showsOnboarding = false;
    QString title;
    QString message;
    bool showsScanProgress = false;
    bool showsFolderButton = false;
    bool operator==(const EmptyState&) const = default;
};
EmptyState emptyState(const HomeInputs& in);

}  // namespace HomeState
}  // namespace qf
