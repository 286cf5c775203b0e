/*
 * Turns mouse drags over a scroll view's viewport into scrolling. A press records the pointer's
 * position, each move scrolls by the step since the recorded position, and a release clears the
 * drag state. Events that belong to no drag go on to QWidget.
 */
#include "platform/desktop/HandPanClipView.h"

#include "platform/desktop/DocumentScrollView.h"

#include <QChildEvent>
#include <QMouseEvent>

#include <algorithm>

namespace qf {

namespace HandPan {

QPointF pannedOrigin(QPointF origin, QPointF delta, double magnification)
{
    // The floor keeps a zero or negative magnification from dividing by zero or reversing the pan.
    // At magnification 2, a pointer step of (10, 0) takes the origin (100, 50) to (95, 50).
    const double scale = std::max(magnification, 0.01);
    return QPointF(origin.x() - delta.x() / scale, origin.y() - delta.y() / scale);
}

}  // namespace HandPan

HandPanClipView::HandPanClipView(QWidget* parent) : QWidget(parent)
{
    resetCursor();
}

void HandPanClipView::setHandScrollingEnabled(bool enabled)
{
    if (enabled == m_isHandScrollingEnabled)
        return;
    m_isHandScrollingEnabled = enabled;
    resetCursor();
}

DocumentScrollView* HandPanClipView::enclosingScrollView() const
{
    // Being a child of the scroll view is not enough: unless this widget is its current viewport,
    // the result is null and no drag starts.
    auto* scrollView = qobject_cast<DocumentScrollView*>(parentWidget());
    return scrollView && scrollView->viewport() == this ? scrollView : nullptr;
}

void HandPanClipView::resetCursor()
{
    setCursor(m_isHandScrollingEnabled ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void HandPanClipView::mousePressEvent(QMouseEvent* event)
{
    if (m_isHandScrollingEnabled && enclosingScrollView()) {
        m_isDraggingHandScroll = true;
        m_lastDragPointInWindow = event->scenePosition();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void HandPanClipView::mouseMoveEvent(QMouseEvent* event)
{
    DocumentScrollView* scrollView = enclosingScrollView();
    if (m_isDraggingHandScroll && scrollView && m_lastDragPointInWindow) {
        const QPointF current = event->scenePosition();
        const QPointF delta = current - *m_lastDragPointInWindow;
        // The base point advances even when the constraint below stops the scroll. After a drag
        // past the document's edge, the picture therefore moves again as soon as the pointer turns
        // back.
        m_lastDragPointInWindow = current;
        const QRectF bounds = scrollView->contentBounds();
        const QPointF origin = HandPan::pannedOrigin(bounds.topLeft(), delta, scrollView->magnification());
        const QRectF constrained = scrollView->constrainBoundsRect(QRectF(origin, bounds.size()));
        scrollView->scrollToPoint(constrained.topLeft());
        scrollView->reflectScrolledClipView();
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void HandPanClipView::mouseReleaseEvent(QMouseEvent* event)
{
    // Tests the drag flag and not the enabled flag, so a drag still ends here if hand scrolling
    // was switched off meanwhile.
    if (m_isDraggingHandScroll) {
        m_isDraggingHandScroll = false;
        m_lastDragPointInWindow.reset();
        resetCursor();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HandPanClipView::childEvent(QChildEvent* event)
{
    // Every point of the area belongs to the clip view, so the document never sees the mouse.
    if (event->added() && event->child()->isWidgetType())
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
    QWidget::childEvent(event);
}

}  // namespace qf
