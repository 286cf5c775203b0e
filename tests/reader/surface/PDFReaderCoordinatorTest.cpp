/*
 * Exercises a reader coordinator against a fake canvas, a scheduler stepped by hand and a search
 * that yields hits on request. The fixture wires the coordinator's two callbacks to vectors, so a
 * test acts on the canvas or the coordinator, lets turns or time pass, and then reads those
 * vectors and the canvas's counters. Layout, restore and navigation run on a later turn, so the
 * same check can fail before the scheduler is stepped and hold after it. The tests share no state,
 * since each gets its own fixture.
 */
#include "FakeReadingCanvas.h"
#include "ManualScheduler.h"
#include "ScriptedSearch.h"

#include "model/Date.h"
#include "reader/surface/DocumentSearch.h"
#include "reader/surface/PDFReaderCoordinator.h"

#include <gtest/gtest.h>

using namespace qf;
using namespace qf::test;
using namespace std::chrono_literals;

namespace {

// The coordinator is declared last and so destroyed first: its callbacks capture this fixture and
// write into states and covered, which must still exist if it reports anything while going away.
struct CoordinatorTest : ::testing::Test {
    // Pins the time at 1000, which lets the capture test compare a whole ReadingState, timestamp
    // included.
    ScopedClockOverride clock{1000.0};
    Uuid book = Uuid::random();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    // Borrowed pointer; the coordinator owns the search, so this is valid only as long as the
    // coordinator lives.
    ScriptedSearch* search = nullptr;
    std::vector<ReadingState> states;
    // One entry per page counted as read: book, page index and the page count of the document.
    std::vector<std::tuple<Uuid, std::int64_t, std::int64_t>> covered;
    FakeReadingCanvas canvas;
    std::unique_ptr<PDFReaderCoordinator> coordinator;

    // The raw search pointer has to be taken before the move, because scripted is empty
    // afterwards. Attaching the canvas is what lets later tests just call canvas.scrollTo and have
    // the coordinator notice.
    CoordinatorTest()
    {
        auto scripted = std::make_unique<ScriptedSearch>();
        search = scripted.get();
        coordinator = std::make_unique<PDFReaderCoordinator>(
            book, [this](const ReadingState& s) { states.push_back(s); },
            [this](const Uuid& id, std::int64_t page, std::int64_t count) { covered.emplace_back(id, page, count); },
            scheduler, std::move(scripted));
        coordinator->attach(&canvas);
    }

    // Builds a saved position for the fixture's book, dated 0 so that it cannot be mistaken for a
    // state captured under the pinned clock.
    ReadingState saved(std::int64_t page, std::optional<double> scroll, std::optional<double> zoom,
                       ReaderDisplayMode mode = ReaderDisplayMode::continuousScroll)
    {
        return ReadingState(book, page, scroll, zoom, mode, 0);
    }
    std::vector<std::int64_t> coveredPages() const
    {
        std::vector<std::int64_t> pages;
        for (const auto& entry : covered)
            pages.push_back(std::get<1>(entry));
        return pages;
    }
};

}  // namespace

// The scale written is max(zoom, 0.25) times the backing scale, and the zoom reported back is the
// clamped one without the backing. A saved 0.1 at backing 2 gives 0.25 * 2 = 0.5 and reports 0.25;
// a missing zoom counts as 1. The case with 5.0 shows that this path does not cap zoom at that
// size.
TEST_F(CoordinatorTest, InitialZoomIsTheSavedZoomTimesTheBackingScaleWithAFloorOfAQuarter)
{
    struct Case {
        std::optional<double> zoom;
        double backing;
        double scale;
        double reported;
    };
    for (const Case& c : {Case{std::nullopt, 2.0, 2.0, 1.0}, Case{0.1, 2.0, 0.5, 0.25}, Case{5.0, 2.0, 10.0, 5.0},
                          Case{1.5, 1.0, 1.5, 1.5}}) {
        FakeReadingCanvas view;
        view.backing = c.backing;
        // A new coordinator for each case, since one that has laid out would ignore the next. The
        // empty callbacks show that both are optional here.
        PDFReaderCoordinator fresh(book, {}, {}, scheduler, std::make_unique<ScriptedSearch>());
        std::vector<double> zooms;
        fresh.applyInitialLayout(saved(0, std::nullopt, c.zoom), &view, [&](double z) { zooms.push_back(z); });
        EXPECT_FALSE(fresh.hasAppliedInitialLayout()) << "deferred to the next turn";
        scheduler->runNextTurns();
        EXPECT_DOUBLE_EQ(view.scaleFactor(), c.scale);
        ASSERT_EQ(zooms.size(), 1u);
        EXPECT_DOUBLE_EQ(zooms[0], c.reported);
        EXPECT_TRUE(fresh.hasAppliedInitialLayout());
        EXPECT_EQ(view.layoutPasses, 1);
        // Applied once per document and mode.
        fresh.applyInitialLayout(saved(0, std::nullopt, 3.0), &view, [&](double z) { zooms.push_back(z); });
        scheduler->runNextTurns();
        EXPECT_EQ(zooms.size(), 1u);
    }
}

// A layout request that cannot be met is dropped without using up the single initial layout, so
// the caller may simply ask again later.
TEST_F(CoordinatorTest, InitialLayoutWaitsForASizedCanvasADocumentAndTheSavedPage)
{
    int calls = 0;
    // A height alone is not enough: with zero width the canvas counts as unsized.
    canvas.viewport = QSize(0, 600);
    coordinator->applyInitialLayout(saved(0, {}, {}), &canvas, [&](double) { ++calls; });
    scheduler->runNextTurns();
    EXPECT_FALSE(coordinator->hasAppliedInitialLayout());

    canvas.viewport = QSize(800, 600);
    // The canvas has ten pages, so index 10 is one past the end and index 9, tried below, is the
    // last valid one.
    coordinator->applyInitialLayout(saved(10, {}, {}), &canvas, [&](double) { ++calls; });
    scheduler->runNextTurns();
    EXPECT_FALSE(coordinator->hasAppliedInitialLayout());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(canvas.scaleWrites, 0);

    coordinator->applyInitialLayout(saved(9, {}, {}), &canvas, [&](double) { ++calls; });
    scheduler->runNextTurns();
    // One call in total: the two refused requests are not kept and replayed once a valid one
    // succeeds.
    EXPECT_EQ(calls, 1);
}

// With a saved fraction the canvas is sent to that fraction of the page; without one it gets a
// destination on the page instead. The two routes land in separate logs of the fake, which is how
// the test tells them apart.
TEST_F(CoordinatorTest, RestoreGoesToTheSavedPageAndThePositionWithinIt)
{
    coordinator->applyContent(ReaderDisplayMode::continuousScroll, {}, {}, &canvas);
    coordinator->restorePosition(saved(4, std::nullopt, 1.0), &canvas);
    EXPECT_TRUE(canvas.destinations.empty()) << "deferred to the next turn";
    scheduler->runNextTurns();
    ASSERT_EQ(canvas.destinations.size(), 1u);
    EXPECT_EQ(canvas.destinations[0], (FakeReadingCanvas::Destination{4, QPointF(0, 792)}));

    // A saved fraction of the page is restored, and captured back unchanged.
    coordinator->restorePosition(saved(6, 0.375, 1.0), &canvas);
    scheduler->runNextTurns();
    ASSERT_EQ(canvas.fractions.size(), 1u);
    EXPECT_EQ(canvas.fractions[0], (FakeReadingCanvas::PageFraction{6, 0.375}));
    // Closes the loop between restorePosition and captureState: if the two measured the fraction
    // differently, the position would drift a little each time a book is reopened.
    const auto captured = coordinator->captureState(&canvas);
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->pageIndex, 6);
    EXPECT_DOUBLE_EQ(captured->scrollPosition.value(), 0.375);

    // Out-of-range or unreadable fractions are clamped or ignored.
    coordinator->restorePosition(saved(2, 7.0, 1.0), &canvas);
    // Both restores are queued before the turn runs and both take effect, so a later restore does
    // not cancel an earlier one. The 7.0 becomes 1.0, while NaN is treated like a missing fraction
    // and goes through a destination.
    coordinator->restorePosition(saved(3, std::numeric_limits<double>::quiet_NaN(), 1.0), &canvas);
    scheduler->runNextTurns();
    EXPECT_EQ(canvas.fractions.back(), (FakeReadingCanvas::PageFraction{2, 1.0}));
    EXPECT_EQ(canvas.destinations.back().page, 3);
}

// In a paged mode the restore is a page visit, not a destination. It also starts the reading
// dwell, so a reader who reopens a book and stays on the page gets it counted without scrolling.
TEST_F(CoordinatorTest, RestoreInPagedModesGoesToThePageAndStartsTheDwell)
{
    coordinator->applyContent(ReaderDisplayMode::twoPages, {}, {}, &canvas);
    coordinator->restorePosition(saved(5, std::nullopt, 1.0, ReaderDisplayMode::twoPages), &canvas);
    scheduler->runNextTurns();
    EXPECT_EQ(canvas.pageVisits, std::vector<int>{5});
    scheduler->advance(1250ms);
    EXPECT_EQ(coveredPages(), std::vector<std::int64_t>{5});
    // The last element is the page count of the document, handed on with the page so the receiver
    // can relate the two.
    EXPECT_EQ(std::get<2>(covered[0]), 10);
}

// The document goes away between the request and the turn that would carry it out. Checking at
// request time would not catch this, so the deferred work has to look at the canvas again when it
// runs.
TEST_F(CoordinatorTest, RestoreIsDroppedWhenTheDocumentIsReplacedOrThePageIsMissing)
{
    coordinator->restorePosition(saved(4, 0.5, 1.0), &canvas);
    canvas.setDocument(nullptr);
    scheduler->runNextTurns();
    EXPECT_TRUE(canvas.fractions.empty());

    coordinator->restorePosition(saved(10, 0.5, 1.0), &canvas);
    scheduler->runNextTurns();
    EXPECT_TRUE(canvas.fractions.empty());
    // A restore that did not happen must not leave a page waiting to be counted as read.
    EXPECT_FALSE(coordinator->coverageCandidatePage());
}

// Captured zoom is the scale factor divided by the backing scale, here 3.0 / 2.0 = 1.5, the
// inverse of what the initial layout does. The saved zoom therefore means the same on screens of
// different density.
TEST_F(CoordinatorTest, CaptureReadsTheTopOfTheViewportTheZoomAndTheMode)
{
    canvas.backing = 2.0;
    canvas.setScaleFactor(3.0);
    coordinator->applyContent(ReaderDisplayMode::singlePage, {}, {}, &canvas);
    canvas.setTopPosition(CanvasTopPosition{7, 0.25});
    auto state = coordinator->captureState(&canvas);
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, ReadingState(book, 7, 0.25, 1.5, ReaderDisplayMode::singlePage, 1000.0));

    // Without a top position: the current page without a scroll position.
    canvas.setTopPosition(std::nullopt);
    state = coordinator->captureState(&canvas);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->scrollPosition);

    // With no document there is no position, and the result is empty rather than a state for page
    // 0.
    canvas.documentPresent = false;
    EXPECT_FALSE(coordinator->captureState(&canvas));
}

// Each change restarts the quiet period of 500 ms. The changes come 100 ms apart, so none is
// reported during the burst; the last one (i = 29) is page 9 at 0.5 + 0.29 = 0.79.
TEST_F(CoordinatorTest, AScrollBurstEmitsOneStateHalfASecondAfterTheLastChange)
{
    for (int i = 0; i < 30; ++i) {
        canvas.scrollTo(i % 10, 0.5 + i * 0.01);
        scheduler->advance(100ms);
    }
    EXPECT_TRUE(states.empty());
    // The loop already let 100 ms pass after the last change, so 400 ms more completes the half
    // second.
    scheduler->advance(400ms);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].pageIndex, 9);
    EXPECT_NEAR(states[0].scrollPosition.value(), 0.79, 1e-9);

    // Away and back to the emitted position within the quiet period: nothing.
    canvas.scrollTo(3, 0.2);
    scheduler->advance(200ms);
    // 0.7905 is 0.0005 away from the reported 0.79, close enough to count as the same position.
    // The stop at page 3 lasted only 200 ms and was replaced before it could be reported.
    canvas.scrollTo(9, 0.7905);
    scheduler->advance(2000ms);
    EXPECT_EQ(states.size(), 1u);
}

// When the window is no longer active the position is reported straight away, without a scheduler
// step, because the quiet period might not get to finish.
TEST_F(CoordinatorTest, LosingTheActiveWindowReportsThePositionAtOnce)
{
    canvas.scrollTo(2, 0.5);
    canvas.activeWindow = false;
    canvas.reportActivity();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].pageIndex, 2);
    scheduler->advance(1000ms);
    EXPECT_EQ(states.size(), 1u) << "the pending save was cancelled";
    canvas.reportActivity();
    EXPECT_EQ(states.size(), 1u) << "unchanged since the last report";

    canvas.activeWindow = true;
    canvas.scrollTo(3, 0.5);
    // In an active window activity alone does not force a report; the move to page 3 still waits
    // for its quiet period, which this test does not let pass.
    canvas.reportActivity();
    EXPECT_EQ(states.size(), 1u);
}

// The dwell is 1250 ms on one page. Page 5 is left after 1000 ms and gets nothing, and moving to
// page 6 starts counting from zero.
TEST_F(CoordinatorTest, APageCountsAsReadAfterTheDwellOnce)
{
    canvas.scrollTo(5, 0.5);
    scheduler->advance(1000ms);
    canvas.scrollTo(6, 0.5);
    EXPECT_TRUE(covered.empty());
    scheduler->advance(1250ms);
    // Scrolling within a page that has been counted does not count it again, however long the
    // reader stays. Leaving and coming back does, which gives the 6, 5, 6 below.
    canvas.scrollTo(6, 0.2);
    scheduler->advance(5000ms);
    EXPECT_EQ(coveredPages(), std::vector<std::int64_t>{6});
    canvas.scrollTo(5, 0.5);
    scheduler->advance(1250ms);
    canvas.scrollTo(6, 0.5);
    scheduler->advance(1250ms);
    EXPECT_EQ(coveredPages(), (std::vector<std::int64_t>{6, 5, 6}));
    EXPECT_EQ(std::get<0>(covered[0]), book);

    // Indices outside 0 to 9 are ignored and leave the current candidate in place instead of
    // clearing it.
    coordinator->scheduleCoverageVisit(-1, 10);
    coordinator->scheduleCoverageVisit(10, 10);
    EXPECT_EQ(coordinator->coverageCandidatePage(), 6);
}

// The coordinator remembers what it last handed to the canvas for bookmarks, annotations and mode,
// and writes a part again only when that part differs. The write counters matter more here than
// the values.
TEST_F(CoordinatorTest, ContentTouchesTheCanvasOnlyWhenItChanged)
{
    // Each bookmark gets a random id, so two for page 3 are different bookmarks. They still
    // collapse into one page in the set, and a fresh one for the same page causes no write.
    auto bookmark = [&](std::int64_t page) { return PageBookmark{Uuid::random(), book, page, {}, {}, 0}; };
    ReaderAnnotation highlight{Uuid::random(), book, 2, ReaderAnnotationKind::highlight, ReaderAnnotationColor::green,
                               {{10, 10, 100, 12}}, u"text"_qs, {}, 1, 1};
    coordinator->applyContent(ReaderDisplayMode::continuousScroll, {bookmark(3), bookmark(3)}, {}, &canvas);
    EXPECT_EQ(canvas.bookmarkedPages, QSet<int>{3});
    EXPECT_EQ(canvas.displayModeWrites, 1);
    EXPECT_EQ(canvas.annotationWrites, 0) << "an empty list equals the empty signature";

    coordinator->applyContent(ReaderDisplayMode::continuousScroll, {bookmark(3)}, {highlight}, &canvas);
    EXPECT_EQ(canvas.bookmarkedPageWrites, 1);
    EXPECT_EQ(canvas.annotationWrites, 1);
    EXPECT_EQ(canvas.displayModeWrites, 1);

    // Another note with the same update date draws nothing new; a new date draws.
    ReaderAnnotation edited = highlight;
    edited.note = u"changed"_qs;
    coordinator->applyContent(ReaderDisplayMode::continuousScroll, {bookmark(3)}, {edited}, &canvas);
    EXPECT_EQ(canvas.annotationWrites, 1);
    edited.updatedAt = 2;
    // The same annotation listed twice ends up as one record under its id. This single call also
    // empties the bookmarks and changes the mode, showing that the three parts are compared
    // independently.
    coordinator->applyContent(ReaderDisplayMode::twoPages, {}, {edited, edited}, &canvas);
    EXPECT_EQ(canvas.annotationWrites, 2);
    EXPECT_EQ(canvas.records.value(highlight.id).note, u"changed"_qs);
    EXPECT_EQ(canvas.bookmarkedPages, QSet<int>{});
    EXPECT_EQ(canvas.displayMode(), ReaderDisplayMode::twoPages);
    EXPECT_EQ(canvas.displayModeWrites, 2);
}

// Annotations offered without a document must not be remembered as drawn; otherwise the second,
// identical call would look unchanged and nothing would appear.
TEST_F(CoordinatorTest, AnnotationsWaitForADocument)
{
    ReaderAnnotation underline{Uuid::random(), book, 40, ReaderAnnotationKind::underline, ReaderAnnotationColor::red,
                               {{1, 1, 1, 1}}, {}, {}, 1, 1};
    canvas.documentPresent = false;
    coordinator->applyAnnotations({underline}, &canvas);
    EXPECT_EQ(canvas.annotationWrites, 0);
    canvas.documentPresent = true;
    coordinator->applyAnnotations({underline}, &canvas);
    EXPECT_EQ(canvas.annotationWrites, 1);
    EXPECT_TRUE(canvas.records.contains(underline.id));
}

// Both events clear the flag of the initial layout. A rebind goes further: it reports the old
// position, drops the page waiting to be counted and forgets the display mode.
TEST_F(CoordinatorTest, ADisplayModeChangeOrARebindAllowsTheInitialLayoutAgain)
{
    coordinator->applyContent(ReaderDisplayMode::continuousScroll, {}, {}, &canvas);
    coordinator->applyInitialLayout(saved(0, {}, {}), &canvas, {});
    scheduler->runNextTurns();
    ASSERT_TRUE(coordinator->hasAppliedInitialLayout());
    coordinator->applyContent(ReaderDisplayMode::singlePage, {}, {}, &canvas);
    EXPECT_FALSE(coordinator->hasAppliedInitialLayout());

    coordinator->applyInitialLayout(saved(0, {}, {}), &canvas, {});
    scheduler->runNextTurns();
    canvas.scrollTo(4, 0.5);
    const Uuid other = Uuid::random();
    // The report has to come before the id is swapped, or page 4 of the old book would be stored
    // as a position in the new one.
    coordinator->rebind(other);
    ASSERT_EQ(states.size(), 1u) << "the left book's position is reported under its own id";
    EXPECT_EQ(states[0].bookID, book);
    EXPECT_EQ(states[0].pageIndex, 4);
    EXPECT_FALSE(coordinator->hasAppliedInitialLayout());
    EXPECT_FALSE(coordinator->coverageCandidatePage());
    scheduler->advance(5000ms);
    EXPECT_TRUE(covered.empty());
    // The mode equals the one already set, yet it is written a third time after continuous and
    // single page, because the rebind discarded the remembered mode.
    coordinator->applyContent(ReaderDisplayMode::singlePage, {}, {}, &canvas);
    EXPECT_EQ(canvas.displayModeWrites, 3) << "layout reconfigured after a rebind";
    // The canvas has not been scrolled since the last report, but the new book has had none, so
    // the flush still emits one.
    coordinator->flushState(&canvas);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1].bookID, other);
}

// Nothing is prefetched for the starting theme or for one that is off. With a theme on, a request
// holds the current page, a reach that is 4 in two-page mode, and a pixel scale.
TEST_F(CoordinatorTest, PrefetchFollowsTheThemeTheModeAndThePixelDensity)
{
    canvas.setScaleFactor(3.0);
    coordinator->prefetchThemedPages(&canvas);
    canvas.theme = PageTheme{PageThemeMode::off, PagePalette::graphite};
    coordinator->prefetchThemedPages(&canvas);
    EXPECT_TRUE(canvas.prefetches.empty());

    canvas.theme = PageTheme{PageThemeMode::lightnessInvert, PagePalette::graphite};
    canvas.scrollTo(4, 0.5);
    coordinator->applyContent(ReaderDisplayMode::twoPages, {}, {}, &canvas);
    canvas.inWindow = false;
    coordinator->prefetchThemedPages(&canvas);
    ASSERT_EQ(canvas.prefetches.size(), 2u);
    EXPECT_EQ(canvas.prefetches[0], (FakeReadingCanvas::Prefetch{4, 2, 3.0}));
    EXPECT_EQ(canvas.prefetches[1], (FakeReadingCanvas::Prefetch{4, 4, 3.0})) << "1.5 zoom at an assumed 2x";
    // The scale factor stays 3.0, so at backing 1 the zoom is 3.0 / 1.0 = 3. Outside a window the
    // density is assumed to be 2, which gives 3 * 2 = 6.
    canvas.backing = 1.0;
    coordinator->prefetchThemedPages(&canvas);
    EXPECT_EQ(canvas.prefetches[2], (FakeReadingCanvas::Prefetch{4, 4, 6.0}));
}

// A navigation moves once on the next turn and once more after a delay longer than 100 ms.
// Starting another in between must cancel the outstanding second move, or the reader would be
// pulled back to page 3; hence 3, 7, 7.
TEST_F(CoordinatorTest, NavigationMovesTwiceAndALaterNavigationTakesOver)
{
    coordinator->applyContent(ReaderDisplayMode::continuousScroll, {}, {}, &canvas);
    coordinator->navigate(3, &canvas);
    scheduler->runNextTurns();
    ASSERT_EQ(canvas.destinations.size(), 1u);
    EXPECT_EQ(canvas.destinations[0].page, 3);
    scheduler->advance(100ms);
    coordinator->navigate(7, &canvas);
    scheduler->advance(500ms);
    std::vector<int> pages;
    for (const auto& d : canvas.destinations)
        pages.push_back(d.page);
    EXPECT_EQ(pages, (std::vector<int>{3, 7, 7}));

    // Page 12 does not exist in ten pages: no move is made and the candidate for reading stays at
    // 7.
    coordinator->navigate(12, &canvas);
    scheduler->advance(500ms);
    EXPECT_EQ(canvas.destinations.size(), 3u);
    EXPECT_EQ(coordinator->coverageCandidatePage(), 7);

    coordinator->applyContent(ReaderDisplayMode::singlePage, {}, {}, &canvas);
    coordinator->navigate(2, &canvas);
    scheduler->advance(500ms);
    EXPECT_EQ(canvas.pageVisits, (std::vector<int>{2, 2}));
}

// The second argument of search is a running step number, not a match index. Only its direction
// against the last recorded step counts: up moves one match on, down moves one back.
TEST_F(CoordinatorTest, SearchShowsTheFirstHitAsSoonAsItArrivesAndStepsWithWrapAround)
{
    coordinator->search(u"  word\n"_qs, 0);
    EXPECT_EQ(search->starts, 1);
    EXPECT_EQ(search->query, u"word"_qs);
    EXPECT_EQ(canvas.clearSelections, 1);
    search->deliver({2});
    ASSERT_EQ(canvas.shownMatches.size(), 1u);
    EXPECT_EQ(canvas.shownMatches[0].pageIndex, 2);
    search->deliver({4, 6});
    EXPECT_EQ(canvas.shownMatches.size(), 1u);
    // Wrapping depends on this: the last match is known only once the search has finished.
    search->finish();

    coordinator->search(u"word "_qs, 0);
    EXPECT_EQ(search->starts, 1) << "the same trimmed query neither searches nor moves";
    coordinator->search(u"word"_qs, 3);
    coordinator->search(u"word"_qs, 7);
    EXPECT_EQ(coordinator->selectedMatch(), 2) << "a jump of the step moves one match";
    // From match 2, the last of three, a higher step wraps to 0; the lower step that follows goes
    // back around to 2.
    coordinator->search(u"word"_qs, 8);
    EXPECT_EQ(coordinator->selectedMatch(), 0);
    coordinator->search(u"word"_qs, 7);
    EXPECT_EQ(coordinator->selectedMatch(), 2);
    EXPECT_EQ(canvas.shownMatches.back().pageIndex, 6);

    coordinator->search(u"Word"_qs, 7);
    EXPECT_EQ(search->starts, 2) << "a change of letter case is a new query";
    coordinator->search(QString(), 7);
    EXPECT_TRUE(coordinator->matches().empty());
    EXPECT_EQ(coordinator->selectedMatch(), -1);
    EXPECT_FALSE(search->running);
}

// A step taken while there are no matches leaves lastStep at 0. A new query instead adopts the
// step passed with it, here 5, as the starting point for later comparisons.
TEST_F(CoordinatorTest, StepsWithoutMatchesAreNotRecorded)
{
    coordinator->search(u"absent"_qs, 0);
    search->finish();
    coordinator->search(u"absent"_qs, 1);
    EXPECT_EQ(coordinator->lastStep(), 0);
    coordinator->search(u"present"_qs, 5);
    EXPECT_EQ(coordinator->lastStep(), 5);
}

// While the search still runs, the end of the list is not final, so stepping over it waits instead
// of wrapping. A forward step is settled by the next hit to arrive; a backward step from the first
// match needs the last one and so waits for the finish.
TEST_F(CoordinatorTest, StepsPastTheMatchesFoundSoFarWaitForTheSearch)
{
    coordinator->search(u"word"_qs, 0);
    search->deliver({1, 2});
    coordinator->search(u"word"_qs, 1);
    coordinator->search(u"word"_qs, 2);  // past the last match found so far
    EXPECT_EQ(canvas.shownMatches.size(), 2u);
    search->deliver({5});
    ASSERT_EQ(canvas.shownMatches.size(), 3u);
    EXPECT_EQ(canvas.shownMatches.back().pageIndex, 5);

    coordinator->search(u"word"_qs, 1);
    coordinator->search(u"word"_qs, 0);
    coordinator->search(u"word"_qs, -1);  // before the first: the last, once known
    const auto shown = canvas.shownMatches.size();
    // A further hit does not settle the backward step, since more may follow. After the finish the
    // matches are pages 1, 2, 5 and 8, and index 3 is shown.
    search->deliver({8});
    EXPECT_EQ(canvas.shownMatches.size(), shown);
    search->finish();
    EXPECT_EQ(canvas.shownMatches.back().pageIndex, 8);
    EXPECT_EQ(coordinator->selectedMatch(), 3);
}

// The coordinator does not own the canvas, which may be destroyed while a layout and a navigation
// are still queued. Both the queued work and direct calls made later must notice this and do
// nothing.
TEST_F(CoordinatorTest, NothingHappensOnceTheCanvasIsGone)
{
    auto view = std::make_unique<FakeReadingCanvas>();
    coordinator->attach(view.get());
    coordinator->applyInitialLayout(saved(0, {}, {}), view.get(), {});
    coordinator->navigate(3, view.get());
    view.reset();
    scheduler->advance(5000ms);
    coordinator->changed();
    coordinator->activeStateChanged();
    coordinator->search(u"x"_qs, 1);
    EXPECT_TRUE(states.empty());
    EXPECT_FALSE(coordinator->hasAppliedInitialLayout());
}
