/*
 * Paints a black rounded rectangle, blurs it through an offscreen graphics scene and keeps the
 * result in Qt's pixmap cache. Drawing asks for the pixmap at the painter's pixel ratio and shifts
 * it up and left by the blur margin. Both steps derive that margin from the shadow's radius in the
 * same way; if one changed alone, the shadow would slip from its shape.
 */
#include "platform/ui/Shadow.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

QImage blurred(const QImage& source, qreal radius)
{
    if (radius <= 0)
        return source;
    QGraphicsScene scene;
    auto* item = new QGraphicsPixmapItem(QPixmap::fromImage(source));
    auto* blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(radius);
    blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
    // The item owns the effect and, once added, the scene owns the item, so nothing here is
    // deleted by hand.
    item->setGraphicsEffect(blur);
    scene.addItem(item);
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    const QRectF bounds(QPointF(), QSizeF(source.size()));
    // Equal target and source rectangles keep the scale at 1:1; by default the scene would fit its
    // own bounds, which the blur enlarges.
    scene.render(&painter, bounds, bounds);
    return result;
}

}  // namespace

QPixmap shadowPixmap(QSizeF shapeSize, qreal cornerRadius, const ShadowStyle& shadow, qreal devicePixelRatio)
{
    if (shapeSize.isEmpty() || shadow.opacity <= 0)
        return QPixmap();
    const qreal margin = std::max<qreal>(shadow.radius, 0);
    // Rounded up so that a fractional edge is not cut: width 101 with radius 8 at ratio 1.5 gives
    // 117 × 1.5 = 175.5, so 176 pixels.
    const QSize pixels(int(std::ceil((shapeSize.width() + 2 * margin) * devicePixelRatio)),
                       int(std::ceil((shapeSize.height() + 2 * margin) * devicePixelRatio)));
    // Whatever changes the pixels must be part of the key. The offset is left out because it only
    // moves the finished pixmap.
    const QString key = QStringLiteral("qf-shadow:%1x%2:%3:%4:%5:%6")
                            .arg(shapeSize.width())
                            .arg(shapeSize.height())
                            .arg(cornerRadius)
                            .arg(shadow.radius)
                            .arg(shadow.opacity)
                            .arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;

    QImage shape(pixels, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        // This block ends the painter before the image is read.
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(devicePixelRatio, devicePixelRatio);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(margin, margin), shapeSize), cornerRadius, cornerRadius);
        QColor colour(Qt::black);
        colour.setAlphaF(static_cast<float>(std::clamp<qreal>(shadow.opacity, 0, 1)));
        painter.fillPath(path, colour);
    }
    // The image is still in device pixels here, so the blur radius is scaled too.
    pixmap = QPixmap::fromImage(blurred(shape, margin * devicePixelRatio));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void drawShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius, const ShadowStyle& shadow)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = shadowPixmap(shape.size(), cornerRadius, shadow, ratio);
    if (pixmap.isNull())
        return;
    const qreal margin = std::max<qreal>(shadow.radius, 0);
    painter.drawPixmap(shape.topLeft() + shadow.offset - QPointF(margin, margin), pixmap);
}

}  // namespace qf
