#include "HomeState.h"

#include "HomeSearch.h"

namespace qf::HomeState {

bool isScanRunning(const ScanPhase& phase)
{
    return phase.isRunning();
}

bool showsScanProgress(const HomeInputs& in)
{
    return isScanRunning(in.phase) && !in.hasManualRescanFeedback;
}

HomeContent content(const HomeInputs& in)
{
    // The library asked for is not there yet: the one shown before (if any) is no longer what
    // the user wants to see, and a blank page would say nothing.
    if (in.libraryWait)
        return HomeContent::waiting;
    if (in.isLibraryLoading)
        return HomeContent::nothing;
    if (!in.hasLibrary || in.isLibraryRootInvalid)
        return HomeContent::setup;
    if (in.resultCount > 0)
        return HomeContent::grid;
    return HomeContent::emptyState;
}

QString waitingText(const HomeInputs& in)
{
    if (!in.libraryWait)
        return QString();
    const QString& root = in.libraryWait->root;
    switch (in.libraryWait->kind) {
    case LibraryWait::Kind::folder:
        return root.isEmpty() ? QStringLiteral("Waiting for the library folder to answer\u2026")
                              : QStringLiteral("Waiting for the library folder \u201c%1\u201d to answer\u2026").arg(root);
    case LibraryWait::Kind::lock:
        return QStringLiteral("Waiting for the lock of the library in \u201c%1\u201d\u2026").arg(root);
    }
    return QString();
}

EmptyState emptyState(const HomeInputs& in)
{
    const bool scanning = isScanRunning(in.phase);
    const bool searching = !trimmedQuery(in.searchQuery).isEmpty();
    EmptyState state;
    state.showsOnboarding = in.importRunning
        || (!scanning && in.libraryBookCount == 0 && !in.recentlyRead && !searching);
    if (state.showsOnboarding)
        return state;
    if (scanning) {
        state.title = QStringLiteral("Preparing Your Library");
        state.message = QStringLiteral("Quirefold is finding and indexing the PDFs in your library.");
    } else if (searching) {
        state.title = QStringLiteral("No Matching Books");
        state.message = QStringLiteral("Try a different title or author.");
    } else if (in.recentlyRead) {
        state.title = QStringLiteral("No Recently Read Books");
        state.message = QStringLiteral("Open a book to add it to this view.");
    } else if (!in.hasActiveShelf) {
        // A library that holds books is not empty: an empty list then is only a list not yet
        // loaded, which shows nothing rather than a false claim.
        if (in.libraryBookCount > 0)
            return state;
        state.title = QStringLiteral("Your Library Is Empty");
        state.message = QStringLiteral("Put PDF files in Quirefold/library, then choose Library > Rescan Library.");
    } else {
        state.title = QStringLiteral("This Shelf Is Empty");
        state.message = QStringLiteral("Add books to this shelf from a book\u2019s context menu.");
    }
    state.showsScanProgress = showsScanProgress(in);
    state.showsFolderButton = !scanning && in.libraryBookCount > 0 && in.hasActiveShelf && !searching && in.hasLibrary;
    return state;
}

}  // namespace qf::HomeState
