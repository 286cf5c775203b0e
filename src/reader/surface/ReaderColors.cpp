/*
 * Derives the reader's background colours from a palette: one lightness test on the window colour
 * decides light or dark, and that answer picks how far the desk is darkened and how strong the
 * sidebar's shade is.
 */
#include "ReaderColors.h"

#include <QPalette>

namespace qf {

namespace {

QColor blendedTowardBlack(const QColor& color, double fraction)
{
    const QColor rgb = color.toRgb();
    // Scaling each channel by 1 - fraction is the blend with black: 200 at 0.25 becomes 150. The
    // incoming alpha is dropped, so the result is opaque.
    return QColor::fromRgbF(float(rgb.redF() * (1 - fraction)), float(rgb.greenF() * (1 - fraction)),
                            float(rgb.blueF() * (1 - fraction)), 1.0f);
}

}  // namespace

bool isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor readerDeskColor(const QPalette& palette)
{
    const bool dark = isDarkPalette(palette);
    QColor base = palette.color(QPalette::Mid);
    if (!base.isValid())
        base = QColor(Qt::gray);
    // A dark palette that left its mid tone at the light default: the window's own shade.
    if (dark && base.lightness() > palette.color(QPalette::Window).lightness())
        base = palette.color(QPalette::Window);
    return blendedTowardBlack(base, dark ? 0.25 : 0.06);
}

QColor readerSidebarShadeColor(bool dark)
{
    return QColor::fromRgbF(0, 0, 0, dark ? 0.18f : 0.07f);
}

QColor readerSidebarShadeColor(const QPalette& palette)
{
    return readerSidebarShadeColor(isDarkPalette(palette));
}

}  // namespace qf
