#pragma once

#include <QFont>

#include <array>
#include <cstdint>

namespace qf {

// The text styles of every screen, scaled from the desktop's own font so that the user's font size
// holds: body is the application font's pixel size, every other style a ratio of it, rounded,
// never under 10 pixels.
enum class TextStyle : std::uint8_t {
    largeTitle, title1, title2, title3, headline, body, callout, subheadline, footnote, caption1, caption2,
};

namespace TextStyles {

inline constexpr int minimumPixelSize = 10;

inline constexpr std::array<TextStyle, 11> all{
    TextStyle::largeTitle, TextStyle::title1,   TextStyle::title2,      TextStyle::title3,
    TextStyle::headline,   TextStyle::body,     TextStyle::callout,     TextStyle::subheadline,
    TextStyle::footnote,   TextStyle::caption1, TextStyle::caption2,
};

// The application font's pixel size (13 on most desktops).
int bodyPixelSize();
int pixelSize(TextStyle style, int bodyPixelSize);
QFont::Weight weight(TextStyle style);

// The style's font, from `base` (its family and its pixel size as body).
QFont font(TextStyle style, const QFont& base);
// The same from the application font.
QFont font(TextStyle style);

}  // namespace TextStyles

}  // namespace qf
