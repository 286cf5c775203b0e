#include "reader/surface/ContextPDFView.h"
#include "reader/surface/PDFSearchField.h"

#include "SurfaceTestPdf.h"
#include "support/FakeUrlOpener.h"
#include "support/WidgetTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>

namespace qf {
namespace {

class CanvasTest : public ::testing::Test {
protected:
    void open(int pages, ReaderDisplayMode mode = ReaderDisplayMode::continuousScroll)
    {
        auto opened = ThemedPDFDocument::openData(test::surfaceBook(pages));
        ASSERT_EQ(opened.status, PdfOpenStatus::ok);
        show(opened.document, mode);
    }

    void show(std::shared_ptr<ThemedPDFDocument> shown, ReaderDisplayMode mode = ReaderDisplayMode::continuousScroll)
    {
        document = std::move(shown);
        canvas = std::make_unique<ContextPDFView>(bookID);
        canvas->resize(800, 600);
        canvas->show();
        canvas->setDocument(document);
        canvas->setScaleFactor(canvas->backingScale());  // zoom 1: one logical pixel per point
        canvas->setDisplayMode(mode);
        canvas->setCallbacks(callbacks());
        settle();
    }

    ReadingCanvasCallbacks callbacks()
    {
        ReadingCanvasCallbacks c;
        c.onCreateAnnotation = [this](const ReaderAnnotation& a) { created.push_back(a); };
        c.onPresentEditor = [this](const ReaderItemEditorDraft& d) { drafts.push_back(d); };
        c.onCopyLocalLinkToPage = [this](int page) { linkedPages.push_back(page); };
        return c;
    }

    // Renders and queued work finish; nothing waits on the clock.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            document->waitForIdle();
        }
        QCoreApplication::processEvents();
    }

    QPoint at(int page, double x, double y) const { return canvas->viewportPointFor(page, QPointF(x, y)).toPoint(); }

    void press(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mousePress(canvas->viewport(), Qt::LeftButton, mods, p);
    }
    void drag(QPoint from, QPoint to)
    {
        press(from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), canvas->viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas->viewport(), &move);
        QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(canvas.get(), Qt::Key(k), mods); }

    Uuid bookID = Uuid::random();
    std::shared_ptr<ThemedPDFDocument> document;
    std::unique_ptr<ContextPDFView> canvas;
    std::vector<ReaderAnnotation> created;
    std::vector<ReaderItemEditorDraft> drafts;
    std::vector<int> linkedPages;
};

TEST_F(CanvasTest, TheFirstPageIsRenderedAloneThenTheOthersAndItsPaintIsAnnounced)
{
    auto opened = ThemedPDFDocument::openData(test::surfaceBook(8));
    ASSERT_EQ(opened.status, PdfOpenStatus::ok);
    document = opened.document;
    canvas = std::make_unique<ContextPDFView>(bookID);
    canvas->resize(800, 600);
    canvas->show();
    std::vector<std::pair<int, int>> arrivals;  // page, renders made by then
    QObject::connect(canvas.get(), &ContextPDFView::pageBitmapArrived, canvas.get(),
                     [&](int page) { arrivals.push_back({page, document->renderCount()}); });
    int firstPaints = 0;
    QObject::connect(canvas.get(), &ContextPDFView::firstPagePainted, canvas.get(), [&] { ++firstPaints; });
    canvas->setDocument(document);
    canvas->setScaleFactor(canvas->backingScale() * 0.4);  // two pages and more in view
    ASSERT_TRUE(QTest::qWaitFor([&] { return !arrivals.empty(); }, 60000));
    EXPECT_EQ(arrivals.front(), std::make_pair(0, 1));
    // The other visible pages and their neighbours follow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrivals.size() >= 3; }, 60000));
    settle();
    std::set<int> pages;
    for (const auto& arrival : arrivals)
        pages.insert(arrival.first);
    EXPECT_TRUE(pages.count(1) && pages.count(2)) << pages.size();
    // Once per document, after a paint that showed a page.
    canvas->viewport()->repaint();
    settle();
    EXPECT_EQ(firstPaints, 1);
}

// The neighbours rendered ahead are what the window holds: with several pages in the window,
// those within a window's height below and half of it above; at a zoom where a page is taller
// than the window, only the page before and the one after, in every display mode.
TEST_F(CanvasTest, NeighboursRenderedAheadAreAsManyAsTheWindowHolds)
{
    struct Case {
        const char* what;
        ReaderDisplayMode mode;
        double zoom;
        std::set<int> rendered;  // at page 6 in view
    };
    const Case cases[] = {
        {"continuous at 0.4", ReaderDisplayMode::continuousScroll, 0.4, {5, 6, 7, 8, 9}},
        {"continuous at 3", ReaderDisplayMode::continuousScroll, 3.0, {5, 6, 7}},
        {"single page at 3", ReaderDisplayMode::singlePage, 3.0, {5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(14, c.mode);
        canvas->setScaleFactor(canvas->backingScale() * c.zoom);
        settle();
        document->plainCache().clear();
        canvas->goToPage(6);
        settle();
        ASSERT_EQ(canvas->currentPage(), 6);
        std::set<int> rendered;
        for (int page = 0; page < 14; ++page) {
            const double scale = canvas->scaleFactor();
            if (!document->cachedRender({page, document->theme(), document->pixelSize(page, scale, scale)}).isNull())
                rendered.insert(page);
        }
        EXPECT_EQ(rendered, c.rendered);
    }
}

TEST_F(CanvasTest, AFirstPageAskedForElsewhereIsShownWithoutASecondRender)
{
    // The reader asks for the first page before the canvas has the document.
    auto opened = ThemedPDFDocument::openData(test::surfaceBook(2));
    ASSERT_EQ(opened.status, PdfOpenStatus::ok);
    document = opened.document;
    canvas = std::make_unique<ContextPDFView>(bookID);
    canvas->resize(800, 600);
    canvas->show();
    const double scale = canvas->backingScale();
    int reader = 0;
    QPointer<ContextPDFView> view(canvas.get());
    document->requestRenders(&reader, {{0, document->theme(), document->pixelSize(0, scale, scale)}},
                             [view](int page) {
                                 QMetaObject::invokeMethod(
                                     qApp,
                                     [view, page] {
                                         if (view)
                                             view->pageRendered(page);
                                     },
                                     Qt::QueuedConnection);
                             });
    canvas->setDocument(document);
    canvas->setScaleFactor(scale);
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->hasPaintedPage(); }, 60000));
    settle();
    // Page 0 once, then its neighbour.
    EXPECT_EQ(document->renderCount(), 2);
}

TEST_F(CanvasTest, AFirstPageFoundReadyIsPaintedBeforeAnyOtherIsRendered)
{
    // The reader's loader rendered page 0 before handing the document over; the canvas's
    // viewport cannot paint yet.
    auto opened = ThemedPDFDocument::openData(test::surfaceBook(3));
    ASSERT_EQ(opened.status, PdfOpenStatus::ok);
    document = opened.document;
    canvas = std::make_unique<ContextPDFView>(bookID);
    canvas->resize(800, 600);
    canvas->viewport()->setUpdatesEnabled(false);
    canvas->show();
    const double scale = canvas->backingScale();
    document->renderBeforeHandOver({0, document->theme(), document->pixelSize(0, scale, scale)});
    canvas->setDocument(document);
    canvas->setScaleFactor(scale);
    settle();
    EXPECT_EQ(document->renderCount(), 1);
    EXPECT_FALSE(canvas->hasPaintedPage());
    // Once it shows, its neighbour follows.
    canvas->viewport()->setUpdatesEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->hasPaintedPage(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            document->waitForIdle();
            return document->renderCount() >= 2;
        },
        60000));
    EXPECT_FALSE(document->cachedRender({1, document->theme(), document->pixelSize(1, scale, scale)}).isNull());
}

TEST_F(CanvasTest, LaysOutEachModeAndKeepsTheCurrentPageRule)
{
    open(6);
    EXPECT_EQ(canvas->currentPage(), 0);
    EXPECT_EQ(canvas->pageRectInViewport(1)->top(), 798);
    canvas->goToPage(2);
    EXPECT_EQ(canvas->currentPage(), 2);
    // Scrolling within the page keeps it current.
    canvas->verticalScrollBar()->setValue(canvas->verticalScrollBar()->value() + 500);
    EXPECT_EQ(canvas->currentPage(), 2);

    canvas->setDisplayMode(ReaderDisplayMode::singlePage);
    EXPECT_EQ(canvas->currentPage(), 2);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(canvas->pageRectInViewport(i).has_value(), i == 2) << i;

    canvas->setDisplayMode(ReaderDisplayMode::twoPages);
    EXPECT_TRUE(canvas->pageRectInViewport(1) && canvas->pageRectInViewport(2));
    canvas->goToPage(0);
    EXPECT_TRUE(canvas->pageRectInViewport(0));
    EXPECT_FALSE(canvas->pageRectInViewport(1));
}

// In a viewport narrower than a page, every change of layout, zoom or size leaves the current
// page in view: on the cover spread the empty left slot alone filled the view.
TEST_F(CanvasTest, ANarrowViewportKeepsTheCurrentPageInViewThroughEveryChange)
{
    open(6);
    canvas->resize(470, 560);
    settle();
    const auto pageShows = [&](int page) {
        const auto rect = canvas->pageRectInViewport(page);
        if (!rect)
            return false;
        const QRectF shown = rect->intersected(QRectF(canvas->viewport()->rect()));
        // As much of the page as the viewport can hold across.
        return shown.width() >= std::min(rect->width(), double(canvas->viewport()->width())) - 1;
    };
    const auto currentPageShows = [&] {
        const std::optional<int> page = canvas->currentPage();
        return page && pageShows(*page);
    };

    canvas->setDisplayMode(ReaderDisplayMode::twoPages);
    EXPECT_EQ(canvas->currentPage(), 0);
    EXPECT_TRUE(pageShows(0)) << "cover at " << canvas->pageRectInViewport(0)->left();

    // Paging to a spread shows the page asked for, then the one after it across the spread.
    canvas->goToPage(2);
    EXPECT_TRUE(pageShows(2));
    EXPECT_EQ(canvas->currentPage(), 2);
    canvas->goToDestination(1, QPointF(306, 600));
    EXPECT_TRUE(pageShows(1));
    EXPECT_EQ(canvas->currentPage(), 1);

    // Zoom and size keep the page that shows, in every layout.
    for (ReaderDisplayMode mode : {ReaderDisplayMode::twoPages, ReaderDisplayMode::singlePage,
                                   ReaderDisplayMode::continuousScroll}) {
        SCOPED_TRACE(int(mode));
        canvas->setDisplayMode(mode);
        canvas->goToPage(3);
        ASSERT_TRUE(currentPageShows());
        const int page = *canvas->currentPage();
        for (double zoom : {2.0, 0.5, 1.3}) {
            canvas->setScaleFactor(canvas->backingScale() * zoom);
            EXPECT_EQ(canvas->currentPage(), page) << zoom;
            EXPECT_TRUE(currentPageShows()) << zoom;
        }
        for (QSize size : {QSize(300, 500), QSize(900, 700), QSize(470, 560)}) {
            canvas->resize(size);
            settle();
            EXPECT_EQ(canvas->currentPage(), page) << size.width();
            EXPECT_TRUE(currentPageShows()) << size.width();
        }
    }
}

// Across a change of zoom, size or layout the view moves sideways in one step, straight to where
// the current page shows: an offset set on the way and then corrected is a visible jump.
TEST_F(CanvasTest, AChangeOfLayoutMovesTheViewAcrossInOneStep)
{
    open(8);
    canvas->resize(470, 560);
    settle();
    canvas->setDisplayMode(ReaderDisplayMode::twoPages);
    canvas->goToPage(4);  // the right page of its spread, which is wider than the view
    ASSERT_EQ(canvas->currentPage(), 4);
    std::vector<int> offsets;
    QObject::connect(canvas->horizontalScrollBar(), &QScrollBar::valueChanged, canvas.get(),
                     [&](int value) { offsets.push_back(value); });
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"zoom in", [&] { canvas->setScaleFactor(canvas->backingScale() * 2); }},
        {"zoom out", [&] { canvas->setScaleFactor(canvas->backingScale() * 0.7); }},
        {"zoom back", [&] { canvas->setScaleFactor(canvas->backingScale()); }},
        {"narrower", [&] { canvas->resize(360, 560); }},
        {"wider", [&] { canvas->resize(600, 560); }},
        {"narrow again", [&] { canvas->resize(470, 560); }},
        {"single page", [&] { canvas->setDisplayMode(ReaderDisplayMode::singlePage); }},
        {"continuous", [&] { canvas->setDisplayMode(ReaderDisplayMode::continuousScroll); }},
        {"two pages", [&] { canvas->setDisplayMode(ReaderDisplayMode::twoPages); }},
    };
    for (const Change& change : changes) {
        offsets.clear();
        change.apply();
        settle();
        EXPECT_LE(offsets.size(), 1u) << change.what << ": " << ::testing::PrintToString(offsets);
        EXPECT_EQ(canvas->currentPage(), 4) << change.what;
        const auto rect = canvas->pageRectInViewport(4);
        ASSERT_TRUE(rect) << change.what;
        EXPECT_GT(rect->intersected(QRectF(canvas->viewport()->rect())).width(), 0) << change.what;
    }
}

TEST_F(CanvasTest, TopPositionRoundTripsAndDestinationsGoToTheTop)
{
    open(5);
    canvas->goToPageFraction(3, 0.4);
    const auto position = canvas->topPosition();
    ASSERT_TRUE(position);
    EXPECT_EQ(position->pageIndex, 3);
    EXPECT_NEAR(*position->fraction, 0.4, 2.0 / 792);

    canvas->goToDestination(1, QPointF(306, 600));
    EXPECT_NEAR(canvas->viewportPointFor(1, QPointF(306, 600)).y(), 0, 1);
    EXPECT_EQ(canvas->currentPage(), 1);

    // Zoomed past the viewport's width, the point is centred horizontally.
    canvas->setScaleFactor(canvas->backingScale() * 3);
    canvas->goToDestination(2, QPointF(300, 700));
    const QPointF shown = canvas->viewportPointFor(2, QPointF(300, 700));
    EXPECT_NEAR(shown.x(), canvas->viewport()->width() / 2.0, 2);
    EXPECT_NEAR(shown.y(), 0, 1);
}

// On a page turned by 90 or 270 degrees page-space y runs across the screen: the place is
// measured down the page as shown, so it survives a zoom and a saved position comes back.
TEST_F(CanvasTest, PlacesOnRotatedPagesAreMeasuredDownThePageAsShown)
{
    for (const int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        auto opened = ThemedPDFDocument::openData(test::surfaceBook(5, rotation));
        ASSERT_EQ(opened.status, PdfOpenStatus::ok);
        document = opened.document;
        canvas = std::make_unique<ContextPDFView>(bookID);
        canvas->resize(800, 600);
        canvas->show();
        canvas->setDocument(document);
        canvas->setScaleFactor(canvas->backingScale());
        const double shownHeight = canvas->pageRectInViewport(3)->height();

        for (const double fraction : {0.25, 0.8}) {
            canvas->goToPageFraction(3, fraction);
            const auto position = canvas->topPosition();
            ASSERT_TRUE(position);
            EXPECT_EQ(position->pageIndex, 3);
            EXPECT_NEAR(*position->fraction, fraction, 2.0 / shownHeight);
            // The viewport's top stands that far down the page as shown.
            EXPECT_NEAR(-canvas->pageRectInViewport(3)->top(), (1 - fraction) * shownHeight, 2);
        }

        // Zooming keeps the place.
        canvas->goToPageFraction(2, 0.7);
        canvas->setScaleFactor(canvas->backingScale() * 1.5);
        const auto zoomed = canvas->topPosition();
        ASSERT_TRUE(zoomed);
        EXPECT_EQ(zoomed->pageIndex, 2);
        EXPECT_NEAR(*zoomed->fraction, 0.7, 0.01);
        canvas->setScaleFactor(canvas->backingScale());

        // The top of a page as shown goes to the top of the viewport.
        const auto top = canvas->pageTopLeft(4);
        ASSERT_TRUE(top);
        canvas->goToDestination(4, *top);
        EXPECT_NEAR(canvas->pageRectInViewport(4)->top(), 0, 1);
        EXPECT_NEAR(*canvas->topPosition()->fraction, 1, 0.01);
        EXPECT_FALSE(canvas->pageTopLeft(5));
        // Wider than the view, the page shows from its left edge as shown.
        canvas->setScaleFactor(canvas->backingScale() * 1.5);
        canvas->goToDestination(4, *top);
        EXPECT_NEAR(canvas->pageRectInViewport(4)->left(), 0, 1);
        EXPECT_NEAR(canvas->pageRectInViewport(4)->top(), 0, 1);
    }
}

TEST_F(CanvasTest, KeysPageInThePagedModesAndScrollInContinuous)
{
    open(6, ReaderDisplayMode::singlePage);
    key(Qt::Key_Right);
    EXPECT_EQ(canvas->currentPage(), 1);
    key(Qt::Key_Space);
    EXPECT_EQ(canvas->currentPage(), 2);
    key(Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(canvas->currentPage(), 1);
    key(Qt::Key_PageDown);
    EXPECT_EQ(canvas->currentPage(), 2);
    key(Qt::Key_Right, Qt::ShiftModifier);  // Shift is allowed
    EXPECT_EQ(canvas->currentPage(), 3);
    key(Qt::Key_Right, Qt::ControlModifier);  // not with Control
    EXPECT_EQ(canvas->currentPage(), 3);
    key(Qt::Key_End);
    EXPECT_EQ(canvas->currentPage(), 5);
    key(Qt::Key_Right);
    EXPECT_EQ(canvas->currentPage(), 5);

    canvas->setDisplayMode(ReaderDisplayMode::twoPages);
    key(Qt::Key_Home);
    EXPECT_EQ(canvas->currentPage(), 0);
    key(Qt::Key_Right);  // from the cover to the first pair
    EXPECT_TRUE(canvas->pageRectInViewport(1) && canvas->pageRectInViewport(2));
    key(Qt::Key_Right);  // a whole spread on
    EXPECT_TRUE(canvas->pageRectInViewport(3) && canvas->pageRectInViewport(4));
    key(Qt::Key_Left);
    EXPECT_TRUE(canvas->pageRectInViewport(1));

    canvas->setDisplayMode(ReaderDisplayMode::continuousScroll);
    canvas->goToPage(0);
    key(Qt::Key_Right);
    EXPECT_EQ(canvas->currentPage(), 0);
    const int before = canvas->verticalScrollBar()->value();
    key(Qt::Key_PageDown);
    EXPECT_GT(canvas->verticalScrollBar()->value(), before);
    key(Qt::Key_End);
    EXPECT_EQ(canvas->currentPage(), 5);
}

TEST_F(CanvasTest, SelectsByDragDoubleClickAndShiftClick)
{
    open(3);
    drag(at(0, 71, 704), at(0, 400, 704));
    EXPECT_EQ(canvas->selectedText(), "Line one of page 0");
    canvas->copySelection();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Line one of page 0");

    QTest::mouseDClick(canvas->viewport(), Qt::LeftButton, Qt::NoModifier, at(0, 100, 704));
    EXPECT_EQ(canvas->selectedText(), "one");

    // Shift-click extends the selection into the next line.
    press(at(0, 71, 704));
    QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, Qt::NoModifier, at(0, 71, 704));
    press(at(0, 98, 684), Qt::ShiftModifier);
    QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(0, 98, 684));
    const auto lines = canvas->selectionsByLine();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Line one of page 0");
    EXPECT_TRUE(lines[1].text.startsWith("sec"));

    // Across pages, in reading order.
    canvas->selectText(0, 0, 1, 4);
    const auto across = canvas->selectionsByLine();
    ASSERT_EQ(across.size(), 4u);
    EXPECT_EQ(across[3].pageIndex, 1);
    EXPECT_EQ(across[3].text, "Line");
}

TEST_F(CanvasTest, MarkupModeMarksEveryLineOnePerPage)
{
    open(3);
    canvas->setMarkup(true, ReaderAnnotationKind::underline, ReaderAnnotationColor::green);
    // From the last line of page 0 to the second line of page 1.
    canvas->selectText(0, 36, 1, 30);
    QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, Qt::NoModifier, at(1, 300, 300));
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0].pageIndex, 0);
    EXPECT_EQ(created[0].rects.size(), 1u);
    EXPECT_EQ(created[1].pageIndex, 1);
    EXPECT_EQ(created[1].rects.size(), 2u);
    EXPECT_EQ(created[1].color, ReaderAnnotationColor::red);  // underlines are red
    EXPECT_EQ(created[1].bookID, bookID);
    EXPECT_FALSE(canvas->hasSelection());
}

// The editor's draft from a selection over several lines marks every line, not the first.
TEST_F(CanvasTest, DraftFromASelectionMarksEveryLine)
{
    open(2);
    canvas->selectText(0, 0, 0, 49);
    canvas->presentEditorForSelection(ReaderAnnotationKind::highlight, ReaderAnnotationColor::blue);
    ASSERT_EQ(drafts.size(), 1u);
    const ReaderAnnotation* a = drafts[0].annotationRecord();
    ASSERT_TRUE(a);
    EXPECT_TRUE(drafts[0].isNew());
    EXPECT_EQ(a->rects.size(), 3u);
    EXPECT_EQ(a->color, ReaderAnnotationColor::blue);
    EXPECT_EQ(a->selectedText, "Line one of page 0 second line here 0 third line 0");
    EXPECT_FALSE(canvas->hasSelection());

    // Without a selection there is no draft.
    canvas->presentEditorForSelection(ReaderAnnotationKind::highlight, ReaderAnnotationColor::blue);
    EXPECT_EQ(drafts.size(), 1u);
}

TEST_F(CanvasTest, InternalLinksNavigateAndMissingPagesDoNothing)
{
    open(6);
    const QPoint link = at(0, 100, 510);
    press(link);
    QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, Qt::NoModifier, link);
    EXPECT_EQ(canvas->currentPage(), 3);

    // A link whose page is gone: the canvas does not move.
    auto opened = ThemedPDFDocument::openData(test::surfaceBook(2));
    canvas->setDocument(opened.document);
    document = opened.document;
    settle();
    press(at(0, 100, 510));
    QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, Qt::NoModifier, at(0, 100, 510));
    EXPECT_EQ(canvas->currentPage(), 0);
}

// A web link is handed to the desktop; when nothing could open it (no browser), a window over
// the reader says so and shows its address.
TEST_F(CanvasTest, AWebLinkThatNothingCouldOpenSaysSoAndShowsItsAddress)
{
    test::FakeUrlOpener opener;
    open(2);
    const QPoint link = at(0, 120, 460);
    press(link);
    QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, Qt::NoModifier, link);
    ASSERT_EQ(opener.opened, std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/"))});
    EXPECT_FALSE(canvas->findChild<QMessageBox*>());

    opener.fails = true;
    press(link);
    QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, Qt::NoModifier, link);
    ASSERT_EQ(opener.opened.size(), 2u);
    auto* alert = canvas->findChild<QMessageBox*>();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->text(), linkFailureMessage(QUrl(QStringLiteral("https://example.org/"))));
    EXPECT_EQ(alert->text(), QStringLiteral("The link could not be opened. Its address is:\nhttps://example.org/"));
    QTest::keyClick(alert, Qt::Key_Escape);
    EXPECT_FALSE(alert->isVisible());
}

TEST_F(CanvasTest, AnnotationsHitTestTopmostFirstAndSwallowClicks)
{
    open(2);
    ReaderAnnotation lower;
    lower.id = Uuid::random();
    lower.pageIndex = 0;
    lower.kind = ReaderAnnotationKind::highlight;
    lower.rects = {{72, 690, 200, 30}};
    lower.createdAt = 1;
    ReaderAnnotation upper = lower;
    upper.id = Uuid::random();
    upper.kind = ReaderAnnotationKind::strikeOut;
    upper.rects = {{72, 698, 50, 10}};
    upper.createdAt = 2;
    upper.note = "a note";
    canvas->setAnnotationRecords({{lower.id, lower}, {upper.id, upper}});

    EXPECT_EQ(canvas->annotationRecordAt(0, QPointF(80, 700))->id, upper.id);
    EXPECT_EQ(canvas->annotationRecordAt(0, QPointF(200, 700))->id, lower.id);
    EXPECT_FALSE(canvas->annotationRecordAt(0, QPointF(80, 600)));
    EXPECT_FALSE(canvas->annotationRecordAt(1, QPointF(80, 700)));

    // A click on an annotation selects nothing and clears the selection.
    canvas->selectText(0, 0, 0, 4);
    press(at(0, 200, 700));
    QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, Qt::NoModifier, at(0, 200, 700));
    EXPECT_FALSE(canvas->hasSelection());

    // The context menu on it offers its editor.
    const auto items = canvas->contextMenuItemsAt(at(0, 80, 700));
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].title, "Edit Strikethrough…");
    canvas->triggerMenuItem(items[0]);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].id(), upper.id);
    EXPECT_FALSE(drafts[0].isNew());

    // Hovering one with a note shows it; leaving the annotation closes it.
    QTest::mouseMove(canvas->viewport(), at(0, 80, 700));
    EXPECT_EQ(canvas->previewedAnnotationID(), upper.id);
    QTest::mouseMove(canvas->viewport(), at(0, 80, 400));
    EXPECT_FALSE(canvas->previewedAnnotationID());
}

TEST_F(CanvasTest, ContextMenuOnSelectionAndPage)
{
    open(2);
    canvas->setBookmarkedPages({1});
    canvas->selectText(0, 0, 0, 18);
    std::unique_ptr<QMenu> menu(canvas->contextMenuAt(at(0, 100, 704)));
    QStringList titles;
    for (QAction* action : menu->actions())
        titles.push_back(action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(titles, (QStringList{"Copy", "-", "Highlight…", "Underline…", "Strikethrough…", "-", "Add Bookmark…",
                                   "Copy Link to This Page"}));

    // "Highlight…" opens the editor on a new highlight in the markup colour.
    canvas->setMarkup(false, ReaderAnnotationKind::highlight, ReaderAnnotationColor::pink);
    menu.reset(canvas->contextMenuAt(at(0, 100, 704)));
    menu->actions()[2]->trigger();
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].annotationRecord()->color, ReaderAnnotationColor::pink);

    // On the bookmarked page, away from any selection.
    const auto items = canvas->contextMenuItemsAt(at(1, 300, 300));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "Edit Bookmark…");
    EXPECT_EQ(canvas->contextPageIndex(), 1);
    canvas->triggerMenuItem(items[1]);
    EXPECT_EQ(linkedPages, (std::vector<int>{1}));
    canvas->triggerMenuItem(items[0]);  // no record: a new bookmark for the page
    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_TRUE(drafts[1].isNew());
    EXPECT_EQ(drafts[1].bookmarkRecord()->pageIndex, 1);
}

TEST_F(CanvasTest, PaintsPaperThenTheRenderedPageInTheTheme)
{
    open(2);
    QImage frame = canvas->viewport()->grab().toImage();
    const QPoint black = at(0, 350, 350);  // inside the page's black square
    const QPoint paper = at(0, 500, 760);
    EXPECT_EQ(QColor(frame.pixel(paper)), QColor(Qt::white));
    EXPECT_LT(QColor(frame.pixel(black)).lightness(), 30);

    canvas->setDocumentTheme({PageThemeMode::lightnessInvert, PagePalette::graphite});
    canvas->setPageBackground(Qt::black);
    settle();
    frame = canvas->viewport()->grab().toImage();
    EXPECT_LT(QColor(frame.pixel(paper)).lightness(), 10);
    EXPECT_GT(QColor(frame.pixel(black)).lightness(), 225);

    // A scale nothing was rendered at yet: the nearest held bitmap stands in at once.
    canvas->setScaleFactor(canvas->backingScale() * 1.2);
    frame = canvas->viewport()->grab().toImage();
    EXPECT_GT(QColor(frame.pixel(at(0, 350, 350))).lightness(), 200);
}

}  // namespace
}  // namespace qf

namespace qf {
namespace {

TEST_F(CanvasTest, CursorsShowTextAndLinks)
{
    open(2);
    QTest::mouseMove(canvas->viewport(), at(0, 100, 704));
    EXPECT_EQ(canvas->viewport()->cursor().shape(), Qt::IBeamCursor);
    QTest::mouseMove(canvas->viewport(), at(0, 80, 455));
    EXPECT_EQ(canvas->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(canvas->viewport(), at(0, 500, 200));
    EXPECT_EQ(canvas->viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(CanvasTest, WheelScrollsButNeverZooms)
{
    open(4);
    const double scale = canvas->scaleFactor();
    const QPoint centre = canvas->viewport()->rect().center();
    QWheelEvent zoom(centre, canvas->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(canvas->viewport(), &zoom);
    EXPECT_EQ(canvas->scaleFactor(), scale);
    QWheelEvent down(centre, canvas->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(canvas->viewport(), &down);
    EXPECT_GT(canvas->verticalScrollBar()->value(), 0);

    // In single-page mode the wheel turns the page at the end of it.
    canvas->setDisplayMode(ReaderDisplayMode::singlePage);
    canvas->goToPage(1);
    canvas->verticalScrollBar()->setValue(canvas->verticalScrollBar()->maximum());
    QCoreApplication::sendEvent(canvas->viewport(), &down);
    EXPECT_EQ(canvas->currentPage(), 2);
}

// Pages that keep failing (their file emptied in place under the open book) are tried once when
// they come into view, not again on every step of a scroll that keeps them there: each try had
// dropped a worker's instance and opened the whole document again.
TEST_F(CanvasTest, PagesThatKeepFailingAreNotRenderedAgainOnEveryScroll)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("book.pdf"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(test::surfaceBook(10)) > 0);
    }
    auto opened = ThemedPDFDocument::open(path);
    ASSERT_EQ(opened.status, PdfOpenStatus::ok);
    show(opened.document);
    const auto shown = [&](int page) {
        const double scale = canvas->scaleFactor();
        return PageRenderRequest{page, document->theme(), document->pixelSize(page, scale, scale)};
    };
    ASSERT_FALSE(document->cachedRender(shown(0)).isNull());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    canvas->goToPage(6);
    settle();
    document->waitForIdle();
    ASSERT_TRUE(document->renderFailed(shown(6)));
    const int opens = document->workerInstancesOpened();
    const int renders = document->renderCount();
    for (int step = 0; step < 30; ++step) {
        canvas->verticalScrollBar()->setValue(canvas->verticalScrollBar()->value() + 2);
        settle();
    }
    EXPECT_EQ(canvas->currentPage(), 6);
    EXPECT_EQ(document->workerInstancesOpened(), opens);
    EXPECT_EQ(document->renderCount(), renders);
}

// A page that cannot be drawn says so on its paper (plain paper would pass for an empty page),
// here because another PDF was copied over the book's file while it was open.
TEST_F(CanvasTest, APageThatCannotBeDrawnSaysSoOnThePage)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("book.pdf"));
    const auto write = [&](const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
            && file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
    };
    ASSERT_TRUE(write(test::surfaceBook(10)));
    auto opened = ThemedPDFDocument::open(path);
    ASSERT_EQ(opened.status, PdfOpenStatus::ok);
    show(opened.document);
    const auto shown = [&](int page) {
        const double scale = canvas->scaleFactor();
        return PageRenderRequest{page, document->theme(), document->pixelSize(page, scale, scale)};
    };
    ASSERT_FALSE(document->cachedRender(shown(0)).isNull());
    {
        QFile file(path);
        const QByteArray other = test::surfaceBook(2, 90);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(other) == other.size());
    }
    canvas->goToPage(6);
    settle();
    ASSERT_TRUE(document->renderFailed(shown(6)));
    EXPECT_TRUE(document->fileChanged());

    const QImage shot = canvas->viewport()->grab().toImage();
    const QRect page = canvas->pageRectInViewport(6)->toAlignedRect() & shot.rect();
    ASSERT_GT(page.height(), 100);
    int inked = 0;
    for (int y = page.top(); y <= page.bottom(); ++y)
        for (int x = page.left(); x <= page.right(); ++x)
            inked += qGray(shot.pixel(x, y)) < 160;
    EXPECT_GT(inked, 100) << "the page is plain paper";
}

TEST(CanvasFocus, TakesTheFocusUnlessATextFieldHasIt)
{
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* canvas = new ContextPDFView(Uuid::random(), &window);
    canvas->move(0, 40);
    window.resize(400, 400);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    canvas->focusCanvas();
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->hasFocus());
    field->clearFocus();
    canvas->focusCanvas();
    QCoreApplication::processEvents();
    EXPECT_TRUE(canvas->hasFocus());
}

// The reader's search field keeps the focus only when the user chose it: the focus the chain
// leaves there while a screen is built goes to the page.
TEST(CanvasFocus, TheSearchFieldKeepsTheFocusOnlyWhenChosen)
{
    QWidget window;
    auto* field = new PDFSearchField(&window);
    auto* canvas = new ContextPDFView(Uuid::random(), &window);
    canvas->move(0, 40);
    window.resize(400, 400);
    window.show();
    QApplication::setActiveWindow(&window);

    field->setFocus(Qt::TabFocusReason);
    canvas->focusCanvas();
    QCoreApplication::processEvents();
    EXPECT_TRUE(canvas->hasFocus());

    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(field->hasFocus());
    canvas->focusCanvas();
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->hasFocus());

    canvas->setFocus(Qt::MouseFocusReason);
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(field, QStringLiteral("word"));
    canvas->focusCanvas();
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->hasFocus()) << "typed in";

    // Find (a focus request) chooses it too.
    canvas->setFocus(Qt::MouseFocusReason);
    field->update(QString(), Uuid());
    field->update(QString(), Uuid::random());
    canvas->focusCanvas();
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->hasFocus());
}

TEST(CanvasDocument, AbsurdPageSizesAreCappedAndEmptyBoxesBecomeLetterPages)
{
    test::PdfContent pdf;
    test::PageContent huge;
    huge.mediaBox = QRectF(0, 0, 100000, 200000);
    test::PageContent empty;
    empty.mediaBox = QRectF(0, 0, 0, 0);
    test::PageContent normal;
    pdf.pages = {huge, empty, normal};
    const auto doc = ThemedPDFDocument::openData(test::buildPdf(pdf)).document;
    ASSERT_TRUE(doc);
    EXPECT_LE(doc->pageSize(0).height(), ThemedPDFDocument::maxPageSide);
    EXPECT_NEAR(doc->pageSize(0).width() / doc->pageSize(0).height(), 0.5, 1e-6);
    EXPECT_EQ(doc->pageSize(1), QSizeF(612, 792));
    EXPECT_LE(doc->pixelSize(0, 2, 2).height(), ThemedPDFDocument::maxBitmapSide);

    ContextPDFView canvas(Uuid::random());
    canvas.resize(600, 400);
    canvas.show();
    canvas.setDocument(doc);
    canvas.setScaleFactor(canvas.backingScale());
    canvas.goToPage(2);
    EXPECT_EQ(canvas.currentPage(), 2);
    doc->waitForIdle();
    QCoreApplication::processEvents();
    (void)canvas.grab();  // paints without trouble
}

}  // namespace
}  // namespace qf
