#pragma once

#include "platform/desktop/DocumentScrollView.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

namespace qf {

// The layout of one image fitted into a container and scaled by a zoom factor, as pure
// arithmetic. Zoom 1 fits the image into the container less the padding on every side (and less
// the top inset vertically).
namespace ZoomLayout {

// First raised to `minZoom`, then lowered to `maxZoom`.
double clampZoom(double zoom, double minZoom, double maxZoom);

struct Result {
    QSizeF documentSize;
    QRectF imageFrame;  // in document coordinates, y downwards
};

// For an image whose width and height are above 0: the document is at least the container and
// holds the scaled image with the padding around it, below a top band of height `topInset`; the
// image is centred in the rest, its origin rounded to whole points.
Result compute(QSizeF imageSize, double zoom, QSizeF containerSize, double topInset, double padding);

// The point of the document (as fractions of its size) that stays at the middle of the view:
// the centre of the visible rectangle while the image is the same, else the document's centre.
QPointF anchor(bool sameImage, QSizeF previousDocumentSize, const QRectF& previousVisible);

// The visible origin that puts the anchor at the middle of a view of `visibleSize`.
QPointF wantedOrigin(QPointF anchor, QSizeF documentSize, QSizeF visibleSize);

// Hand panning pays off once the document exceeds the container by more than half a point.
bool handScrollingEnabled(QSizeF documentSize, QSizeF containerSize);

// The factor a pinch asks for: the last applied factor times 1 + `magnification`, clamped.
double pinchedZoom(double currentZoom, double magnification, double minZoom, double maxZoom);

}  // namespace ZoomLayout

// The inputs of the last layout; an update with equal inputs does nothing. Numbers compare
// exactly, the image by identity.
struct ZoomLayoutKey {
    qint64 image = 0;  // QImage::cacheKey()
    QSizeF size;
    double zoom = 0;
    QSizeF container;
    double topInset = 0;
    double padding = 0;

    bool operator==(const ZoomLayoutKey& other) const;
};

// The scroll view behind ZoomableImageView: it keeps its own magnification at 1 and zooms by
// resizing the document, which holds the image stretched to its frame.
class ZoomScrollView : public DocumentScrollView {
    Q_OBJECT

public:
    explicit ZoomScrollView(QWidget* parent = nullptr);

    double minZoom = 0.25;
    double maxZoom = 6.0;
    // Told the zoom factor a pinch asks for; without it pinches are ignored.
    std::function<void(double)> onPinch;

    double currentZoom() const { return m_currentZoom; }
    const std::optional<ZoomLayoutKey>& lastKey() const { return m_lastKey; }
    const QImage& image() const { return m_image; }
    QRectF imageFrame() const { return m_imageFrame; }

    // Lays the image out for the zoom (clamped) and the container, keeping the point at the
    // middle of the view while the image stays the same; nothing when the inputs are unchanged.
    void update(const QImage& image, double zoom, QSizeF containerSize, double topInset, double contentPadding);

protected:
    void magnify(double magnification, QPointF viewportPosition) override;
    void paintDocument(QPainter& painter) override;

private:
    QImage m_image;
    QRectF m_imageFrame;
    double m_currentZoom = 1.0;
    std::optional<ZoomLayoutKey> m_lastKey;
};

// One image fitted into the view, zoomed by pinching or by `setZoom`, and panned by hand once it
// is larger than the view. The zoom factor is the caller's value: the view reads it and writes
// it only when the user pinches (zoomChanged).
class ZoomableImageView : public QWidget {
    Q_OBJECT

public:
    explicit ZoomableImageView(QImage image, double zoom = 1.0, double minZoom = 0.25, double maxZoom = 6.0,
                               double contentPadding = 12.0, QWidget* parent = nullptr);

    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);
    double zoom() const { return m_zoom; }
    double minZoom() const { return m_minZoom; }
    double maxZoom() const { return m_maxZoom; }
    void setZoomRange(double minZoom, double maxZoom);
    double contentPadding() const { return m_contentPadding; }
    void setContentPadding(double padding);
    // Height of a band at the top (under a toolbar) that the view extends under while the
    // image is laid out below it.
    double topInset() const { return m_topInset; }
    void setTopInset(double inset);

    ZoomScrollView* scrollView() const { return m_scrollView; }

public slots:
    void setZoom(double zoom);

signals:
    void zoomChanged(double zoom);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    QImage m_image;
    double m_zoom;
    double m_minZoom;
    double m_maxZoom;
    double m_contentPadding;
    double m_topInset = 0;
    ZoomScrollView* m_scrollView;
};

}  // namespace qf
