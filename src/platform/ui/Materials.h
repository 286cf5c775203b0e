#pragma once

#include <QColor>
#include <QObject>
#include <QPainterPath>
#include <QPalette>
#include <QRectF>

class QPainter;
class QWidget;

namespace qf {

// The materials of the screens: the window colour at an opacity, with a 1-pixel separator
// stroke inside the shape; this platform has no blur behind windows.
enum class Material { regular, thin, thick, bar, glass };

double materialOpacity(Material material);  // 0.80, 0.65, 0.92, 0.85, 0.70
QColor materialFill(const QPalette& palette, Material material);
// Fills `shape` with the material and strokes its edge inside it.
void paintMaterial(QPainter& painter, const QPainterPath& shape, const QPalette& palette, Material material);

// A capsule-shaped background behind a widget's own painting. This platform has no glass or
// blurred material, so it always takes the material form: a translucent fill derived from the
// palette's window colour and a 1-point separator-coloured border stroked inside the capsule.
// The widget should not fill its own background.
class GlassCapsule : public QObject {
    Q_OBJECT

public:
    // Installs the background on `widget` (owned by it); applying it twice keeps one.
    static GlassCapsule* apply(QWidget* widget);

    // A rectangle with fully rounded ends along its shorter side.
    static QPainterPath capsulePath(const QRectF& rect);
    // The translucent material fill and the separator colour for a palette.
    static QColor materialColor(const QPalette& palette);
    static QColor separatorColor(const QPalette& palette);

    static constexpr double borderWidth = 1.0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit GlassCapsule(QWidget* widget);
};

// Applies GlassCapsule and returns the widget.
QWidget* glassCapsule(QWidget* widget);

// The soft scroll-edge effect at the top of scrolling content exists only on systems with the
// newest materials; here the content is returned unchanged.
QWidget* softTopScrollEdge(QWidget* widget);

// Hiding the toolbar's shared background behind some toolbar content likewise exists only with
// the newest materials; here the content is returned unchanged.
template <typename ToolbarContent>
ToolbarContent* hidingSharedBackground(ToolbarContent* content)
{
    return content;
}

}  // namespace qf
