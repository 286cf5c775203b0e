#pragma once

#include "model/IconImage.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QSize>

namespace qf {

// The state a symbol is drawn in; a template symbol takes the text colour of its state.
enum class SymbolState { normal, disabled, selected };

// Normal: primary text; disabled: tertiary text; selected: the highlighted text colour.
QColor symbolTint(const QPalette& palette, SymbolState state);
SymbolState symbolState(QIcon::Mode mode);

// Renders into an image of pixelSize, fitted keeping the aspect ratio; a template image takes
// `tint`. The empty image renders fully transparent.
QImage renderIcon(const IconImage& image, QSize pixelSize, const QColor& tint);

// For menus, buttons, item views and other widgets that take a QIcon. A template image takes the
// tint of the icon mode at paint time, from the palette of the widget painted on when there is
// one, else from the palette of the control the style is drawing (ScopedSymbolPalette), else the
// application's, so it follows palette changes.
QIcon iconFor(const IconImage& image);

// While one lives, template icons asked for as pixmaps (which carry no widget) take this
// palette's tint. The style sets it around drawing a control. Main thread only.
class ScopedSymbolPalette {
public:
    explicit ScopedSymbolPalette(const QPalette& palette);
    ~ScopedSymbolPalette();
    ScopedSymbolPalette(const ScopedSymbolPalette&) = delete;
    ScopedSymbolPalette& operator=(const ScopedSymbolPalette&) = delete;

private:
    const QPalette* m_previous;
};

}  // namespace qf
