/*
 * Draws translucent backgrounds from the palette's window colour. paintMaterial fills and outlines
 * a shape on the caller's painter, while GlassCapsule attaches itself to a widget as an event
 * filter and draws a capsule just before the widget's own paint event. Its colours are worked out
 * anew at each paint, so they follow the widget's palette.
 */
#include "platform/ui/Materials.h"

#include "model/KitResources.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace qf {

double materialOpacity(Material material)
{
    switch (material) {
    case Material::regular: return 0.80;
    case Material::thin: return 0.65;
    case Material::thick: return 0.92;
    case Material::bar: return 0.85;
    case Material::glass: return 0.70;
    }
    // Reached only by a value outside the enumeration, which gives an opaque fill.
    return 1.0;
}

QColor materialFill(const QPalette& palette, Material material)
{
    QColor color = palette.color(QPalette::Window);
    color.setAlphaF(static_cast<float>(materialOpacity(material)));
    return color;
}

void paintMaterial(QPainter& painter, const QPainterPath& shape, const QPalette& palette, Material material)
{
    // The caller gets its clip and render hints back afterwards; the clip set below narrows the
    // caller's and does not replace it.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, materialFill(palette, material));
    // A 2-pixel pen clipped to the shape leaves the 1-pixel half that lies inside.
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.strokePath(shape, QPen(QuirefoldPalette::separator(palette), 2.0));
    painter.restore();
}

GlassCapsule::GlassCapsule(QWidget* widget) : QObject(widget)
{
    setObjectName(QStringLiteral("qf_glassCapsule"));
    widget->installEventFilter(this);
    // A widget already on screen would otherwise show the capsule only at its next repaint.
    widget->update();
}

GlassCapsule* GlassCapsule::apply(QWidget* widget)
{
    // Only direct children count, so a capsule on a widget nested inside this one is not taken for
    // its own.
    if (auto* existing = widget->findChild<GlassCapsule*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new GlassCapsule(widget);
}

QPainterPath GlassCapsule::capsulePath(const QRectF& rect)
{
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    // Half the shorter side makes the ends semicircles: 100 by 30 gives a radius of 15, and a
    // square becomes a circle.
    const double radius = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QColor GlassCapsule::materialColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::Window);
    color.setAlphaF(0.8f);
    return color;
}

QColor GlassCapsule::separatorColor(const QPalette& palette)
{
    // The text colour at low opacity reads as a hairline on light and dark windows alike.
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.1f);
    return color;
}

bool GlassCapsule::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        auto* widget = static_cast<QWidget*>(watched);
        const QRectF bounds = QRectF(widget->rect());
        // This painter must end with the block, before the widget's paintEvent opens its own: a
        // widget can have only one active painter at a time.
        QPainter painter(widget);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(capsulePath(bounds), materialColor(widget->palette()));
        // Stroked inward: the line lies half a width inside the capsule's edge.
        const double inset = borderWidth / 2;
        QPen pen(separatorColor(widget->palette()), borderWidth);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(capsulePath(bounds.adjusted(inset, inset, -inset, -inset)));
    }
    return false;  // the widget paints its own content on top
}

QWidget* glassCapsule(QWidget* widget)
{
    GlassCapsule::apply(widget);
    return widget;
}

QWidget* softTopScrollEdge(QWidget* widget)
{
    return widget;
}

}  // namespace qf
