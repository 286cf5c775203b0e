/*
 * Checks how the outline picks its highlight and its open branches, with no widget involved.
 * Choices and page reports come in by separate calls: selectEntry highlights an entry and hands
 * its page, if it has one, to the navigation function, while synchronizeSelection fits the
 * highlight to a reported page without navigating. The chosen page is remembered in between, so
 * the order of calls matters.
 */
#include "reader/PDFOutlineContentState.h"
#include "OutlineSample.h"

#include <gtest/gtest.h>

using namespace qf;

namespace {

struct Navigations {
    std::vector<std::int64_t> pages;
    std::function<void(std::int64_t)> fn()
    {
        // The returned function keeps a pointer to this object, so the object must outlive it and
        // stay where it is.
        return [this](std::int64_t p) { pages.push_back(p); };
    }
};

}  // namespace

TEST(PDFOutlineContentState, FreshListHighlightsTheDeepestEntryOfThePage)
{
    PDFOutlineContentState state(test::sampleOutline(), 12);
    // Chapter 1 and Section 1.1 both start on page 12; the deeper one wins, and its parent is
    // opened so that its row shows.
    EXPECT_EQ(state.selectedID(), u"1.0");
    EXPECT_TRUE(state.expandedIDs().contains(QStringLiteral("1")));
    const auto rows = state.visibleEntries();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[2].entry->id, u"1.0");
    EXPECT_EQ(rows[2].depth, 1);

    // Before every entry with a page: nothing highlighted, nothing expanded.
    PDFOutlineContentState early(test::sampleOutline(), 3);
    EXPECT_FALSE(early.selectedID());
    EXPECT_TRUE(early.expandedIDs().isEmpty());
}

TEST(PDFOutlineContentState, BestEntryAndPageLookups)
{
    const auto entries = test::sampleOutline();
    // The last entry starting at or before the page wins: for 25 that is Section 1.2 at 20, since
    // Chapter 2 starts at 40.
    EXPECT_EQ(PDFOutlineContentState::bestEntryForPage(entries, 25)->id, u"1.1");
    EXPECT_EQ(PDFOutlineContentState::bestEntryForPage(entries, 1000)->id, u"2");
    EXPECT_FALSE(PDFOutlineContentState::bestEntryForPage(entries, 11));
    EXPECT_EQ(PDFOutlineContentState::pageIndexForEntry(entries, QStringLiteral("1.1")), 20);
    // An entry without a page and an unknown id give the same empty answer.
    EXPECT_FALSE(PDFOutlineContentState::pageIndexForEntry(entries, QStringLiteral("0")));
    EXPECT_FALSE(PDFOutlineContentState::pageIndexForEntry(entries, QStringLiteral("9")));
    EXPECT_TRUE(PDFOutlineContentState::bestEntryForPage({}, 4) == std::nullopt);
}

TEST(PDFOutlineContentState, ChoosingEntries)
{
    // Page 0 lies before the first entry with a page, so nothing is highlighted until the test
    // chooses.
    PDFOutlineContentState state(test::sampleOutline(), 0);
    Navigations nav;
    // An entry without a page: highlighted, no navigation.
    state.selectEntry(state.entries()[0], nav.fn());
    EXPECT_EQ(state.selectedID(), u"0");
    EXPECT_TRUE(nav.pages.empty());
    state.selectEntry(state.entries()[0], nav.fn());
    EXPECT_TRUE(nav.pages.empty());

    state.selectEntry(state.entries()[2], nav.fn());
    EXPECT_EQ(nav.pages, (std::vector<std::int64_t>{40}));
    // Choosing the highlighted entry again navigates again.
    state.selectEntry(state.entries()[2], nav.fn());
    EXPECT_EQ(nav.pages, (std::vector<std::int64_t>{40, 40}));
}

TEST(PDFOutlineContentState, FollowingTheReaderAfterAChoice)
{
    PDFOutlineContentState state(test::sampleOutline(), 0);
    Navigations nav;
    state.selectEntry(state.entries()[1].children->at(1), nav.fn());  // Section 1.2, page 20
    ASSERT_EQ(nav.pages, (std::vector<std::int64_t>{20}));
    // Reports of the chosen page or the one before change nothing.
    state.synchronizeSelection(19, nav.fn());
    state.synchronizeSelection(20, nav.fn());
    EXPECT_EQ(state.selectedID(), u"1.1");
    EXPECT_EQ(state.chosenPageIndex(), 20);
    // Any other page synchronises, without navigating.
    state.synchronizeSelection(41, nav.fn());
    EXPECT_EQ(state.selectedID(), u"2");
    // The choice is forgotten here, so later reports are judged by page alone.
    EXPECT_FALSE(state.chosenPageIndex());
    EXPECT_EQ(nav.pages.size(), 1u);
    // Before every entry: the highlight clears, expansions stay.
    state.synchronizeSelection(12, nav.fn());
    state.synchronizeSelection(2, nav.fn());
    EXPECT_FALSE(state.selectedID());
    EXPECT_TRUE(state.expandedIDs().contains(QStringLiteral("1")));
    EXPECT_EQ(nav.pages.size(), 1u);
}

TEST(PDFOutlineContentState, ExpansionIsNeverPruned)
{
    PDFOutlineContentState state(test::sampleOutline(), 0);
    state.toggleExpansion(QStringLiteral("1"));
    EXPECT_EQ(state.visibleEntries().size(), 5u);
    state.toggleExpansion(QStringLiteral("1"));
    EXPECT_EQ(state.visibleEntries().size(), 3u);
    // An empty children array is a leaf, never entered.
    state.toggleExpansion(QStringLiteral("2"));
    // Three rows are the top-level entries; opening "2" adds none.
    EXPECT_EQ(state.visibleEntries().size(), 3u);
}
