#pragma once

#include "platform/desktop/DocumentScrollView.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

namespace qf {

// The geometry of the comparison of two images, as pure arithmetic.
namespace ComparisonLayout {

inline constexpr double minSplitRatio = 0.05;
inline constexpr double maxSplitRatio = 0.95;
// Mirrored values closer than this to the current one are left alone.
inline constexpr double mirrorTolerance = 0.0001;

struct Result {
    QSizeF documentSize;
    QRectF imageFrame;  // shared by both images, in document coordinates
};

// The image fitted into the container less the padding, centred in a document at least the
// container's size; none when the image has no width or height.
std::optional<Result> compute(QSizeF containerSize, QSizeF imageSize, double padding);

double clampSplitRatio(double ratio);

// The parts of the shared image frame (in the frame's own coordinates) where the first image
// (left of the split) and the second (right of it) show. The split lies at the same fraction of
// the visible width whatever is scrolled into view.
struct Masks {
    QRectF previous;
    QRectF current;
};
// None while the frame has no width.
std::optional<Masks> masks(const QRectF& visible, const QRectF& imageFrame, double splitRatio);

// Where an image of `imageSize` shows inside `frame`: scaled down to fit when larger, never up,
// and centred.
QRectF imageDrawRect(QSizeF imageSize, const QRectF& frame);

// Hand panning is on while the magnification is not 1.
bool handScrollingEnabled(double magnification);

}  // namespace ComparisonLayout

// The splitter's drawing geometry inside an overlay of `size`.
namespace ComparisonSplitterGeometry {

inline constexpr double lineWidth = 2;
inline constexpr double handleWidth = 44;
inline constexpr double handleHeight = 30;
inline constexpr double handleHitMargin = 10;

double splitX(double width, double splitRatio);
QRectF lineRect(QSizeF size, double splitRatio);
QRectF handleRect(QSizeF size, double splitRatio);
QRectF handleHitRect(QSizeF size, double splitRatio);
// The split ratio for a pointer at `x` in an overlay `width` wide.
double splitRatioForPointer(double x, double width);

}  // namespace ComparisonSplitterGeometry

struct ComparisonLayoutKey {
    QSizeF containerSize;
    QSizeF imageSize;
    double contentPadding = 0;

    bool operator==(const ComparisonLayoutKey& other) const;  // exact
};

// Two images on top of each other in one frame, each cut at the split: the first shows left of
// it, the second right of it. Zooms with its own magnification, so frames change only with the
// container, the second image's size or the padding.
class HandZoomComparisonScrollView : public DocumentScrollView {
    Q_OBJECT

public:
    explicit HandZoomComparisonScrollView(QWidget* parent = nullptr);

    std::function<void(double)> onMagnificationChanged;

    void setImages(const QImage& imageA, const QImage& imageB);
    const QImage& imageA() const { return m_imageA; }
    const QImage& imageB() const { return m_imageB; }

    void layoutDocument(QSizeF containerSize, QSizeF imageSize, double contentPadding);
    void updateMasks();

    QRectF imageFrame() const { return m_imageFrame; }
    // Where each image shows, in the frame's coordinates; empty before the first layout.
    QRectF previousMask() const { return m_previousMask; }
    QRectF currentMask() const { return m_currentMask; }

    const std::optional<ComparisonLayoutKey>& lastLayoutKey() const { return m_lastLayoutKey; }
    void setLastLayoutKey(const ComparisonLayoutKey& key) { m_lastLayoutKey = key; }

    double splitRatio() const { return m_splitRatio; }
    void setSplitRatio(double ratio) { m_splitRatio = ratio; }

    bool isHandScrollingEnabled() const { return m_isHandScrollingEnabled; }
    void setHandScrollingEnabled(bool enabled);

    void reflectScrolledClipView() override;

protected:
    void magnify(double magnification, QPointF viewportPosition) override;
    void paintDocument(QPainter& painter) override;

private:
    QImage m_imageA;
    QImage m_imageB;
    QRectF m_imageFrame;
    QRectF m_previousMask;
    QRectF m_currentMask;
    std::optional<ComparisonLayoutKey> m_lastLayoutKey;
    double m_splitRatio = 0.5;
    bool m_isHandScrollingEnabled = false;
};

// The split line and its draggable handle, drawn above the images. Only the line and the
// handle take the mouse; everywhere else the picture below gets it.
class ComparisonSplitterOverlay : public QWidget {
    Q_OBJECT

public:
    explicit ComparisonSplitterOverlay(QWidget* parent = nullptr);

    double splitRatio() const { return m_splitRatio; }
    void setSplitRatio(double ratio);
    QWidget* handle() const { return m_handle; }

signals:
    // The ratio a drag of the handle asks for, already clamped.
    void splitRatioDragged(double ratio);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class ComparisonSplitterHandle;
    void handleDragged(double xInOverlay);
    void relayout();

    double m_splitRatio = 0.5;
    QWidget* m_handle;
};

// Two images of one subject compared in one frame: the first left of a movable split, the second
// right of it, zoomed together by pinching (or setZoom) and panned by hand while zoomed.
class ZoomableImageComparisonView : public QWidget {
    Q_OBJECT

public:
    static constexpr double defaultMinZoom = 0.25;
    static constexpr double defaultMaxZoom = 6.0;
    static constexpr double defaultContentPadding = 12.0;

    ZoomableImageComparisonView(QImage imageA, QImage imageB, QWidget* parent = nullptr);

    double zoom() const { return m_zoom; }
    double splitRatio() const { return m_splitRatio; }
    double minZoom() const { return m_minZoom; }
    double maxZoom() const { return m_maxZoom; }
    double contentPadding() const { return m_contentPadding; }

    HandZoomComparisonScrollView* scrollView() const { return m_scrollView; }
    ComparisonSplitterOverlay* overlay() const { return m_overlay; }

public slots:
    void setZoom(double zoom);
    void setSplitRatio(double ratio);

signals:
    void zoomChanged(double zoom);
    void splitRatioChanged(double ratio);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    QImage m_imageA;
    QImage m_imageB;
    double m_zoom = 1.0;
    double m_splitRatio = 0.5;
    double m_minZoom = defaultMinZoom;
    double m_maxZoom = defaultMaxZoom;
    double m_contentPadding = defaultContentPadding;
    HandZoomComparisonScrollView* m_scrollView;
    ComparisonSplitterOverlay* m_overlay;
};

}  // namespace qf
