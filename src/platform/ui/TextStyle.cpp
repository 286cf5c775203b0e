/*
 * Builds each style's font by scaling a base font's resolved pixel size and setting a weight. The
 * size arithmetic takes the body size as a number, so it needs no font or running application.
 */
#include "platform/ui/TextStyle.h"

#include <QFontInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace qf::TextStyles {

namespace {

// Ratio to body, in thirteenths.
int thirteenths(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle: return 26;
    case TextStyle::title1: return 22;
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::headline:
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 11;
    case TextStyle::footnote:
    case TextStyle::caption1:
    case TextStyle::caption2: return 10;
    }
    return 13;
}

}  // namespace

int bodyPixelSize()
{
    // QFontInfo gives the resolved size; QFont::pixelSize is -1 for a font set in points.
    return QFontInfo(QGuiApplication::font()).pixelSize();
}

int pixelSize(TextStyle style, int bodyPixelSize)
{
    // With a body of 16, callout gives 16 × 12 / 13 = 14.77, so 15; with 11, footnote gives 8 and
    // is raised to 10.
    const auto scaled = static_cast<int>(std::lround(bodyPixelSize * thirteenths(style) / 13.0));
    return std::max(scaled, minimumPixelSize);
}

QFont::Weight weight(TextStyle style)
{
    return style == TextStyle::headline ? QFont::DemiBold : QFont::Normal;
}

QFont font(TextStyle style, const QFont& base)
{
    QFont font = base;
    font.setPixelSize(pixelSize(style, QFontInfo(base).pixelSize()));
    font.setWeight(weight(style));
    return font;
}

QFont font(TextStyle style)
{
    return font(style, QGuiApplication::font());
}

}  // namespace qf::TextStyles
