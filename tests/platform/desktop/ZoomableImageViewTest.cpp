/*
 * Tests a view that shows one picture fitted at zoom 1 and pannable once it outgrows its
 * container. The pure layout functions come first, with numbers worked by hand; the fixture tests
 * then follow a zoom value from the view into its scroll view and back. Pinches and Ctrl+wheel go
 * the other way round: the scroll view asks for a new zoom, the view stores and signals it, and
 * the layout follows. Between layouts the visible centre is kept as a fraction of the document,
 * and a key of the last inputs tells whether there is anything to do.
 */
#include "platform/desktop/HandPanClipView.h"
#include "platform/desktop/ZoomableImageView.h"

#include <gtest/gtest.h>

#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <QPointingDevice>
#include <QSignalSpy>

#include <cmath>

using namespace qf;

namespace {

QImage image(int width, int height)
{
    QImage result(width, height, QImage::Format_ARGB32);
    result.fill(Qt::darkCyan);
    return result;
}

void pinch(QWidget* viewport, double magnification)
{
    QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(50, 50),
                              QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), magnification, QPointF());
    QCoreApplication::sendEvent(viewport, &event);
}

// A mouse wheel turned by `notches` with the given modifiers.
bool wheel(QWidget* viewport, int notches, Qt::KeyboardModifiers modifiers)
{
    QWheelEvent event(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &event);
    return event.isAccepted();
}

TEST(ZoomLayout, ZoomOneFitsTheImageInsideThePadding)
{
    // 300 − 2 × 10 leaves 280, so the image scales by 2.8 to 280 × 140, and (300 − 140) / 2 = 80
    // centres it. The document is no smaller than the container.
    const ZoomLayout::Result fitted = ZoomLayout::compute(QSizeF(100, 50), 1, QSizeF(300, 300), 0, 10);
    EXPECT_EQ(fitted.documentSize, QSizeF(300, 300));
    EXPECT_EQ(fitted.imageFrame, QRectF(10, 80, 280, 140));
    EXPECT_FALSE(ZoomLayout::handScrollingEnabled(fitted.documentSize, QSizeF(300, 300)));

    const ZoomLayout::Result doubled = ZoomLayout::compute(QSizeF(100, 50), 2, QSizeF(300, 300), 0, 10);
    // The doubled image is 560 × 280; adding the padding gives 580 × 300. Being wider than the
    // container is enough to turn on panning, though the height still fits.
    EXPECT_EQ(doubled.documentSize, QSizeF(580, 300));
    EXPECT_EQ(doubled.imageFrame, QRectF(10, 10, 560, 280));
    EXPECT_TRUE(ZoomLayout::handScrollingEnabled(doubled.documentSize, QSizeF(300, 300)));
}

TEST(ZoomLayout, TopInsetBandAndRounding)
{
    // The image is centred in the part below the top band.
    const ZoomLayout::Result inset = ZoomLayout::compute(QSizeF(100, 50), 1, QSizeF(300, 300), 40, 10);
    // Below the band 260 points remain, so the top is 40 + (260 − 140) / 2 = 100.
    EXPECT_EQ(inset.imageFrame, QRectF(10, 100, 280, 140));
    // A half point rounds away from zero, measured from the bottom edge.
    const ZoomLayout::Result half = ZoomLayout::compute(QSizeF(100, 100), 1, QSizeF(301, 500), 0, 0);
    // The free height of 199 leaves 99.5 below the image. That rounds to 100, so the top is 500 −
    // 100 − 301 = 99; rounding from the top would give 100.
    EXPECT_EQ(half.imageFrame.y(), 99);
    EXPECT_EQ(half.imageFrame.height(), 301);
    // A container narrower than the padding still leaves one point to fit into.
    const ZoomLayout::Result narrow = ZoomLayout::compute(QSizeF(100, 50), 1, QSizeF(10, 10), 0, 12);
    EXPECT_EQ(narrow.imageFrame.size(), QSizeF(1, 0.5));
    EXPECT_EQ(narrow.documentSize, QSizeF(25, 24.5));
}

TEST(ZoomLayout, ClampingAnchorsAndPinches)
{
    EXPECT_EQ(ZoomLayout::clampZoom(0.1, 0.25, 6), 0.25);
    EXPECT_EQ(ZoomLayout::clampZoom(10, 0.25, 6), 6);
    EXPECT_EQ(ZoomLayout::clampZoom(1, 2, 1.5), 1.5);  // raised first, then lowered
    // The pinch multiplies, then clamps: 2 × 1.5 = 3, 5 × 1.5 = 7.5 stops at 6, and 0.3 × 0.5 =
    // 0.15 rises to 0.25.
    EXPECT_EQ(ZoomLayout::pinchedZoom(2, 0.5, 0.25, 6), 3);
    EXPECT_EQ(ZoomLayout::pinchedZoom(5, 0.5, 0.25, 6), 6);
    EXPECT_EQ(ZoomLayout::pinchedZoom(0.3, -0.5, 0.25, 6), 0.25);

    EXPECT_EQ(ZoomLayout::anchor(false, QSizeF(1000, 500), QRectF(100, 50, 200, 100)), QPointF(0.5, 0.5));
    // The visible centre (200, 100) over the document size gives (0.2, 0.2). Without a position to
    // keep, or with an empty side, both axes fall back to the middle.
    EXPECT_EQ(ZoomLayout::anchor(true, QSizeF(1000, 500), QRectF(100, 50, 200, 100)), QPointF(0.2, 0.2));
    EXPECT_EQ(ZoomLayout::anchor(true, QSizeF(0, 500), QRectF(100, 50, 200, 100)), QPointF(0.5, 0.5));
    // The inverse of the anchor: 0.2 × 1000 − 200 / 2 = 100 and 0.5 × 500 − 100 / 2 = 200.
    EXPECT_EQ(ZoomLayout::wantedOrigin(QPointF(0.2, 0.5), QSizeF(1000, 500), QSizeF(200, 100)), QPointF(100, 200));
}

TEST(ZoomLayoutKey, ComparesNumbersExactly)
{
    const ZoomLayoutKey key{1, QSizeF(100, 50), 1, QSizeF(300, 300), 0, 12};
    ZoomLayoutKey nudged = key;
    // QSizeF's own == is fuzzy and would take these sizes for equal, so the key has to compare the
    // plain numbers.
    nudged.container.setWidth(300 + 1e-12);
    EXPECT_TRUE(key == ZoomLayoutKey(key));
    EXPECT_FALSE(key == nudged);
}

class ZoomableImageViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(300, 300);
        view.show();
    }
    QPointF visibleCentre() const { return view.scrollView()->contentBounds().center(); }

    // Declared before the view, because members are initialised in this order and the view is
    // built from it.
    QImage picture = image(100, 50);
    ZoomableImageView view{picture, 1.0, 0.25, 6.0, 10.0};
};

TEST_F(ZoomableImageViewTest, FirstLayoutFitsAndCentres)
{
    ZoomScrollView* scroll = view.scrollView();
    ASSERT_TRUE(scroll->lastKey().has_value());
    EXPECT_EQ(scroll->imageFrame(), QRectF(10, 80, 280, 140));
    EXPECT_EQ(scroll->documentSize(), QSizeF(300, 300));
    EXPECT_FALSE(scroll->handClipView()->isHandScrollingEnabled());
    EXPECT_EQ(scroll->handClipView()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ZoomableImageViewTest, ZoomOutsideTheRangeIsLaidOutClampedWithoutWritingTheValue)
{
    view.setZoom(0.1);
    EXPECT_EQ(view.scrollView()->currentZoom(), 0.25);
    EXPECT_EQ(view.zoom(), 0.1);
    // A quarter of the fitted 280 × 140.
    EXPECT_EQ(view.scrollView()->imageFrame().size(), QSizeF(70, 35));
}

TEST_F(ZoomableImageViewTest, ZoomingKeepsTheCentrePointAndANewImageRecentres)
{
    view.setZoom(2);
    ZoomScrollView* scroll = view.scrollView();
    EXPECT_EQ(scroll->documentSize(), QSizeF(580, 300));
    EXPECT_TRUE(scroll->handClipView()->isHandScrollingEnabled());
    EXPECT_EQ(scroll->handClipView()->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_NEAR(visibleCentre().x(), 290, 0.5);

    scroll->scrollToPoint(QPointF(0, 0));
    // Scrolled to the left edge, the centre is at about 150 / 580 = 0.26, so a zoom that merely
    // recentred would fail below.
    const double fraction = visibleCentre().x() / scroll->documentSize().width();
    view.setZoom(3);
    EXPECT_EQ(scroll->documentSize().width(), 860);
    // 0.002 of 860 allows for under two points of scroll rounding.
    EXPECT_NEAR(visibleCentre().x() / scroll->documentSize().width(), fraction, 0.002);

    // An update with unchanged inputs does no scroll work.
    scroll->scrollToPoint(QPointF(200, 0));
    // These inputs repeat the last layout, down to the same image object; a new layout might move
    // the hand-set position.
    scroll->update(picture, 3, QSizeF(view.size()), 0, 10);
    EXPECT_EQ(scroll->contentBounds().x(), 200);

    // Another object of the same size is shown centred.
    view.setImage(picture.copy());
    // 860 / 2 = 430. The pixels are identical, so it is the new object that drops the kept
    // position.
    EXPECT_NEAR(visibleCentre().x(), 430, 0.5);
}

TEST(ZoomableImageView, ZoomedImageIsCentredWhenFirstShown)
{
    // Laid out while hidden, before the scroll view has taken its size.
    ZoomableImageView view{image(100, 50), 2.0, 0.25, 6.0, 10.0};
    view.resize(300, 300);
    view.show();
    const QRectF visible = view.scrollView()->contentBounds();
    EXPECT_EQ(visible.size(), QSizeF(300, 300));
    // The document is 580 × 300, so its middle is (290, 150).
    EXPECT_EQ(visible.center(), QPointF(290, 150));
}

TEST_F(ZoomableImageViewTest, ResizingKeepsTheCentrePoint)
{
    view.setZoom(3);
    ZoomScrollView* scroll = view.scrollView();
    scroll->scrollToPoint(QPointF(200, 60));  // away from the edges, which would stop it
    const QPointF before(visibleCentre().x() / scroll->documentSize().width(),
                         visibleCentre().y() / scroll->documentSize().height());
    view.resize(400, 360);
    EXPECT_EQ(scroll->contentBounds().size(), QSizeF(400, 360));
    EXPECT_NEAR(visibleCentre().x() / scroll->documentSize().width(), before.x(), 0.002);
    EXPECT_NEAR(visibleCentre().y() / scroll->documentSize().height(), before.y(), 0.002);
}

TEST_F(ZoomableImageViewTest, ImageWithoutSizeIsShownButNotLaidOut)
{
    ZoomScrollView* scroll = view.scrollView();
    const QRectF frame = scroll->imageFrame();
    view.setImage(QImage());
    EXPECT_TRUE(scroll->image().isNull());
    // A null image has no proportions to fit, so the frame of the previous picture stays.
    EXPECT_EQ(scroll->imageFrame(), frame);
}

TEST_F(ZoomableImageViewTest, PinchAsksForTheNextZoomThroughTheValue)
{
    QSignalSpy spy(&view, &ZoomableImageView::zoomChanged);
    view.setZoom(2);
    pinch(view.scrollView()->viewport(), 0.5);
    EXPECT_EQ(view.zoom(), 3);
    EXPECT_EQ(view.scrollView()->currentZoom(), 3);
    pinch(view.scrollView()->viewport(), 5);
    EXPECT_EQ(view.zoom(), 6);  // the nearer bound
    // One signal for setZoom and one for each pinch. The second pinch asks for 3 × 6 = 18 and gets
    // 6.
    EXPECT_EQ(spy.count(), 3);

    // Without a callback the pinch does nothing.
    view.scrollView()->onPinch = nullptr;
    pinch(view.scrollView()->viewport(), -0.5);
    EXPECT_EQ(view.zoom(), 6);
    EXPECT_EQ(view.scrollView()->currentZoom(), 6);
}

TEST_F(ZoomableImageViewTest, CtrlWheelZoomsLikeAPinchAndAPlainWheelScrolls)
{
    EXPECT_NEAR(DocumentScrollView::wheelMagnification(QPoint(0, 120)), 0.1, 1e-12);
    EXPECT_EQ(DocumentScrollView::wheelMagnification(QPoint(0, 0)), 0);
    // A notch forward and one back come home exactly; a sideways wheel counts too.
    EXPECT_NEAR((1 + DocumentScrollView::wheelMagnification(QPoint(0, 120))) *
                    (1 + DocumentScrollView::wheelMagnification(QPoint(0, -120))),
                1.0, 1e-12);
    // Two notches compound to a factor of 1.21. By the same rule a notch back is 1 / 1.1 − 1,
    // about −0.091, not −0.1.
    EXPECT_NEAR(DocumentScrollView::wheelMagnification(QPoint(240, 0)), 1.1 * 1.1 - 1, 1e-12);

    QSignalSpy spy(&view, &ZoomableImageView::zoomChanged);
    view.setZoom(2);
    QWidget* viewport = view.scrollView()->viewport();
    wheel(viewport, 1, Qt::ControlModifier);
    EXPECT_NEAR(view.zoom(), 2.2, 1e-12);
    wheel(viewport, -2, Qt::ControlModifier);
    EXPECT_NEAR(view.zoom(), 2.2 / 1.21, 1e-12);
    EXPECT_EQ(spy.count(), 3);

    // Without Ctrl the wheel scrolls a picture taller than the view and leaves the zoom alone.
    view.setZoom(4);
    // Counted after setZoom, which signals as well. At zoom 4 the document is 4 × 140 + 20 = 580
    // tall, which gives the wheel room to scroll.
    const auto changes = spy.count();
    const double before = view.scrollView()->contentBounds().y();
    wheel(viewport, -1, Qt::NoModifier);
    EXPECT_EQ(view.zoom(), 4);
    EXPECT_EQ(spy.count(), changes);
    EXPECT_NE(view.scrollView()->contentBounds().y(), before);
}

}  // namespace

