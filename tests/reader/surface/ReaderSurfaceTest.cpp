// The bridge and the coordinator driving the real canvas on a generated book.

#include "ManualScheduler.h"
#include "SurfaceTestPdf.h"

#include "model/Date.h"
#include "reader/surface/ContextPDFView.h"
#include "reader/surface/PDFReaderView.h"

#include <QCoreApplication>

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

    void make(const PDFReaderView::Inputs& in)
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
        canvas->resize(800, 600);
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

}  // namespace
}  // namespace qf
