/*
 * Checks image fitting and pan arithmetic as plain functions, then the same panning through real
 * widgets, and finally a cursor that changes on hover. The view tests send synthetic mouse events
 * to the clip view and read the result from the scroll view's contentBounds(). Cursor shapes are
 * checked along the way because they show whether panning is off, ready or dragging. The hover
 * test works on the application-wide override cursor, so it needs that to be unset at the start
 * and leaves it unset.
 */
#include "platform/desktop/ImageFitting.h"
#include "platform/desktop/DocumentScrollView.h"
#include "platform/desktop/HandPanClipView.h"
#include "platform/desktop/HoverCursor.h"

#include "support/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScrollBar>

#include <cmath>

using namespace qf;
using qf::test::sendMouse;

namespace {

TEST(AspectFitSizer, FitsWithoutDistortion)
{
    // The smaller of the two ratios sets the scale: min(300/100, 300/50) = 3 gives 300 by 150. In
    // the next case min(100/400, 100/800) = 0.125 gives 50 by 100.
    EXPECT_EQ(AspectFitSizer::fittedSize(QSizeF(100, 50), QSizeF(300, 300)), QSizeF(300, 150));
    EXPECT_EQ(AspectFitSizer::fittedSize(QSizeF(400, 800), QSizeF(100, 100)), QSizeF(50, 100));
    // A zero, negative or NaN side in either size yields an empty result instead of a meaningless
    // scale.
    const QSizeF degenerate[][2] = {
        {QSizeF(0, 50), QSizeF(300, 300)},
        {QSizeF(100, -1), QSizeF(300, 300)},
        {QSizeF(100, 50), QSizeF(0, 300)},
        {QSizeF(100, 50), QSizeF(300, std::nan(""))},
    };
    for (const auto& sizes : degenerate)
        EXPECT_EQ(AspectFitSizer::fittedSize(sizes[0], sizes[1]), QSizeF(0, 0));
}

TEST(HandPan, DragMovesTheOriginAgainstThePointerScaledByMagnification)
{
    // The new origin is the old one minus the drag divided by the magnification: 100 - 10 = 90 and
    // 100 + 4 = 104, then 100 - 10/2 = 95 at magnification 2.
    EXPECT_EQ(HandPan::pannedOrigin(QPointF(100, 100), QPointF(10, -4), 1), QPointF(90, 104));
    EXPECT_EQ(HandPan::pannedOrigin(QPointF(100, 100), QPointF(10, 0), 2), QPointF(95, 100));
    // Magnifications below 0.01 count as 0.01.
    EXPECT_EQ(HandPan::pannedOrigin(QPointF(0, 0), QPointF(10, 0), 0.005), QPointF(-1000, 0));
    // The floor also keeps zero from being a divisor: 10 / 0.01 = 1000. The negative origin shows
    // that this function does not limit the result to the document.
    EXPECT_EQ(HandPan::pannedOrigin(QPointF(0, 0), QPointF(10, 0), 0), QPointF(-1000, 0));
}

// Starts with a 2000 by 2000 document scrolled to (500, 500), which leaves room to pan in every
// direction. The clip pointer is borrowed from the view and valid only after SetUp().
class HandPanViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(300, 300);
        view.show();
        view.setDocumentSize(QSizeF(2000, 2000));
        view.scrollToPoint(QPointF(500, 500));
        clip = view.handClipView();
    }
    // Leaves the left button held so that a test can inspect the state in mid-drag; release() ends
    // it. As in Qt's own move events, the button is NoButton and the held one appears only in the
    // buttons mask.
    void drag(QPointF from, QPointF to)
    {
        sendMouse(clip, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        sendMouse(clip, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    }
    void release(QPointF at) { sendMouse(clip, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }

    DocumentScrollView view;
    HandPanClipView* clip = nullptr;
};

TEST_F(HandPanViewTest, DisabledPanningLeavesTheMouseToTheClipViewsDefaultAndShowsTheArrow)
{
    EXPECT_EQ(clip->cursor().shape(), Qt::ArrowCursor);
    drag(QPointF(100, 100), QPointF(50, 60));
    EXPECT_FALSE(clip->isDraggingHandScroll());
    EXPECT_EQ(view.contentBounds().topLeft(), QPointF(500, 500));
    release(QPointF(50, 60));
    // The document never receives the mouse.
    auto* document = new QLabel("document", clip);
    // Nothing in the test sets this attribute; becoming a child of the clip view is enough to turn
    // it on.
    EXPECT_TRUE(document->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(HandPanViewTest, DragFollowsThePointerAndStopsAtTheEdges)
{
    clip->setHandScrollingEnabled(true);
    EXPECT_EQ(clip->cursor().shape(), Qt::OpenHandCursor);
    drag(QPointF(100, 100), QPointF(90, 130));
    EXPECT_TRUE(clip->isDraggingHandScroll());
    EXPECT_EQ(clip->cursor().shape(), Qt::ClosedHandCursor);
    // The pointer moved by (-10, +30), so the origin goes the other way: 500 + 10 = 510 and 500 -
    // 30 = 470.
    EXPECT_EQ(view.contentBounds().topLeft(), QPointF(510, 470));
    EXPECT_EQ(view.verticalScrollBar()->value(), 470);
    // A move this far would put the origin well below zero, so it has to stop at the document's
    // top left corner.
    sendMouse(clip, QEvent::MouseMove, QPointF(5000, 5000), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(view.contentBounds().topLeft(), QPointF(0, 0));
    // Turning panning off does not end the drag; the mouse-up does, and shows the arrow.
    clip->setHandScrollingEnabled(false);
    EXPECT_TRUE(clip->isDraggingHandScroll());
    release(QPointF(5000, 5000));
    EXPECT_FALSE(clip->isDraggingHandScroll());
    EXPECT_EQ(clip->lastDragPointInWindow(), std::nullopt);
    EXPECT_EQ(clip->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(HandPanViewTest, AtMagnificationTwoTheRegionMovesHalfTheDistance)
{
    view.setAllowsMagnification(true);
    view.setMagnification(2);
    // Read after zooming, so the expected shift does not depend on where the magnification change
    // left the origin.
    const QPointF origin = view.contentBounds().topLeft();
    clip->setHandScrollingEnabled(true);
    drag(QPointF(100, 100), QPointF(90, 100));
    EXPECT_EQ(view.contentBounds().topLeft(), origin + QPointF(5, 0));
    release(QPointF(90, 100));
    // Panning is still enabled, so the release returns to the open hand and not to the arrow.
    EXPECT_EQ(clip->cursor().shape(), Qt::OpenHandCursor);
}

TEST(HandPanClipView, WithoutAScrollViewNoPanStarts)
{
    HandPanClipView clip;
    clip.setHandScrollingEnabled(true);
    sendMouse(&clip, QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(clip.isDraggingHandScroll());
}

TEST(HoverCursorModifier, PushesOnceAndPopsOnlyWhatItPushed)
{
    QWidget widget;
    HoverCursorModifier* modifier = hoverCursor(&widget, Qt::SizeHorCursor);
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &leave);  // not hovering: nothing to pop
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(&widget, &enter);
    // A second enter must not push again: override cursors form a stack, and the single leave
    // below would then uncover another copy.
    QCoreApplication::sendEvent(&widget, &enter);
    EXPECT_TRUE(modifier->isActive());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
    QCoreApplication::sendEvent(&widget, &leave);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Leaving the screen ends the hover as well.
    QCoreApplication::sendEvent(&widget, &enter);
    // The widget has to be visible first, or hide() would change nothing and the hover would not
    // end.
    widget.show();
    widget.hide();
    EXPECT_FALSE(modifier->isActive());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
