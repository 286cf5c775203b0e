/*
 * Tests a view that compares two pictures across a movable split, from its arithmetic up to its
 * input handling. The first tests call the layout and splitter functions directly with hand-worked
 * numbers; the fixture tests then expect matching numbers from a shown 400 × 300 view. Zoom and
 * split are values held by the view and mirrored into its scroll view, which clamps what it
 * displays, while handle drags, pinches and Ctrl+wheel write back to the view's values.
 */
#include "platform/desktop/HandPanClipView.h"
#include "platform/desktop/HoverCursor.h"
#include "platform/desktop/ZoomableImageComparisonView.h"

#include "support/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QPointingDevice>
#include <QSignalSpy>

using namespace qf;
using qf::test::sendMouse;

namespace {

QImage image(int width, int height, Qt::GlobalColor color)
{
    QImage result(width, height, QImage::Format_ARGB32);
    result.fill(color);
    return result;
}

TEST(ComparisonLayout, FitsImageBIntoTheContainerLessThePadding)
{
    // The padding leaves 376 × 276. The image fits at min(1.88, 2.76) = 1.88, which gives 376 ×
    // 188, and centring puts its top at (300 − 188) / 2 = 56.
    const auto layout = ComparisonLayout::compute(QSizeF(400, 300), QSizeF(200, 100), 12);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->documentSize, QSizeF(400, 300));
    EXPECT_EQ(layout->imageFrame, QRectF(12, 56, 376, 188));
    EXPECT_EQ(ComparisonLayout::compute(QSizeF(400, 300), QSizeF(0, 100), 12), std::nullopt);
    // Padding wider than the container still leaves one point for the image: 1 + 2 × 12 = 25.
    EXPECT_EQ(ComparisonLayout::compute(QSizeF(10, 10), QSizeF(100, 100), 12)->documentSize, QSizeF(25, 25));
}

TEST(ComparisonLayout, MasksCutTheFrameAtTheSplitOfTheVisibleWidth)
{
    const QRectF frame(12, 56, 376, 188);
    // The split lies at 0.5 × 400 = 200 in the document. Masks are measured from the frame's left
    // edge, so the cut is at 200 − 12 = 188.
    auto masks = ComparisonLayout::masks(QRectF(0, 0, 400, 300), frame, 0.5);
    ASSERT_TRUE(masks.has_value());
    EXPECT_EQ(masks->previous, QRectF(0, 0, 188, 188));
    EXPECT_EQ(masks->current, QRectF(188, 0, 188, 188));
    // Scrolled: the split stays at the same fraction of what is visible.
    masks = ComparisonLayout::masks(QRectF(100, 0, 200, 150), frame, 0.25);
    // 100 + 200 × 0.25 = 150 in the document, less the frame's 12.
    EXPECT_EQ(masks->previous.width(), 138);
    // Outside the frame the split sticks to its edges.
    EXPECT_EQ(ComparisonLayout::masks(QRectF(0, 0, 400, 300), frame, 0.01)->previous.width(), 0);
    // 0.99 × 400 − 12 = 384 is past the frame's width of 376. The ratio is used as given here;
    // clamping it to 0.05–0.95 is a separate step.
    EXPECT_EQ(ComparisonLayout::masks(QRectF(0, 0, 400, 300), frame, 0.99)->current.width(), 0);
    EXPECT_EQ(ComparisonLayout::masks(QRectF(0, 0, 400, 300), QRectF(), 0.5), std::nullopt);
}

TEST(ComparisonLayout, SplitRatioAndDrawing)
{
    EXPECT_EQ(ComparisonLayout::clampSplitRatio(0), 0.05);
    EXPECT_EQ(ComparisonLayout::clampSplitRatio(1), 0.95);
    EXPECT_EQ(ComparisonLayout::clampSplitRatio(0.3), 0.3);
    // Panning needs a zoom above 1 by more than a tolerance that lies between 0.00005 and 0.0002.
    EXPECT_TRUE(ComparisonLayout::handScrollingEnabled(1.0002));
    EXPECT_FALSE(ComparisonLayout::handScrollingEnabled(1.00005));
    // Larger images shrink into the frame, smaller ones keep their size; both centred.
    EXPECT_EQ(ComparisonLayout::imageDrawRect(QSizeF(400, 400), QRectF(12, 56, 376, 188)), QRectF(106, 56, 188, 188));
    EXPECT_EQ(ComparisonLayout::imageDrawRect(QSizeF(10, 10), QRectF(0, 0, 100, 50)), QRectF(45, 20, 10, 10));
}

TEST(ComparisonSplitterGeometry, LineAndHandleSitAtTheClampedSplit)
{
    using namespace ComparisonSplitterGeometry;
    const QSizeF size(400, 300);
    EXPECT_EQ(lineRect(size, 0.5), QRectF(199, 0, 2, 300));
    EXPECT_EQ(handleRect(size, 0.5), QRectF(178, 135, 44, 30));
    // The area that takes the pointer reaches 10 points beyond the drawn handle on each side.
    EXPECT_EQ(handleHitRect(size, 0.5), QRectF(168, 125, 64, 50));
    EXPECT_EQ(lineRect(size, 0).center().x(), 20);
    EXPECT_EQ(splitRatioForPointer(-5, 400), 0.05);
    EXPECT_EQ(splitRatioForPointer(1000, 400), 0.95);
    EXPECT_EQ(splitRatioForPointer(100, 400), 0.25);
    // A view without width must still yield a usable ratio instead of a division by zero.
    EXPECT_EQ(splitRatioForPointer(0.5, 0), 0.5);
}

// Holds a shown view of a square image and a 2:1 one. The different shapes reveal which of them
// sets the frame: the second, image B.
class ComparisonViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The same size as the container in the layout tests, so their numbers hold here too.
        view.resize(400, 300);
        view.show();
    }
    HandZoomComparisonScrollView* scroll() const { return view.scrollView(); }

    ZoomableImageComparisonView view{image(100, 100, Qt::red), image(200, 100, Qt::blue)};
};

TEST(ComparisonView, NothingIsLaidOutBeforeTheFirstUpdate)
{
    // Built without the fixture, whose SetUp shows the view and so brings about the first layout.
    ZoomableImageComparisonView view(image(100, 100, Qt::red), image(200, 100, Qt::blue));
    EXPECT_EQ(view.zoom(), 1.0);
    EXPECT_EQ(view.splitRatio(), 0.5);
    EXPECT_FALSE(view.scrollView()->lastLayoutKey().has_value());
    EXPECT_TRUE(view.scrollView()->previousMask().isEmpty());
    EXPECT_TRUE(view.scrollView()->allowsMagnification());
    EXPECT_EQ(view.scrollView()->minMagnification(), 0.25);
    EXPECT_EQ(view.scrollView()->maxMagnification(), 6.0);
}

TEST_F(ComparisonViewTest, BothImagesShareTheFrameOfImageB)
{
    EXPECT_EQ(scroll()->imageFrame(), QRectF(12, 56, 376, 188));
    EXPECT_EQ(scroll()->previousMask(), QRectF(0, 0, 188, 188));
    EXPECT_EQ(scroll()->currentMask(), QRectF(188, 0, 188, 188));
    EXPECT_FALSE(scroll()->isHandScrollingEnabled());
    EXPECT_EQ(scroll()->handClipView()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ComparisonViewTest, SplitRatioIsClampedForDisplayAndDrag)
{
    view.setSplitRatio(0);
    // The view keeps the value it was given; the scroll view clamps its own copy for display.
    EXPECT_EQ(view.splitRatio(), 0);
    EXPECT_EQ(scroll()->splitRatio(), 0.05);
    EXPECT_EQ(scroll()->previousMask().width(), 8);  // 400 × 0.05 − 12
    EXPECT_EQ(QRectF(view.overlay()->handle()->geometry()).center().x(), 20);

    // Dragging the handle past the right edge stops at 0.95.
    QWidget* handle = view.overlay()->handle();
    const QPointF centre(handle->width() / 2.0, handle->height() / 2.0);
    sendMouse(handle, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    // The press alone writes the clamped ratio back, turning the view's 0 into 0.05.
    EXPECT_EQ(view.splitRatio(), 0.05);
    // The handle's centre starts at x = 20, so 80 further is 100, and 100 / 400 = 0.25.
    sendMouse(handle, QEvent::MouseMove, centre + QPointF(80, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(view.splitRatio(), 0.25);
    sendMouse(handle, QEvent::MouseMove, centre + QPointF(2000, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(view.splitRatio(), 0.95);
    sendMouse(handle, QEvent::MouseButtonRelease, centre + QPointF(2000, 0), Qt::LeftButton, Qt::NoButton);

    // Only the line and the handle take the mouse.
    const QRegion mask = view.overlay()->mask();
    // Line and handle now sit at 0.95 × 400 = 380. They stood at x = 100 during the drag, so the
    // third check also catches a mask that stayed behind.
    EXPECT_TRUE(mask.contains(QPoint(380, 150)));
    EXPECT_TRUE(mask.contains(QPoint(380, 5)));
    EXPECT_FALSE(mask.contains(QPoint(100, 150)));
    auto* modifier = view.overlay()->handle()->findChild<HoverCursorModifier*>();
    ASSERT_NE(modifier, nullptr);
    EXPECT_EQ(modifier->cursor().shape(), Qt::SizeHorCursor);
}

TEST_F(ComparisonViewTest, ZoomIsMirroredIntoTheMagnificationWithinItsRange)
{
    const QRectF frame = scroll()->imageFrame();
    view.setZoom(10);
    EXPECT_EQ(scroll()->magnification(), 6.0);
    EXPECT_EQ(view.zoom(), 10);
    EXPECT_TRUE(scroll()->isHandScrollingEnabled());
    EXPECT_EQ(scroll()->handClipView()->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(scroll()->imageFrame(), frame);  // zooming scales, frames stay

    view.setZoom(1.00005);
    EXPECT_EQ(scroll()->magnification(), 1.00005);
    view.setZoom(1.0);
    EXPECT_EQ(scroll()->magnification(), 1.00005);  // within the tolerance: left alone
    EXPECT_FALSE(scroll()->isHandScrollingEnabled());
}

TEST_F(ComparisonViewTest, ScrollingAZoomedPictureKeepsTheSplitOnScreen)
{
    view.setZoom(2);
    scroll()->scrollToPoint(QPointF(60, 40));
    scroll()->reflectScrolledClipView();
    const QRectF visible = scroll()->contentBounds();
    EXPECT_EQ(visible.x(), 60);
    // With 200 points visible from x = 60, the split would lie at 60 + 100 = 160 and the mask
    // would be 148 wide.
    EXPECT_DOUBLE_EQ(scroll()->previousMask().width(), visible.x() + visible.width() * 0.5 - 12);
}

TEST_F(ComparisonViewTest, PinchZoomsAndReportsTheMagnificationOnce)
{
    QSignalSpy spy(&view, &ZoomableImageComparisonView::zoomChanged);
    QWidget* viewport = scroll()->viewport();
    QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(100, 100),
                              QPointF(100, 100), viewport->mapToGlobal(QPointF(100, 100)), 0.5, QPointF());
    QCoreApplication::sendEvent(viewport, &event);
    EXPECT_EQ(scroll()->magnification(), 1.5);
    EXPECT_EQ(view.zoom(), 1.5);
    // One signal per pinch: writing the new zoom into the view must not echo back as a second
    // change.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(scroll()->isHandScrollingEnabled());
}

TEST_F(ComparisonViewTest, FramesChangeOnlyWithTheContainerImageBOrPadding)
{
    const ComparisonLayoutKey key = *scroll()->lastLayoutKey();
    view.setSplitRatio(0.3);
    EXPECT_TRUE(*scroll()->lastLayoutKey() == key);
    view.resize(800, 300);
    EXPECT_EQ(scroll()->lastLayoutKey()->containerSize, QSizeF(800, 300));
    // Now the height limits the fit: 276 / 100 = 2.76 gives 552 × 276, and (800 − 552) / 2 = 124.
    EXPECT_EQ(scroll()->imageFrame(), QRectF(124, 12, 552, 276));
}

TEST_F(ComparisonViewTest, CtrlWheelZoomsAboutThePointer)
{
    QSignalSpy spy(&view, &ZoomableImageComparisonView::zoomChanged);
    QWidget* viewport = scroll()->viewport();
    // An angle delta of 120 is one notch of an ordinary wheel, worth a factor of 1.1.
    QWheelEvent event(QPointF(100, 100), viewport->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &event);
    EXPECT_DOUBLE_EQ(scroll()->magnification(), 1.1);
    EXPECT_DOUBLE_EQ(view.zoom(), 1.1);
    EXPECT_EQ(spy.count(), 1);
}

}  // namespace

