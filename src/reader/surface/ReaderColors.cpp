#include "ReaderColors.h"

#include <QPalette>

namespace qf {

namespace {

QColor blendedTowardBlack(const QColor& color, double fraction)
{
    const QColor rgb = color.toRgb();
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
    const QColor underPage = palette.color(QPalette::Mid);
    const QColor base = underPage.isValid() ? underPage : QColor(Qt::gray);
    return blendedTowardBlack(base, isDarkPalette(palette) ? 0.25 : 0.06);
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
