// The bridge and the coordinator driving the real canvas on a generated book.

#include "ManualScheduler.h"
#include "SurfaceTestPdf.h"

#include "model/Date.h"
#include "reader/surface/ContextPDFView.h"
#include "reader/surface/PDFReaderView.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace qf {
namespace {

using namespace std::chrono_literals;

class ReaderSurfaceTest : public ::testing::Test {
protected:
    ReaderSurfaceTest()
    {
        auto opened = ThemedPDFDocument::openData(test::surfaceBook(12));
        EXPECT_EQ(opened.status, PdfOpenStatus::ok);
        document = opened.document;
    }

    PDFReaderView::Inputs inputs(ReadingState state)
    {
        PDFReaderView::Inputs in;
        in.bookID = book;
        in.url = u"/books/surface.pdf"_qs;
        in.document = document;
        in.state = state;
        in.displayMode = state.displayMode;
        in.onStateChange = [this](const ReadingState& s) { states.push_back(s); };
        in.onInitialZoom = [this](double zoom) { zooms.push_back(zoom); };
        return in;
    }

    void make(const PDFReaderView::Inputs& in, QSize size = QSize(800, 600))
    {
        ReaderViewServices services;
        services.scheduler = scheduler;
        services.markupLedger = std::make_shared<MarkupCommandLedger>();
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        bridge = std::make_unique<PDFReaderView>(in, PDFReaderView::readingCanvas(window.get()), services);
        canvas = qobject_cast<ContextPDFView*>(bridge->makeView()->canvasObject());
        ASSERT_TRUE(canvas);
        EXPECT_EQ(canvas->parentWidget(), window.get());
        canvas->resize(size);
        window->show();
        bridge->update(in);
        settle();
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            scheduler->runNextTurns();
            QCoreApplication::processEvents();
            document->waitForIdle();
        }
    }

    // Hands the bridge a new search and waits until the whole book is searched.
    void searchFor(PDFReaderView::Inputs& in, const QString& query)
    {
        in.searchQuery = query;
        bridge->update(in);
        while (bridge->coordinator().isSearching())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        settle();
    }

    // The text lines sit near the top of each page (y 660 to 712 in page space).
    bool matchIsVisible(int page) const
    {
        const QPointF top = canvas->viewportPointFor(page, QPointF(72, 712));
        const QPointF bottom = canvas->viewportPointFor(page, QPointF(72, 655));
        return canvas->viewport()->rect().contains(top.toPoint()) && canvas->viewport()->rect().contains(bottom.toPoint());
    }

    // Where the scroll bar draws one of its parts, as the style lays it out.
    static QRect scrollBarPart(const QScrollBar* bar, QStyle::SubControl part)
    {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.subControls = QStyle::SC_All;
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
    }

    ScopedClockOverride clock{500.0};
    Uuid book = Uuid::random();
    std::shared_ptr<ThemedPDFDocument> document;
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>();
    std::vector<ReadingState> states;
    std::vector<double> zooms;
    std::unique_ptr<QWidget> window;  // owns the canvas
    ContextPDFView* canvas = nullptr;
    std::unique_ptr<PDFReaderView> bridge;  // reports into the lists above when it goes
};

TEST_F(ReaderSurfaceTest, TheSavedZoomPageAndPositionWithinThePageComeBack)
{
    for (const auto mode : {ReaderDisplayMode::continuousScroll, ReaderDisplayMode::singlePage}) {
        SCOPED_TRACE(int(mode));
        const ReadingState saved(book, 5, 0.7, 1.5, mode, 0);
        make(inputs(saved));
        EXPECT_DOUBLE_EQ(canvas->scaleFactor(), 1.5 * canvas->backingScale());
        EXPECT_EQ(zooms.back(), 1.5);
        const auto captured = bridge->coordinator().captureState(canvas);
        ASSERT_TRUE(captured);
        EXPECT_EQ(captured->pageIndex, 5);
        EXPECT_NEAR(captured->scrollPosition.value_or(-1), 0.7, 0.001);
        EXPECT_NEAR(captured->zoomScale.value_or(0), 1.5, 0.001);
        EXPECT_TRUE(bridge->coordinator().matchesLastEmitted(*captured) || states.empty());

        // Nothing moved: leaving reports nothing new beyond the restored position.
        bridge->dismantle();
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back().pageIndex, 5);
        EXPECT_NEAR(states.back().scrollPosition.value_or(-1), 0.7, 0.001);
        states.clear();
    }
}

TEST_F(ReaderSurfaceTest, SearchSelectsTheFirstHitAndStepsThroughTheBook)
{
    auto in = inputs(ReadingState(book));
    make(in);
    searchFor(in, u"THIRD LINE 7"_qs);
    ASSERT_EQ(bridge->coordinator().matches().size(), 1u);
    EXPECT_EQ(canvas->selectedText(), u"third line 7"_qs);
    EXPECT_TRUE(matchIsVisible(7));

    searchFor(in, u"second line"_qs);
    EXPECT_EQ(bridge->coordinator().matches().size(), 12u);
    EXPECT_TRUE(matchIsVisible(0));
    in.searchStep = -1;
    bridge->update(in);
    settle();
    EXPECT_EQ(canvas->selectedText(), u"second line"_qs);
    EXPECT_TRUE(matchIsVisible(11)) << "previous from the first match wraps to the last";
}

// A page wider than the view shows from its left edge, where its lines start, however the view
// came to be narrow; the scroll bar stands where the page is drawn, and its arrows move both alike.
TEST_F(ReaderSurfaceTest, APageWiderThanTheViewShowsWhereItsLinesStart)
{
    const auto leftEdgeShows = [&](int page) {
        const auto rect = canvas->pageRectInViewport(page);
        return rect && rect->left() == 0 && rect->width() > canvas->viewport()->width();
    };

    // Opened for the first time, in a narrow view.
    make(inputs(ReadingState(book)), QSize(470, 560));
    QScrollBar* bar = canvas->horizontalScrollBar();
    ASSERT_EQ(canvas->currentPage(), 0);
    EXPECT_TRUE(leftEdgeShows(0)) << canvas->pageRectInViewport(0)->left();
    EXPECT_EQ(bar->value(), bar->minimum());
    const QRect groove = scrollBarPart(bar, QStyle::SC_ScrollBarGroove);
    const QRect thumb = scrollBarPart(bar, QStyle::SC_ScrollBarSlider);
    EXPECT_EQ(thumb.left(), groove.left());
    // The thumb is as much of the groove as the view is of the page.
    EXPECT_NEAR(double(thumb.width()) / groove.width(),
                canvas->viewport()->width() / canvas->pageRectInViewport(0)->width(), 0.03);

    // The right arrow moves the page left and the thumb right, by the same amount.
    const double pageLeft = canvas->pageRectInViewport(0)->left();
    const int value = bar->value();
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(bar, Qt::LeftButton, {}, scrollBarPart(bar, QStyle::SC_ScrollBarAddLine).center());
    ASSERT_GT(bar->value(), value);
    EXPECT_EQ(canvas->pageRectInViewport(0)->left(), pageLeft - (bar->value() - value));
    EXPECT_GT(scrollBarPart(bar, QStyle::SC_ScrollBarSlider).left(), thumb.left());

    // Going to a page shows the start of its lines, wherever the view stood across.
    std::optional<std::int64_t> target = 4;
    auto in = inputs(ReadingState(book));
    in.targetPage = {[&] { return target; }, [&](std::optional<std::int64_t> page) { target = page; }};
    bridge->update(in);
    settle();
    EXPECT_FALSE(target);
    EXPECT_EQ(canvas->currentPage(), 4);
    EXPECT_TRUE(leftEdgeShows(4)) << canvas->pageRectInViewport(4)->left();

    // The left arrow undoes the right one.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(bar, Qt::LeftButton, {}, scrollBarPart(bar, QStyle::SC_ScrollBarAddLine).center());
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(bar, Qt::LeftButton, {}, scrollBarPart(bar, QStyle::SC_ScrollBarSubLine).center());
    EXPECT_TRUE(leftEdgeShows(4));
    EXPECT_EQ(scrollBarPart(bar, QStyle::SC_ScrollBarSlider).left(), thumb.left());
    bridge->dismantle();

    // Opened in a wide view where the page fits, then narrowed as when the sidebar's contents
    // arrive: the page keeps its left edge in view.
    make(inputs(ReadingState(book)));
    ASSERT_LT(canvas->pageRectInViewport(0)->width(), canvas->viewport()->width());
    canvas->resize(470, 560);
    settle();
    EXPECT_TRUE(leftEdgeShows(0)) << canvas->pageRectInViewport(0)->left();
}

}  // namespace
}  // namespace qf
