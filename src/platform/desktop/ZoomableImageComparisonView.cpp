/*
 * Shows two images in the same place, the first left of a draggable split line and the second
 * right of it, with shared zooming and scrolling. Pure geometry functions fit the picture into the
 * container and turn a split ratio into clip rectangles. The scroll view paints with them, while a
 * masked overlay draws the line and handle. A drag goes from the handle through the overlay's
 * signal to the outer widget, which stores the ratio and pushes it back down in refresh(). Zoom
 * gestures travel up through a callback and take the same way down, with equality and tolerance
 * checks ending the loop.
 */
#include "platform/desktop/ZoomableImageComparisonView.h"

#include "platform/desktop/HandPanClipView.h"
#include "platform/desktop/HoverCursor.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace qf {

namespace ComparisonLayout {

// Fits the image inside the padding, enlarging it if there is room, and centres it in a document
// at least as large as the container. A 200 by 100 image in a 400 by 300 container with padding 20
// has 360 by 260 available, so the scale is 1.8, the frame 360 by 180, the document 400 by 300 and
// the origin (20, 60).
std::optional<Result> compute(QSizeF containerSize, QSizeF imageSize, double padding)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // sizes; the divisions below need positive sizes.
    if (!(imageSize.width() > 0) || !(imageSize.height() > 0))
        return std::nullopt;
    // The floor of 1 keeps the scale positive when the padding uses up the container. With width
    // 30 and padding 20 the available width is 1 instead of -10.
    const double availableWidth = std::max(containerSize.width() - 2 * padding, 1.0);
    const double availableHeight = std::max(containerSize.height() - 2 * padding, 1.0);
    const double scale = std::min(availableWidth / imageSize.width(), availableHeight / imageSize.height());
    const QSizeF fitted(imageSize.width() * scale, imageSize.height() * scale);
    const QSizeF document(std::max(containerSize.width(), fitted.width() + 2 * padding),
                          std::max(containerSize.height(), fitted.height() + 2 * padding));
    const QPointF origin((document.width() - fitted.width()) / 2, (document.height() - fitted.height()) / 2);
    return Result{document, QRectF(origin, fitted)};
}

double clampSplitRatio(double ratio)
{
    return std::min(std::max(ratio, minSplitRatio), maxSplitRatio);
}

// The split is a fraction of the visible part, not of the image, while the masks are relative to
// the image frame's corner. With 200 points visible from x 100, ratio 0.5 and a 360 wide frame at
// x 20, the split lies at 200 in the document and 180 in the frame, so each mask is 180 wide.
std::optional<Masks> masks(const QRectF& visible, const QRectF& imageFrame, double splitRatio)
{
    const double width = imageFrame.width();
    const double height = imageFrame.height();
    if (!(width > 0))
        return std::nullopt;
    const double splitInDocument = visible.x() + visible.width() * splitRatio;
    // When the split falls outside the image it is pinned to the nearer edge. One mask is then
    // empty and a single image fills the frame.
    double split = splitInDocument - imageFrame.x();
    if (!(split > 0))
        split = 0;
    else if (split > width)
        split = width;
    return Masks{QRectF(0, 0, split, height), QRectF(split, 0, std::max(width - split, 0.0), height)};
}

// Unlike compute(), this does not enlarge: the scale is capped at 1 and the image is centred in
// the frame. A 400 by 400 image in a 360 by 180 frame gets scale 0.45 and is drawn 180 by 180,
// starting 90 points in from the left.
QRectF imageDrawRect(QSizeF imageSize, const QRectF& frame)
{
    if (!(imageSize.width() > 0) || !(imageSize.height() > 0))
        return QRectF();
    const double scale = std::min({1.0, frame.width() / imageSize.width(), frame.height() / imageSize.height()});
    const QSizeF drawn(imageSize.width() * scale, imageSize.height() * scale);
    return QRectF(frame.x() + (frame.width() - drawn.width()) / 2, frame.y() + (frame.height() - drawn.height()) / 2,
                  drawn.width(), drawn.height());
}

// Holds on both sides of 1, zoomed in or out; the tolerance keeps rounding errors around 1 from
// switching it on.
bool handScrollingEnabled(double magnification)
{
    return std::abs(magnification - 1) > mirrorTolerance;
}

}  // namespace ComparisonLayout

namespace ComparisonSplitterGeometry {

// Clamps here too, because the overlay stores the ratio as given, while the scroll view receives a
// clamped one.
double splitX(double width, double splitRatio)
{
    return width * ComparisonLayout::clampSplitRatio(splitRatio);
}

QRectF lineRect(QSizeF size, double splitRatio)
{
    return QRectF(splitX(size.width(), splitRatio) - lineWidth / 2, 0, lineWidth, size.height());
}

QRectF handleRect(QSizeF size, double splitRatio)
{
    const double x = splitX(size.width(), splitRatio);
    return QRectF(x - handleWidth / 2, size.height() / 2 - handleHeight / 2, handleWidth, handleHeight);
}

QRectF handleHitRect(QSizeF size, double splitRatio)
{
    return handleRect(size, splitRatio).adjusted(-handleHitMargin, -handleHitMargin, handleHitMargin, handleHitMargin);
}

// The inverse of splitX(). A pointer at 150 in a width of 600 gives 0.25 before clamping, one
// beyond either edge gives the limit on that side, and the floor of 1 avoids dividing by zero.
double splitRatioForPointer(double x, double width)
{
    return ComparisonLayout::clampSplitRatio(x / std::max(width, 1.0));
}

}  // namespace ComparisonSplitterGeometry

bool ComparisonLayoutKey::operator==(const ComparisonLayoutKey& other) const
{
    // Compares the components exactly. QSizeF's own operator compares approximately and could miss
    // a tiny resize.
    return containerSize.width() == other.containerSize.width()
        && containerSize.height() == other.containerSize.height() && imageSize.width() == other.imageSize.width()
        && imageSize.height() == other.imageSize.height() && contentPadding == other.contentPadding;
}

HandZoomComparisonScrollView::HandZoomComparisonScrollView(QWidget* parent) : DocumentScrollView(parent)
{
}

// The cache key identifies an image's contents without comparing pixels, so refresh() can call
// this every time and cause a repaint only for a new image. A stored null image is replaced in any
// case.
void HandZoomComparisonScrollView::setImages(const QImage& imageA, const QImage& imageB)
{
    bool changed = false;
    if (m_imageA.isNull() || m_imageA.cacheKey() != imageA.cacheKey()) {
        m_imageA = imageA;
        changed = true;
    }
    if (m_imageB.isNull() || m_imageB.cacheKey() != imageB.cacheKey()) {
        m_imageB = imageB;
        changed = true;
    }
    if (changed)
        viewport()->update();
}

void HandZoomComparisonScrollView::layoutDocument(QSizeF containerSize, QSizeF imageSize, double contentPadding)
{
    const std::optional<ComparisonLayout::Result> layout =
        ComparisonLayout::compute(containerSize, imageSize, contentPadding);
    // Without a usable image size the previous frame, document size and masks stay as they were.
    if (!layout)
        return;
    // Stored before the masks are computed, since updateMasks() reads the frame.
    m_imageFrame = layout->imageFrame;
    setDocumentSize(layout->documentSize);
    updateMasks();
}

// Must run after any change to the visible area, the image frame or the split ratio, because the
// masks depend on all three.
void HandZoomComparisonScrollView::updateMasks()
{
    const std::optional<ComparisonLayout::Masks> masks =
        ComparisonLayout::masks(contentBounds(), m_imageFrame, m_splitRatio);
    if (!masks)
        return;
    m_previousMask = masks->previous;
    m_currentMask = masks->current;
    viewport()->update();
}

void HandZoomComparisonScrollView::setHandScrollingEnabled(bool enabled)
{
    if (enabled == m_isHandScrollingEnabled)
        return;
    m_isHandScrollingEnabled = enabled;
    handClipView()->setHandScrollingEnabled(enabled);
}

void HandZoomComparisonScrollView::reflectScrolledClipView()
{
    DocumentScrollView::reflectScrolledClipView();
    // The split stays at the same place on screen while the picture scrolls.
    updateMasks();
}

void HandZoomComparisonScrollView::magnify(double magnification, QPointF viewportPosition)
{
    DocumentScrollView::magnify(magnification, viewportPosition);
    // Reports the magnification read back after the base call, not the argument, so the listener
    // gets the value the view really holds.
    if (onMagnificationChanged)
        onMagnificationChanged(this->magnification());
    setHandScrollingEnabled(ComparisonLayout::handScrollingEnabled(this->magnification()));
    updateMasks();
}

void HandZoomComparisonScrollView::paintDocument(QPainter& painter)
{
    if (m_imageFrame.isEmpty())
        return;
    const auto draw = [&](const QImage& image, const QRectF& mask) {
        if (image.isNull() || mask.isEmpty())
            return;
        painter.save();
        // The masks are relative to the image frame, so they are moved to its corner before
        // clipping. The clip replaces the painter's current one, which restore() brings back
        // before the second image is drawn.
        painter.setClipRect(mask.translated(m_imageFrame.topLeft()));
        painter.drawImage(ComparisonLayout::imageDrawRect(image.deviceIndependentSize(), m_imageFrame), image);
        painter.restore();
    };
    draw(m_imageA, m_previousMask);
    draw(m_imageB, m_currentMask);
}

// The handle's hit area: it draws the handle in its middle, shows the left-right resize cursor
// while hovered and reports drags in the overlay's coordinates.
class ComparisonSplitterHandle : public QWidget {
public:
    explicit ComparisonSplitterHandle(ComparisonSplitterOverlay* overlay) : QWidget(overlay), m_overlay(overlay)
    {
        hoverCursor(this, Qt::SizeHorCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        using namespace ComparisonSplitterGeometry;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Starts at the hit margin because the widget covers handleHitRect(), which is larger than
        // the handle by that margin on each side.
        const QRectF handle(handleHitMargin, handleHitMargin, handleWidth, handleHeight);
        const double radius = handleHeight / 2;
        QPainterPath capsule;
        capsule.addRoundedRect(handle, radius, radius);

        // A soft shadow (radius 4, one point down) built from a few widening translucent rings.
        for (int step = 4; step >= 1; --step) {
            QPainterPath ring;
            const QRectF shadow = handle.translated(0, 1).adjusted(-step, -step, step, step);
            ring.addRoundedRect(shadow, radius + step, radius + step);
            // The rings are painted from the outside in with alphas 7, 10, 14 and 29. They
            // overlap, so the shadow grows darker towards the capsule.
            painter.fillPath(ring, QColor(0, 0, 0, int(std::lround(255 * 0.45 / 4 / step))));
        }
        painter.fillPath(capsule, Qt::white);
        QPainterPath border;
        // Inset by half the pen width, so the one point stroke ends at the capsule's edge instead
        // of spilling over it.
        border.addRoundedRect(handle.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        painter.setPen(QPen(QColor(0, 0, 0, int(std::lround(255 * 0.35))), 1));
        painter.drawPath(border);

        // The two chevrons, bold, in glyph boxes two points apart.
        QPen chevronPen(QColor(0, 0, 0, int(std::lround(255 * 0.8))), 1.8);
        chevronPen.setCapStyle(Qt::RoundCap);
        chevronPen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(chevronPen);
        const QPointF centre = handle.center();
        const double halfHeight = 3.5;
        // With the outer offset below, each chevron runs from 2.5 to 6.5 points away from the
        // centre.
        const double inner = 1 + 1.5;  // half the spacing, plus the glyph's side bearing
        const double outer = 1 + 7 - 1.5;
        painter.drawPolyline(QPolygonF{QPointF(centre.x() - inner, centre.y() - halfHeight),
                                       QPointF(centre.x() - outer, centre.y()),
                                       QPointF(centre.x() - inner, centre.y() + halfHeight)});
        painter.drawPolyline(QPolygonF{QPointF(centre.x() + inner, centre.y() - halfHeight),
                                       QPointF(centre.x() + outer, centre.y()),
                                       QPointF(centre.x() + inner, centre.y() + halfHeight)});
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            QWidget::mousePressEvent(event);
            return;
        }
        m_dragging = true;
        // Positions are reported in the overlay's coordinates because the handle itself moves
        // during the drag, which would shift its own coordinates under the pointer. The press
        // already reports one, so the split jumps to the pointer before any movement.
        m_overlay->handleDragged(mapToParent(event->position()).x());
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_dragging)
            m_overlay->handleDragged(mapToParent(event->position()).x());
    }

    void mouseReleaseEvent(QMouseEvent*) override { m_dragging = false; }

private:
    ComparisonSplitterOverlay* m_overlay;
    bool m_dragging = false;
};

ComparisonSplitterOverlay::ComparisonSplitterOverlay(QWidget* parent)
    : QWidget(parent), m_handle(new ComparisonSplitterHandle(this))
{
    relayout();
}

void ComparisonSplitterOverlay::setSplitRatio(double ratio)
{
    if (ratio == m_splitRatio)
        return;
    m_splitRatio = ratio;
    relayout();
    update();
}

// Only announces the new ratio. The overlay moves when its owner hands the ratio back through
// setSplitRatio().
void ComparisonSplitterOverlay::handleDragged(double xInOverlay)
{
    emit splitRatioDragged(ComparisonSplitterGeometry::splitRatioForPointer(xInOverlay, width()));
}

void ComparisonSplitterOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ComparisonSplitterOverlay::relayout()
{
    using namespace ComparisonSplitterGeometry;
    const QSizeF size(this->size());
    // Rounded outwards to whole pixels, so no part of the hit area is cut off.
    const QRect hit = handleHitRect(size, m_splitRatio).toAlignedRect();
    m_handle->setGeometry(hit);
    // The line with its dark edges, and the handle, take the mouse; the rest is see-through.
    const QRectF line = lineRect(size, m_splitRatio).adjusted(-1, 0, 1, 0);
    // A widget's mask limits painting as well as the mouse, for child widgets too. The line's
    // edges and the whole handle must therefore lie inside it, and it has to be rebuilt whenever
    // the size or the ratio changes.
    setMask(QRegion(line.toAlignedRect()).united(hit));
}

void ComparisonSplitterOverlay::paintEvent(QPaintEvent*)
{
    using namespace ComparisonSplitterGeometry;
    QPainter painter(this);
    const QRectF line = lineRect(QSizeF(size()), m_splitRatio);
    painter.fillRect(line, Qt::white);
    const QColor edge(0, 0, 0, int(std::lround(255 * 0.55)));
    painter.fillRect(QRectF(line.left() - 1, 0, 1, line.height()), edge);
    // For a QRectF, right() is exactly left plus width, so this edge touches the line without a
    // gap or an overlap.
    painter.fillRect(QRectF(line.right(), 0, 1, line.height()), edge);
}

ZoomableImageComparisonView::ZoomableImageComparisonView(QImage imageA, QImage imageB, QWidget* parent)
    : QWidget(parent),
      m_imageA(std::move(imageA)),
      m_imageB(std::move(imageB)),
      m_scrollView(new HandZoomComparisonScrollView(this)),
      m_overlay(new ComparisonSplitterOverlay(this))
{
    // The limits are set before the zoom is applied, as the clamp further down reads them back
    // from the scroll view. The document is not laid out in this constructor; refresh() does that.
    m_scrollView->setAllowsMagnification(true);
    m_scrollView->setMinMagnification(m_minZoom);
    m_scrollView->setMaxMagnification(m_maxZoom);
    m_scrollView->onMagnificationChanged = [this](double magnification) { setZoom(magnification); };
    m_scrollView->setImages(m_imageA, m_imageB);

    const double ratio = ComparisonLayout::clampSplitRatio(m_splitRatio);
    if (std::abs(ratio - m_scrollView->splitRatio()) > ComparisonLayout::mirrorTolerance)
        m_scrollView->setSplitRatio(ratio);
    m_scrollView->updateMasks();
    const double zoom = std::min(std::max(m_zoom, m_scrollView->minMagnification()), m_scrollView->maxMagnification());
    if (std::abs(zoom - m_scrollView->magnification()) > ComparisonLayout::mirrorTolerance)
        m_scrollView->setMagnification(zoom);

    m_overlay->setSplitRatio(m_splitRatio);
    connect(m_overlay, &ComparisonSplitterOverlay::splitRatioDragged, this,
            &ZoomableImageComparisonView::setSplitRatio);
    m_scrollView->setGeometry(rect());
    m_overlay->setGeometry(rect());
    // The overlay has to lie above the scroll view to show the line and catch drags; outside its
    // mask the mouse reaches the scroll view.
    m_overlay->raise();
}

// Serves callers as well as the scroll view's callback, and the equality check stops a value that
// comes back unchanged. The zoom is stored and announced as given; refresh() clamps what the
// scroll view receives.
void ZoomableImageComparisonView::setZoom(double zoom)
{
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    emit zoomChanged(zoom);
    refresh();
}

void ZoomableImageComparisonView::setSplitRatio(double ratio)
{
    if (ratio == m_splitRatio)
        return;
    m_splitRatio = ratio;
    emit splitRatioChanged(ratio);
    refresh();
}

void ZoomableImageComparisonView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_scrollView->setGeometry(rect());
    m_overlay->setGeometry(rect());
    refresh();
}

// Brings the scroll view and overlay in line with the stored values and can be repeated freely,
// since layout, ratio and zoom are applied only when they differ.
void ZoomableImageComparisonView::refresh()
{
    HandZoomComparisonScrollView& view = *m_scrollView;
    view.setMinMagnification(m_minZoom);
    view.setMaxMagnification(m_maxZoom);

    // The second image alone sets the size of the shared frame; the first is fitted into that
    // frame when painted.
    const ComparisonLayoutKey key{QSizeF(size()), m_imageB.deviceIndependentSize(), m_contentPadding};
    if (!view.lastLayoutKey() || !(*view.lastLayoutKey() == key)) {
        // Recorded before the layout runs, so a nested refresh() with the same key would not lay
        // out again.
        view.setLastLayoutKey(key);
        view.layoutDocument(key.containerSize, key.imageSize, key.contentPadding);
    }
    view.setImages(m_imageA, m_imageB);

    const double ratio = ComparisonLayout::clampSplitRatio(m_splitRatio);
    if (std::abs(ratio - view.splitRatio()) > ComparisonLayout::mirrorTolerance)
        view.setSplitRatio(ratio);
    // Follows the layout and the ratio, as the masks are derived from both.
    view.updateMasks();

    const double zoom = std::min(std::max(m_zoom, view.minMagnification()), view.maxMagnification());
    // After a zoom gesture the view already holds this value, and the tolerance keeps it from
    // being set again.
    if (std::abs(zoom - view.magnification()) > ComparisonLayout::mirrorTolerance)
        view.setMagnification(zoom);
    // Comes last because it reads the magnification just applied, which covers zoom changes made
    // without a gesture.
    view.setHandScrollingEnabled(ComparisonLayout::handScrollingEnabled(view.magnification()));

    m_overlay->setSplitRatio(m_splitRatio);
}

}  // namespace qf
