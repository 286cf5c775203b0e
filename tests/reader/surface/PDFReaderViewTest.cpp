/*
 * Exercises the bridge that turns a set of reader inputs into calls on a canvas. A test builds
 * inputs, lets makeBridge create the view and run the first update, then changes a field, calls
 * update again and checks the fake canvas's counters and logs. The central rule is that update may
 * be repeated freely: unchanged inputs must cause no new work, while a changed URL, book, mode,
 * command or theme causes just the work it needs. Deferred effects show after the scheduler is
 * stepped.
 */
#include "FakeReadingCanvas.h"
#include "ManualScheduler.h"
#include "ScriptedSearch.h"

#include "model/Date.h"
#include "reader/surface/PDFReaderView.h"
#include "reader/surface/ReaderColors.h"

#include <gtest/gtest.h>

using namespace qf;
using namespace qf::test;
using namespace std::chrono_literals;

namespace {

// The fixture owns the canvases, so a test can still inspect one after its bridge has been
// dismantled or destroyed.
struct BridgeTest : ::testing::Test {
    ScopedClockOverride clock{1000.0};
    Uuid book = Uuid::random();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    // Shared by the bridges of one test, which is how a second bridge knows about commands the
    // first has handled.
    std::shared_ptr<MarkupCommandLedger> ledger = std::make_shared<MarkupCommandLedger>();
    std::vector<std::unique_ptr<FakeReadingCanvas>> canvases;
    // Borrowed pointers, in order of creation; each search belongs to whoever asked makeSearch for
    // it.
    std::vector<ScriptedSearch*> searches;
    std::vector<ReadingState> states;
    std::vector<double> initialZooms;
    std::optional<std::int64_t> targetPage;
    std::vector<int> toggled;

    PDFReaderView::Inputs inputs()
    {
        PDFReaderView::Inputs in;
        in.bookID = book;
        in.url = u"/library/book.pdf"_qs;
        in.state = ReadingState(book, 3, std::nullopt, std::nullopt, ReaderDisplayMode::continuousScroll, 0);
        // A getter and setter pair over the fixture's field, so the bridge can both read the
        // target and clear it.
        in.targetPage = {[this] { return targetPage; }, [this](std::optional<std::int64_t> p) { targetPage = p; }};
        in.onInitialZoom = [this](double zoom) { initialZooms.push_back(zoom); };
        in.onStateChange = [this](const ReadingState& state) { states.push_back(state); };
        in.onToggleBookmark = [this](std::int64_t page) { toggled.push_back(int(page)); };
        return in;
    }

    // Runs the whole start: build, makeView, first update, then the deferred turn. Tests therefore
    // begin with the initial layout and restore done, and counts of 1 already cover both makeView
    // and an update.
    std::unique_ptr<PDFReaderView> makeBridge(const PDFReaderView::Inputs& in)
    {
        PDFReaderView::Services services;
        services.scheduler = scheduler;
        services.markupLedger = ledger;
        services.makeSearch = [this] {
            auto search = std::make_unique<ScriptedSearch>();
            searches.push_back(search.get());
            return search;
        };
        auto bridge = std::make_unique<PDFReaderView>(
            in,
            [this](const Uuid&) {
                // Twenty pages, so targets 12 and 14 exist and 40 does not. Setting a theme marks
                // the document as one that can be themed; an empty theme means it cannot.
                canvases.push_back(std::make_unique<FakeReadingCanvas>(20));
                canvases.back()->theme = PageTheme{};
                return canvases.back().get();
            },
            services);
        bridge->makeView();
        bridge->update(in);
        scheduler->runNextTurns();
        return bridge;
    }
    // The newest canvas; once a second bridge is made this no longer refers to the first one's.
    FakeReadingCanvas& canvas() { return *canvases.back(); }
};

}  // namespace

TEST_F(BridgeTest, CreationLoadsTheDocumentAndTheSavedStateOnceAndTheFirstUpdateRedoesNothing)
{
    auto in = inputs();
    in.searchQuery = u"quire"_qs;
    auto bridge = makeBridge(in);
    EXPECT_EQ(canvas().bookID(), book);
    EXPECT_FALSE(canvas().autoScales);
    EXPECT_EQ(canvas().documentWrites, 1);
    EXPECT_EQ(canvas().displayModeWrites, 1);
    EXPECT_EQ(canvas().destinations.size(), 1u);
    EXPECT_EQ(canvas().destinations[0].page, 3);
    // No zoom was saved, so 1.0 is reported, while the scale factor checked next is 2.0 because it
    // includes the backing scale.
    EXPECT_EQ(initialZooms, std::vector<double>{1.0});
    EXPECT_DOUBLE_EQ(canvas().scaleFactor(), 2.0);
    EXPECT_EQ(canvas().focusRequests, 0);
    EXPECT_EQ(searches[0]->starts, 1) << "the search runs with the current query";
    ASSERT_TRUE(canvas().callbacks.onToggleBookmark);
    canvas().callbacks.onToggleBookmark(4);
    EXPECT_EQ(toggled, std::vector<int>{4});
    EXPECT_FALSE(canvas().callbacks.onCopyLocalLinkToPage) << "absent stays absent";

    // A further update with equal inputs must not reload the document, jump back to page 3 or
    // restart the search.
    bridge->update(in);
    scheduler->runNextTurns();
    EXPECT_EQ(canvas().documentWrites, 1);
    EXPECT_EQ(canvas().destinations.size(), 1u);
    EXPECT_EQ(searches[0]->starts, 1);
}

// The document is replaced and the search restarted within update itself, while layout and restore
// follow on the next turn. Matches from the old document would point at wrong pages, so the search
// runs again although the query is the same.
TEST_F(BridgeTest, ANewURLReplacesTheDocumentResetsTheSearchAndRestoresAgain)
{
    auto in = inputs();
    in.searchQuery = u"quire"_qs;
    auto bridge = makeBridge(in);
    searches[0]->deliver({1});
    ASSERT_EQ(bridge->coordinator().matches().size(), 1u);

    in.url = u"/library/book-2.pdf"_qs;
    in.state.zoomScale = 1.5;
    bridge->update(in);
    EXPECT_EQ(canvas().documentWrites, 2);
    EXPECT_EQ(searches[0]->starts, 2) << "the same query searches the new document";
    // Replacing a document asks for focus, unlike the creation, which asks for none.
    EXPECT_EQ(canvas().focusRequests, 1);
    scheduler->runNextTurns();
    EXPECT_EQ(initialZooms, (std::vector<double>{1.0, 1.5}));
    EXPECT_EQ(canvas().destinations.size(), 2u);
}

// The scroll to page 6 is still waiting for its quiet period when the book changes, so the rebind
// has to report it, under the old id, before the new document is loaded.
TEST_F(BridgeTest, AnotherBookRebindsReportsTheLeftBookAndRedrawsItsAnnotations)
{
    auto in = inputs();
    ReaderAnnotation mark{Uuid::random(), book, 1, ReaderAnnotationKind::highlight, ReaderAnnotationColor::yellow,
                          {{1, 2, 3, 4}}, {}, {}, 5, 5};
    in.annotations = {mark};
    auto bridge = makeBridge(in);
    EXPECT_EQ(canvas().annotationWrites, 1);
    canvas().scrollTo(6, 0.5);

    const Uuid other = Uuid::random();
    in.bookID = other;
    in.url = u"/library/other.pdf"_qs;
    bridge->update(in);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].bookID, book);
    EXPECT_EQ(states[0].pageIndex, 6);
    EXPECT_EQ(canvas().bookID(), other);
    // The annotation list is unchanged, so comparing it alone would skip the drawing and leave the
    // new document bare. Emptying it first forces the second write: 1 + 2 = 3.
    EXPECT_EQ(canvas().annotationWrites, 3) << "emptied, then drawn again";
    EXPECT_TRUE(canvas().records.contains(mark.id));
    EXPECT_EQ(canvas().documentWrites, 2);
}

// A switch lays out again at the place and zoom the reader has now, which the saved state
// (page 3 at zoom 1) reaches only after a quiet period.
TEST_F(BridgeTest, ADisplayModeSwitchLaysOutAndRestoresWhereTheReaderStandsNow)
{
    auto in = inputs();
    auto bridge = makeBridge(in);
    // Moves the live canvas without letting time pass, so the inputs still say page 3 with no
    // zoom. A restore from them would throw the reader back.
    canvas().goToPageFraction(7, 0.4);
    canvas().setScaleFactor(1.5 * canvas().backingScale());
    in.displayMode = ReaderDisplayMode::singlePage;
    bridge->update(in);
    scheduler->runNextTurns();
    EXPECT_EQ(canvas().displayMode(), ReaderDisplayMode::singlePage);
    ASSERT_EQ(initialZooms.size(), 2u);
    EXPECT_DOUBLE_EQ(initialZooms.back(), 1.5);
    ASSERT_FALSE(canvas().fractions.empty());
    EXPECT_EQ(canvas().fractions.back().page, 7);
    EXPECT_DOUBLE_EQ(canvas().fractions.back().fraction, 0.4);
    EXPECT_EQ(canvas().documentWrites, 1);
}

// With the initial layout over, update writes max(zoom, 0.25) times the backing scale of 2, at
// once and without a scheduler turn. Thus 1.5 gives 3.0, 0.1 gives 0.5 and 8 gives 16.
TEST_F(BridgeTest, TheUsersZoomGovernsOnceTheInitialLayoutIsOver)
{
    auto in = inputs();
    auto bridge = makeBridge(in);
    in.usesInitialLayout = false;
    struct Case {
        double zoom;
        double before;
        double after;
    };
    // Scales within about a hundredth of the wanted 3.0, such as 2.995 and 3.01, are left alone,
    // which avoids rewriting the scale over tiny differences. NaN changes nothing.
    for (const Case& c : {Case{1.5, 2.0, 3.0}, Case{1.5, 2.995, 2.995}, Case{1.5, 3.01, 3.01}, Case{0.1, 2.0, 0.5},
                          Case{8.0, 2.0, 16.0}, Case{std::numeric_limits<double>::quiet_NaN(), 2.0, 2.0}}) {
        canvas().setScaleFactor(c.before);
        in.zoom = c.zoom;
        bridge->update(in);
        EXPECT_DOUBLE_EQ(canvas().scaleFactor(), c.after) << c.zoom << " from " << c.before;
    }
}

// The inputs keep carrying the command after it was handled, so each update sees it again. The id,
// not the kind or colour, decides whether it is new.
TEST_F(BridgeTest, AMarkupCommandIsActedOnOncePerIdAlsoByABridgeMadeAnew)
{
    auto in = inputs();
    in.markupCommand = PDFReaderView::MarkupCommand{Uuid::random(), ReaderAnnotationKind::underline,
                                                    ReaderAnnotationColor::red};
    auto bridge = makeBridge(in);
    bridge->update(in);
    bridge->update(in);
    scheduler->runNextTurns();
    ASSERT_EQ(canvas().editorRequests.size(), 1u);
    EXPECT_EQ(canvas().editorRequests[0],
              (FakeReadingCanvas::EditorRequest{ReaderAnnotationKind::underline, ReaderAnnotationColor::red}));

    in.markupCommand = PDFReaderView::MarkupCommand{Uuid::random(), ReaderAnnotationKind::underline,
                                                    ReaderAnnotationColor::red};
    bridge->update(in);
    scheduler->runNextTurns();
    EXPECT_EQ(canvas().editorRequests.size(), 2u) << "equal style, new id: a new request";

    // The reader screen is made anew for the next book while the command stays stored.
    bridge->dismantle();
    // The new bridge has its own canvas and knows nothing of the old one; only the shared ledger
    // stops it from opening the editor again.
    auto next = makeBridge(in);
    next->update(in);
    scheduler->runNextTurns();
    EXPECT_TRUE(canvas().editorRequests.empty());
}

// The target is cleared on a later turn, and only if it still holds the page that was handled.
// With 14 requested and 15 set in between, clearing blindly would lose the newer request.
TEST_F(BridgeTest, ATargetPageIsShownAndClearedUnlessAnotherReplacedIt)
{
    auto in = inputs();
    auto bridge = makeBridge(in);
    targetPage = 12;
    bridge->update(in);
    scheduler->runNextTurns();
    EXPECT_FALSE(targetPage);
    EXPECT_EQ(canvas().destinations.back().page, 12);

    targetPage = 14;
    bridge->update(in);
    targetPage = 15;
    scheduler->runNextTurns();
    EXPECT_EQ(targetPage, 15);

    targetPage = 40;  // beyond the book: not shown, still cleared
    bridge->update(in);
    scheduler->advance(1s);
    EXPECT_FALSE(targetPage);
}

// The paper colour follows the palette. The desk takes it over only for midnight in a light
// appearance; sepia keeps the normal desk, and a dark appearance uses the dark desk for both.
TEST_F(BridgeTest, ThePageThemeSetsPaperAndDeskColoursOnlyWhenItChanges)
{
    auto in = inputs();
    auto bridge = makeBridge(in);
    const QColor desk = readerDeskColor(QPalette());
    EXPECT_EQ(canvas().deskColor, desk);
    // The first theme equals the one the canvas already has, so only the desk colour is set.
    EXPECT_EQ(canvas().themeWrites, 0);
    // In a dark appearance the desk is the dark appearance's own under-page grey, whatever the
    // application palette says.
    const QColor darkDesk = readerDeskColor(test::darkPalette());
    EXPECT_LT(darkDesk.lightness(), 60);

    struct Case {
        PagePalette palette;
        bool light;
        QColor desk;
    };
    const QColor midnight = paperColor(PagePalette::midnight).toColor();
    for (const Case& c : {Case{PagePalette::sepia, true, desk}, Case{PagePalette::midnight, true, midnight},
                          Case{PagePalette::sepia, false, darkDesk},
                          Case{PagePalette::midnight, false, darkDesk}}) {
        canvas().lightAppearance = c.light;
        in.pageTheme = PageTheme{PageThemeMode::monochrome, c.palette};
        bridge->update(in);
        EXPECT_EQ(canvas().pageBackground, paperColor(c.palette).toColor());
        EXPECT_EQ(canvas().deskColor, c.desk);
    }
    const int writes = canvas().themeWrites;
    const int passes = canvas().backgroundPasses;
    // Repeating the update with the same theme and appearance causes neither a theme write nor
    // another background pass.
    bridge->update(in);
    EXPECT_EQ(canvas().themeWrites, writes);
    EXPECT_EQ(canvas().backgroundPasses, passes);

    // Inverting lightness makes paper and desk black whatever the palette, here sepia.
    in.pageTheme = PageTheme{PageThemeMode::lightnessInvert, PagePalette::sepia};
    canvas().lightAppearance = true;
    bridge->update(in);
    EXPECT_EQ(canvas().pageBackground, QColor(Qt::black));
    EXPECT_EQ(canvas().deskColor, QColor(Qt::black));

    // A document that is not themed only gets the desk colour.
    canvas().theme.reset();
    in.pageTheme = PageTheme{};
    bridge->update(in);
    EXPECT_FALSE(canvas().theme);
    // The black is left over from the previous theme: for a document without theming the page
    // background is not touched.
    EXPECT_EQ(canvas().pageBackground, QColor(Qt::black));
}

// The position must be read while the canvas is still observed, so the report comes before the
// detaching. The save that was pending is dropped, or the same position would arrive a second
// time.
TEST_F(BridgeTest, TakingTheCanvasDownReportsTheLastPositionFirst)
{
    auto in = inputs();
    auto bridge = makeBridge(in);
    canvas().scrollTo(9, 0.25);
    bridge->dismantle();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].pageIndex, 9);
    EXPECT_FALSE(canvas().observed());
    scheduler->advance(5s);
    EXPECT_EQ(states.size(), 1u);
}

// Destroying the bridge has to do the same as dismantle: report the unsaved position, then stop
// observing a canvas that outlives it.
TEST_F(BridgeTest, ABridgeDroppedWithoutTakingDownStillReportsThePosition)
{
    auto bridge = makeBridge(inputs());
    canvas().scrollTo(8, 0.5);
    bridge.reset();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].pageIndex, 8);
    EXPECT_FALSE(canvas().observed());
}
