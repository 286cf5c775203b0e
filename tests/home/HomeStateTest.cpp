/*
 * Checks the decisions behind the home screen as plain functions from inputs to results, with no
 * widgets involved. HomeState::content picks what fills the screen, waitingText and emptyState
 * give the words for two of its outcomes, and ScanStatusState::forPhase turns a scan phase into a
 * status with its accessibility texts. Much of the checking is about precedence: several
 * conditions hold at once and one has to win.
 */
#include "home/HomeState.h"
#include "home/ScanStatusState.h"

#include <gtest/gtest.h>

using namespace qf;

namespace {

// Three books in the library, but resultCount left as it starts, which content() treats as an
// empty list. Tests set what they need on top of this.
HomeInputs openLibrary()
{
    HomeInputs in;
    in.hasLibrary = true;
    in.libraryBookCount = 3;
    return in;
}

}  // namespace

TEST(HomeState, ContentSwitchFirstMatchWins)
{
    // Conditions are piled up without clearing the earlier ones, so each step shows which wins: an
    // invalid root beats two results, and loading beats both the invalid root and the missing
    // library. Starting afresh at the end, three books with no results give the empty state, not
    // setup.
    HomeInputs in = openLibrary();
    in.resultCount = 2;
    EXPECT_EQ(HomeState::content(in), HomeContent::grid);
    in.isLibraryRootInvalid = true;
    EXPECT_EQ(HomeState::content(in), HomeContent::setup);
    in.hasLibrary = false;
    EXPECT_EQ(HomeState::content(in), HomeContent::setup);
    in.isLibraryLoading = true;
    EXPECT_EQ(HomeState::content(in), HomeContent::nothing);
    in = openLibrary();
    EXPECT_EQ(HomeState::content(in), HomeContent::emptyState);
}

// An opening that waits for the library's storage says so in one line, in place of whatever the
// home showed: the library asked for is not there yet.
TEST(HomeState, AWaitedLibrarySaysWhatItWaitsFor)
{
    struct Case {
        const char* name;
        HomeInputs in;
        std::optional<LibraryWait> wait;
        QString text;
    };
    HomeInputs loading;
    loading.isLibraryLoading = true;
    HomeInputs shown = openLibrary();
    shown.resultCount = 2;
    const QString root = QStringLiteral("/mnt/share/Quirefold");
    // The last row has two results that would otherwise show the grid, so it proves that a wait
    // wins over them. A folder wait with an empty path gives the sentence without a quoted name.
    const std::vector<Case> cases{
        {"nothing awaited", loading, std::nullopt, QString()},
        {"the remembered library looked up", loading, LibraryWait{LibraryWait::Kind::folder, {}},
         QStringLiteral("Waiting for the library folder to answer\u2026")},
        {"its folder", loading, LibraryWait{LibraryWait::Kind::folder, root},
         QStringLiteral("Waiting for the library folder \u201c/mnt/share/Quirefold\u201d to answer\u2026")},
        {"its lock, while another library is shown", shown, LibraryWait{LibraryWait::Kind::lock, root},
         QStringLiteral("Waiting for the lock of the library in \u201c/mnt/share/Quirefold\u201d\u2026")},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        c.in.libraryWait = c.wait;
        EXPECT_EQ(HomeState::waitingText(c.in), c.text);
        // Checked in both directions: without a wait, the content must not be waiting either.
        EXPECT_EQ(HomeState::content(c.in) == HomeContent::waiting, c.wait.has_value());
    }
}

TEST(HomeState, EmptyStateTable)
{
    struct Case {
        const char* name;
        HomeInputs in;
        HomeState::EmptyState expected;
    };
    auto with = [](auto change) {
        HomeInputs in = openLibrary();
        change(in);
        return in;
    };
    const QString preparing = QStringLiteral("Preparing Your Library");
    const QString preparingMessage = QStringLiteral("Quirefold is finding and indexing the PDFs in your library.");
    // In the expected values the first flag goes with a running import and a new empty library,
    // both without texts. The fourth is set for a running scan not under the rescan overlay, the
    // last for an empty shelf with no search.
    const std::vector<Case> cases{
        {"import runs, whatever else", with([](HomeInputs& in) {
             // Scan, search and shelf each have rows of their own below; setting all of them here
             // shows that the import is decided first.
             in.importRunning = true;
             in.phase = ScanPhase::scanning();
             in.searchQuery = QStringLiteral("x");
             in.hasActiveShelf = true;
         }),
         {true, {}, {}, false, false}},
        {"new empty library", with([](HomeInputs& in) { in.libraryBookCount = 0; }), {true, {}, {}, false, false}},
        {"empty library with a search", with([](HomeInputs& in) {
             in.libraryBookCount = 0;
             in.searchQuery = QStringLiteral("x");
         }),
         {false, QStringLiteral("No Matching Books"), QStringLiteral("Try a different title or author."), false, false}},
        {"scan running", with([](HomeInputs& in) { in.phase = ScanPhase::indexing(0, 0); }),
         {false, preparing, preparingMessage, true, false}},
        {"scan under the rescan overlay", with([](HomeInputs& in) {
             in.phase = ScanPhase::reconciling();
             in.hasManualRescanFeedback = true;
         }),
         {false, preparing, preparingMessage, false, false}},
        {"recently read", with([](HomeInputs& in) { in.recentlyRead = true; }),
         {false, QStringLiteral("No Recently Read Books"), QStringLiteral("Open a book to add it to this view."), false,
          false}},
        {"empty shelf", with([](HomeInputs& in) {
             in.hasActiveShelf = true;
             // Blanks count as no search, so the shelf is called empty; "zz" in the next row
             // blames the search instead.
             in.searchQuery = QStringLiteral("  ");
         }),
         {false, QStringLiteral("This Shelf Is Empty"),
          QStringLiteral("Add books to this shelf from a book\u2019s context menu."), false, true}},
        {"empty shelf with a search", with([](HomeInputs& in) {
             in.hasActiveShelf = true;
             in.searchQuery = QStringLiteral("zz");
         }),
         {false, QStringLiteral("No Matching Books"), QStringLiteral("Try a different title or author."), false, false}},
        // A library holding books is never called empty.
        {"books but an empty list", openLibrary(), {false, {}, {}, false, false}},
        {"no books while recently read", with([](HomeInputs& in) {
             // Both inputs have their own row above with a different result; together, recently
             // read wins over the empty library.
             in.libraryBookCount = 0;
             in.recentlyRead = true;
         }),
         {false, QStringLiteral("No Recently Read Books"), QStringLiteral("Open a book to add it to this view."), false,
          false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HomeState::emptyState(c.in), c.expected) << c.name;
}

TEST(ScanStatus, PhasesTable)
{
    const auto idle = ScanStatusState::forPhase(ScanPhase::idle());
    // Idle and complete both equal a default-constructed state, so a finished scan leaves no texts
    // of its own behind.
    EXPECT_EQ(idle, ScanStatusState());
    EXPECT_EQ(ScanStatusState::forPhase(ScanPhase::complete()), ScanStatusState());

    const auto scanning = ScanStatusState::forPhase(ScanPhase::scanning());
    EXPECT_TRUE(scanning.shown);
    EXPECT_FALSE(scanning.showsProgress);
    EXPECT_EQ(scanning.title, QStringLiteral("Scanning PDFs\u2026"));
    EXPECT_EQ(scanning.accessibilityLabel, QStringLiteral("Scanning PDFs\u2026"));
    EXPECT_EQ(scanning.accessibilityValue, QStringLiteral("In progress"));

    // Progress depends on the total: with 3 of 0 there is no progress and no count, though the
    // accessibility label still spells out the pair.
    const auto noTotal = ScanStatusState::forPhase(ScanPhase::indexing(3, 0));
    EXPECT_FALSE(noTotal.showsProgress);
    EXPECT_FALSE(noTotal.count.has_value());
    EXPECT_EQ(noTotal.title, QStringLiteral("Indexing"));
    EXPECT_EQ(noTotal.accessibilityLabel, QStringLiteral("Indexing \u00B7 3 / 0"));
    EXPECT_EQ(noTotal.accessibilityValue, QStringLiteral("In progress"));

    // With nothing processed yet, progress is shown all the same, because the total of 40 is
    // known.
    const auto empty = ScanStatusState::forPhase(ScanPhase::indexing(0, 40));
    EXPECT_TRUE(empty.showsProgress);
    EXPECT_EQ(empty.count, QStringLiteral("0 / 40"));
    EXPECT_EQ(empty.accessibilityValue, QStringLiteral("0 of 40 PDFs"));
    EXPECT_EQ(ScanStatusState::forPhase(ScanPhase::indexing(40, 40)).processed, 40.0);

    const auto reconciling = ScanStatusState::forPhase(ScanPhase::reconciling());
    EXPECT_EQ(reconciling.title, QStringLiteral("Reconciling library\u2026"));
    EXPECT_EQ(reconciling.accessibilityValue, QStringLiteral("In progress"));
}
