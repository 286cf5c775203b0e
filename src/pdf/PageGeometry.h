#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

namespace qf {

enum class PageBox { media, crop };

// The boxes and rotation of one page, and the conversion between the two spaces the
// system uses:
// - page space: PDF user space in points, origin at the lower left, y upwards, unrotated.
//   Annotation rectangles, scroll positions and every rectangle this layer returns live
//   here. A rectangle in page space is (minX, minY, width, height).
// - display space of a box: the box as shown on screen, rotated, in points, origin at the
//   shown box's top left, y downwards. Views and rendered images use it.
struct PageGeometry {
    QRectF mediaBox{0, 0, 612, 792};
    QRectF cropBox{0, 0, 612, 792};  // already clipped to the media box
    int rotation = 0;                // clockwise, one of 0, 90, 180, 270

    QRectF box(PageBox which) const { return which == PageBox::media ? mediaBox : cropBox; }
    // Width and height of the box as shown (exchanged for 90 and 270 degrees).
    QSizeF displaySize(PageBox which = PageBox::crop) const;

    QPointF toDisplay(QPointF pagePoint, PageBox which = PageBox::crop) const;
    QPointF toPage(QPointF displayPoint, PageBox which = PageBox::crop) const;
    QRectF toDisplay(const QRectF& pageRect, PageBox which = PageBox::crop) const;
    QRectF toPage(const QRectF& displayRect, PageBox which = PageBox::crop) const;
    // The same mapping as toDisplay, for painters and the renderer.
    QTransform pageToDisplay(PageBox which = PageBox::crop) const;

    bool operator==(const PageGeometry&) const = default;
};

}  // namespace qf
