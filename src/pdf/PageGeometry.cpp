/*
 * Maps points and rectangles between unrotated page space and the rotated display space of one
 * box. The forward point mapping, its inverse and the matrix each switch on the rotation, so the
 * three must change together. Rectangles go through the point mappings by two opposite corners. A
 * rotation other than 90, 180 or 270 is handled as 0.
 */
#include "PageGeometry.h"

#include <algorithm>

namespace qf {

QSizeF PageGeometry::displaySize(PageBox which) const
{
    const QRectF b = box(which);
    if (rotation == 90 || rotation == 270)
        return {b.height(), b.width()};
    return {b.width(), b.height()};
}

// Each case is written out so that every coordinate is one subtraction: exact where the
// inputs are, and the inverse below undoes it exactly.
QPointF PageGeometry::toDisplay(QPointF p, PageBox which) const
{
    const QRectF b = box(which);
    // Page space runs upwards, so the rectangle's top() is the lowest y here and top() + height()
    // the highest.
    const double minX = b.left(), minY = b.top(), maxX = b.left() + b.width(), maxY = b.top() + b.height();
    switch (rotation) {
    case 90:
        // With the box (0, 0, 612, 792), the page point (100, 700) lands at (700, 100) of a 792 ×
        // 612 display; the lower left corner becomes the origin.
        return {p.y() - minY, p.x() - minX};
    case 180:
        return {maxX - p.x(), p.y() - minY};
    case 270:
        return {maxY - p.y(), maxX - p.x()};
    default:
        return {p.x() - minX, maxY - p.y()};
    }
}

QPointF PageGeometry::toPage(QPointF d, PageBox which) const
{
    const QRectF b = box(which);
    const double minX = b.left(), minY = b.top(), maxX = b.left() + b.width(), maxY = b.top() + b.height();
    switch (rotation) {
    case 90:
        return {d.y() + minX, d.x() + minY};
    case 180:
        return {maxX - d.x(), d.y() + minY};
    case 270:
        return {maxX - d.y(), maxY - d.x()};
    default:
        return {d.x() + minX, maxY - d.y()};
    }
}

// The mappings mirror axes, so the corner that was smaller may come out larger. Unrotated on a 792
// point high box, (10, 20, 30, 40) gives the corners (10, 772) and (40, 732), hence (10, 732, 30,
// 40).
static QRectF boundsOf(QPointF a, QPointF b)
{
    const double x0 = std::min(a.x(), b.x()), x1 = std::max(a.x(), b.x());
    const double y0 = std::min(a.y(), b.y()), y1 = std::max(a.y(), b.y());
    return {x0, y0, x1 - x0, y1 - y0};
}

QRectF PageGeometry::toDisplay(const QRectF& r, PageBox which) const
{
    return boundsOf(toDisplay(QPointF(r.left(), r.top()), which),
                    toDisplay(QPointF(r.left() + r.width(), r.top() + r.height()), which));
}

QRectF PageGeometry::toPage(const QRectF& r, PageBox which) const
{
    return boundsOf(toPage(QPointF(r.left(), r.top()), which),
                    toPage(QPointF(r.left() + r.width(), r.top() + r.height()), which));
}

QTransform PageGeometry::pageToDisplay(PageBox which) const
{
    const QRectF b = box(which);
    const double minX = b.left(), minY = b.top(), maxX = b.left() + b.width(), maxY = b.top() + b.height();
    // QTransform maps (x, y) to (m11 x + m21 y + dx, m12 x + m22 y + dy).
    switch (rotation) {
    case 90:
        // Gives x' = y - minY and y' = x - minX, the same as the 90 degree case of toDisplay.
        return QTransform(0, 1, 1, 0, -minY, -minX);
    case 180:
        return QTransform(-1, 0, 0, 1, maxX, -minY);
    case 270:
        return QTransform(0, -1, -1, 0, maxY, maxX);
    default:
        return QTransform(1, 0, 0, -1, -minX, maxY);
    }
}

}  // namespace qf
