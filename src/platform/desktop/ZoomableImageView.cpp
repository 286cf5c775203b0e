/*
 * Fits one image into a container, scales it by a zoom factor and keeps the middle of the view
 * steady while doing so. The ZoomLayout functions are pure arithmetic; ZoomScrollView::update
 * feeds them the current scroll state and applies the resulting document size, image frame and
 * origin. ZoomableImageView holds the inputs, and its setters and resizes hand them all down
 * through refresh(). A pinch travels the other way: magnify() works out a factor, onPinch passes
 * it to setZoom(), and the new zoom comes back down through update().
 */
#include "platform/desktop/ZoomableImageView.h"

#include "platform/desktop/HandPanClipView.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace qf {

namespace ZoomLayout {

double clampZoom(double zoom, double minZoom, double maxZoom)
{
    return std::min(std::max(zoom, minZoom), maxZoom);
}

Result compute(QSizeF imageSize, double zoom, QSizeF containerSize, double topInset, double padding)
{
    // The floor of 1 keeps the fit scale positive in a tiny container: 20 wide with padding 12
    // would leave -4.
    const double availableWidth = std::max(containerSize.width() - 2 * padding, 1.0);
    const double availableHeight = std::max(containerSize.height() - topInset - 2 * padding, 1.0);
    // The tighter direction decides. An 800 x 400 image in a 424 x 324 container with padding 12
    // and no inset has 400 x 300 available, so the scale is min(0.5, 0.75) = 0.5. Zoom 2 then
    // gives an 800 x 400 frame in an 824 x 424 document.
    const double fitScale = std::min(availableWidth / imageSize.width(), availableHeight / imageSize.height());
    const double scaledWidth = imageSize.width() * fitScale * zoom;
    const double scaledHeight = imageSize.height() * fitScale * zoom;
    const double documentWidth = std::max(containerSize.width(), scaledWidth + 2 * padding);
    const double documentHeight = std::max(containerSize.height(), scaledHeight + topInset + 2 * padding);
    // Centred below the top band; the distance from the bottom edge is what gets rounded.
    const double x = std::round((documentWidth - scaledWidth) / 2);
    const double fromBottom = std::round((documentHeight - topInset - scaledHeight) / 2);
    const double y = documentHeight - scaledHeight - fromBottom;
    return {QSizeF(documentWidth, documentHeight), QRectF(x, y, scaledWidth, scaledHeight)};
}

QPointF anchor(bool sameImage, QSizeF previousDocumentSize, const QRectF& previousVisible)
{
    // An empty earlier document has no fractions to take, and the test also prevents dividing by
    // zero.
    if (sameImage && previousDocumentSize.width() > 0 && previousDocumentSize.height() > 0)
        return QPointF(previousVisible.center().x() / previousDocumentSize.width(),
                       previousVisible.center().y() / previousDocumentSize.height());
    return QPointF(0.5, 0.5);
}

QPointF wantedOrigin(QPointF anchor, QSizeF documentSize, QSizeF visibleSize)
{
    // The result may lie outside the document: anchor 0.1 in a width of 800 seen through 400 gives
    // 80 - 200 = -120. The caller has to constrain it.
    return QPointF(anchor.x() * documentSize.width() - visibleSize.width() / 2,
                   anchor.y() * documentSize.height() - visibleSize.height() / 2);
}

bool handScrollingEnabled(QSizeF documentSize, QSizeF containerSize)
{
    // At zoom 1 the scaled image plus padding equals the container in the tighter direction, so
    // the half point keeps floating-point error from switching panning on.
    return documentSize.width() > containerSize.width() + 0.5 || documentSize.height() > containerSize.height() + 0.5;
}

double pinchedZoom(double currentZoom, double magnification, double minZoom, double maxZoom)
{
    // The magnification is a relative change: 0.25 at zoom 2 asks for 2.5, and at zoom 5 for 6.25,
    // which a maximum of 6 cuts to 6.
    return clampZoom(currentZoom * (1 + magnification), minZoom, maxZoom);
}

}  // namespace ZoomLayout

bool ZoomLayoutKey::operator==(const ZoomLayoutKey& other) const
{
    // QSizeF's own comparison is fuzzy; the key compares exactly.
    return image == other.image && size.width() == other.size.width() && size.height() == other.size.height()
        && zoom == other.zoom && container.width() == other.container.width()
        && container.height() == other.container.height() && topInset == other.topInset
        && padding == other.padding;
}

ZoomScrollView::ZoomScrollView(QWidget* parent) : DocumentScrollView(parent)
{
    // Zooming resizes the document; the scroll view's own magnification stays at 1.
    setAllowsMagnification(false);
}

void ZoomScrollView::update(const QImage& image, double zoom, QSizeF containerSize, double topInset,
                            double contentPadding)
{
    // The clamped factor is what the next pinch multiplies: after a request for 10 with a maximum
    // of 6, pinching starts from 6.
    const double clamped = ZoomLayout::clampZoom(zoom, minZoom, maxZoom);
    m_currentZoom = clamped;
    const QSizeF imageSize = image.deviceIndependentSize();
    const ZoomLayoutKey key{image.cacheKey(), imageSize, clamped, containerSize, topInset, contentPadding};
    if (m_lastKey && *m_lastKey == key)
        return;
    // Compare with the old key before it is overwritten; a different image starts again from the
    // document's centre.
    const bool sameImage = m_lastKey && m_lastKey->image == key.image;
    m_lastKey = key;
    // The repaint is requested here as well because an image without a size returns before the one
    // at the end.
    if (m_image.isNull() || m_image.cacheKey() != image.cacheKey()) {
        m_image = image;
        viewport()->update();
    }
    // compute() divides by both sides. On this return the previous document size and frame stay as
    // they were.
    if (!(imageSize.width() > 0) || !(imageSize.height() > 0))
        return;

    // Take the anchor before setDocumentSize(), while the old size and scroll position can still
    // be read.
    const QPointF anchor = ZoomLayout::anchor(sameImage, documentSize(), contentBounds());
    const ZoomLayout::Result layout = ZoomLayout::compute(imageSize, clamped, containerSize, topInset, contentPadding);
    setDocumentSize(layout.documentSize);
    m_imageFrame = layout.imageFrame;

    const QSizeF visible = contentBounds().size();
    const QPointF wanted = ZoomLayout::wantedOrigin(anchor, layout.documentSize, visible);
    scrollToPoint(constrainBoundsRect(QRectF(wanted, visible)).topLeft());
    reflectScrolledClipView();
    handClipView()->setHandScrollingEnabled(ZoomLayout::handScrollingEnabled(layout.documentSize, containerSize));
    viewport()->update();
}

void ZoomScrollView::magnify(double magnification, QPointF)
{
    // The pinch only asks; the caller's zoom comes back through update().
    if (!onPinch)
        return;
    onPinch(ZoomLayout::pinchedZoom(m_currentZoom, magnification, minZoom, maxZoom));
}

void ZoomScrollView::paintDocument(QPainter& painter)
{
    if (!m_image.isNull() && !m_imageFrame.isEmpty())
        painter.drawImage(m_imageFrame, m_image);
}

// No layout happens here; the first one comes with a resize or a setter, through refresh().
ZoomableImageView::ZoomableImageView(QImage image, double zoom, double minZoom, double maxZoom,
                                     double contentPadding, QWidget* parent)
    : QWidget(parent),
      m_image(std::move(image)),
      m_zoom(zoom),
      m_minZoom(minZoom),
      m_maxZoom(maxZoom),
      m_contentPadding(contentPadding),
      m_scrollView(new ZoomScrollView(this))
{
    m_scrollView->setGeometry(rect());
}

void ZoomableImageView::setImage(const QImage& image)
{
    m_image = image;
    refresh();
}

void ZoomableImageView::setZoom(double zoom)
{
    // This also ends the round trip when a zoomChanged listener writes the same value back. The
    // zoom is stored as given; the limits are applied in ZoomScrollView::update.
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    emit zoomChanged(zoom);
    refresh();
}

void ZoomableImageView::setZoomRange(double minZoom, double maxZoom)
{
    m_minZoom = minZoom;
    m_maxZoom = maxZoom;
    refresh();
}

void ZoomableImageView::setContentPadding(double padding)
{
    m_contentPadding = padding;
    refresh();
}

void ZoomableImageView::setTopInset(double inset)
{
    m_topInset = inset;
    refresh();
}

void ZoomableImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_scrollView->setGeometry(rect());
    refresh();
}

void ZoomableImageView::refresh()
{
    // The limits go first because update() clamps with them.
    m_scrollView->minZoom = m_minZoom;
    m_scrollView->maxZoom = m_maxZoom;
    m_scrollView->onPinch = [this](double zoom) { setZoom(zoom); };
    m_scrollView->update(m_image, m_zoom, QSizeF(size()), m_topInset, m_contentPadding);
}

}  // namespace qf
