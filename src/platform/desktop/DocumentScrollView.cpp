/*
 * Shows part of a document through a viewport, with the visible origin in document units and the
 * magnification as the state that counts; the scroll bars are a rounded copy in view pixels.
 * Zooming and resizing work out a new origin, have moveOrigin constrain it, and then let
 * reflectScrolledClipView refresh the bars. A bar moved by the user comes back through
 * scrollContentsBy. Painting sets documentTransform on the painter and leaves the drawing to
 * paintDocument.
 */
#include "platform/desktop/DocumentScrollView.h"

#include "platform/desktop/HandPanClipView.h"

#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

// Scroll bars that overlay the content instead of taking room from it, so the visible area is
// the whole view.
class OverlayScrollBarStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ScrollBar_Transient)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

DocumentScrollView::DocumentScrollView(QWidget* parent) : QAbstractScrollArea(parent), m_handClipView(new HandPanClipView)
{
    setViewport(m_handClipView);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A proxy style takes ownership of its base, so it gets a fresh instance instead of the one in
    // shared use. setStyle takes no ownership, hence the parent, and does not reach child widgets,
    // hence the separate calls for the two bars.
    auto* overlay = new OverlayScrollBarStyle(QStyleFactory::create(style()->name()));
    overlay->setParent(this);
    setStyle(overlay);
    horizontalScrollBar()->setStyle(overlay);
    verticalScrollBar()->setStyle(overlay);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

void DocumentScrollView::setDocumentSize(QSizeF size)
{
    m_documentSize = size;
    moveOrigin(m_origin);
    reflectScrolledClipView();
    viewport()->update();
}

// The current magnification is left as it is; the new limit counts from the next setMagnification.
void DocumentScrollView::setMinMagnification(double value)
{
    m_minMagnification = value;
}

void DocumentScrollView::setMaxMagnification(double value)
{
    m_maxMagnification = value;
}

void DocumentScrollView::setMagnification(double value)
{
    setMagnification(value, contentBounds().center());
}

void DocumentScrollView::setMagnification(double value, QPointF documentPoint)
{
    // If the limits cross, the upper one wins. NaN passes through both calls and is stopped below
    // along with zero and negative values, since the magnification is used as a divisor.
    const double clamped = std::min(std::max(value, m_minMagnification), m_maxMagnification);
    if (!(clamped > 0))
        return;
    // Taken in view pixels before the magnification changes. With the origin at 100 and the point
    // at 300, going from 1 to 2 keeps the distance of 200 pixels and puts the origin at 300 - 200
    // / 2 = 200.
    const QPointF inView = (documentPoint - m_origin) * m_magnification;
    m_magnification = clamped;
    moveOrigin(documentPoint - inView / m_magnification);
    reflectScrolledClipView();
    viewport()->update();
}

QSize DocumentScrollView::viewportSize() const
{
    // The viewport fills the area (no frame, scroll bars over the content). Read from our own
    // geometry, which a resize sets at once: while a hidden view's resize event is still pending
    // the viewport keeps its old size, and a layout made then would centre on the wrong point.
    return contentsRect().marginsRemoved(viewportMargins()).size();
}

QSizeF DocumentScrollView::visibleSize() const
{
    const QSize size = viewportSize();
    return QSizeF(size.width() / m_magnification, size.height() / m_magnification);
}

QRectF DocumentScrollView::contentBounds() const
{
    return QRectF(m_origin, visibleSize());
}

QRectF DocumentScrollView::constrainBoundsRect(const QRectF& rect) const
{
    const auto constrain = [](double origin, double visible, double document, double whenSmaller) {
        if (document < visible)
            return whenSmaller;
        return std::min(std::max(origin, 0.0), document - visible);
    };
    // A document 300 high in a view 500 high gets y = 300 - 500 = -200, which leaves the spare
    // room above it; one that is too narrow gets x = 0.
    const double x = constrain(rect.x(), rect.width(), m_documentSize.width(), 0.0);
    const double y = constrain(rect.y(), rect.height(), m_documentSize.height(),
                               m_documentSize.height() - rect.height());
    return QRectF(QPointF(x, y), rect.size());
}

void DocumentScrollView::moveOrigin(QPointF origin)
{
    const QSizeF visible = visibleSize();
    m_origin = constrainBoundsRect(QRectF(origin, visible)).topLeft();
    m_originVisibleSize = visible;
}

// The scroll bars stay as they are until reflectScrolledClipView is called.
void DocumentScrollView::scrollToPoint(QPointF origin)
{
    moveOrigin(origin);
    viewport()->update();
}

void DocumentScrollView::reflectScrolledClipView()
{
    const auto sync = [this](QScrollBar* bar, double document, double origin, int page) {
        const double extent = document * m_magnification - page;
        // Rounded up so that a last fraction of a pixel can be reached: 200.5 gives 201. The small
        // allowance keeps floating-point noise just above 200 from adding a step.
        const int maximum = extent > 0 ? int(std::ceil(extent - 1e-6)) : 0;
        bar->setRange(0, maximum);
        bar->setPageStep(std::max(page, 1));
        bar->setSingleStep(20);
        bar->setValue(std::clamp(int(std::lround(origin * m_magnification)), 0, maximum));
    };
    // Changing a bar's value leads to scrollContentsBy, which would replace the exact origin with
    // one read from the rounded bars.
    m_syncingScrollBars = true;
    sync(horizontalScrollBar(), m_documentSize.width(), m_origin.x(), viewportSize().width());
    sync(verticalScrollBar(), m_documentSize.height(), m_origin.y(), viewportSize().height());
    m_syncingScrollBars = false;
}

QTransform DocumentScrollView::documentTransform() const
{
    // QTransform applies the step added last first: a point has the origin subtracted and is then
    // scaled.
    QTransform transform;
    transform.scale(m_magnification, m_magnification);
    transform.translate(-m_origin.x(), -m_origin.y());
    return transform;
}

void DocumentScrollView::magnify(double magnification, QPointF viewportPosition)
{
    if (!m_allowsMagnification)
        return;
    const QPointF documentPoint = m_origin + viewportPosition / m_magnification;
    setMagnification(m_magnification * (1 + magnification), documentPoint);
}

double DocumentScrollView::wheelMagnification(QPoint angleDelta)
{
    const int delta = angleDelta.y() != 0 ? angleDelta.y() : angleDelta.x();
    // The power lets partial steps add up: two deltas of 60 give a factor of about 1.0488 each,
    // together 1.1.
    return std::pow(1.1, delta / 120.0) - 1;
}

void DocumentScrollView::paintDocument(QPainter&)
{
}

bool DocumentScrollView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return false;  // the clip view handles the mouse itself
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Ctrl+wheel ends here even when nothing zooms, so it does not scroll the document.
        if (wheel->modifiers() & Qt::ControlModifier) {
            const double magnification = wheelMagnification(wheel->angleDelta());
            if (magnification != 0)
                magnify(magnification, wheel->position());
            return true;
        }
        break;
    }
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            magnify(gesture->value(), gesture->position());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void DocumentScrollView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The point at the middle of the view stays there, so a zoomed picture does not drift towards
    // a corner as the window changes size. Measured with the size the origin was last placed
    // for: a layout made while this resize was pending already placed it for the new size.
    const QPointF centre = m_origin + QPointF(m_originVisibleSize.width() / 2, m_originVisibleSize.height() / 2);
    const QSizeF visible = visibleSize();
    // At magnification 1, an origin of 100 with 400 visible has its middle at 300; with 600
    // visible the origin becomes 0.
    moveOrigin(centre - QPointF(visible.width() / 2, visible.height() / 2));
    reflectScrolledClipView();
}

void DocumentScrollView::scrollContentsBy(int, int)
{
    if (m_syncingScrollBars)
        return;
    // Absolute positions are read, so rounding does not build up over many small moves. moveOrigin
    // then corrects what whole pixels cannot express, such as a bar at 201 for an extent of 200.5,
    // or the negative y of a short document.
    const QPointF fromBars(horizontalScrollBar()->value() / m_magnification,
                           verticalScrollBar()->value() / m_magnification);
    moveOrigin(fromBars);
    reflectScrolledClipView();
    viewport()->update();
}

void DocumentScrollView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(documentTransform());
    paintDocument(painter);
}

}  // namespace qf
