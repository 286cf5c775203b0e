#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace qf {

// A drop shadow as the screens give it: offset, blur radius and opacity of black.
struct ShadowStyle {
    QPointF offset;
    qreal radius = 0;
    qreal opacity = 0;
    bool operator==(const ShadowStyle&) const = default;
};

// The blurred shadow of a rounded rectangle of `shapeSize`, with `radius` of margin on every
// side for the blur; cached per size, corner, shadow and pixel ratio.
QPixmap shadowPixmap(QSizeF shapeSize, qreal cornerRadius, const ShadowStyle& shadow, qreal devicePixelRatio);

// Draws the shadow of the rounded rectangle `shape` (drawn afterwards by the caller).
void drawShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius, const ShadowStyle& shadow);

}  // namespace qf
