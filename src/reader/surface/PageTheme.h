#pragma once

#include "model/EnumText.h"
#include "model/JsonFwd.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace qf {

// One colour as three components in 0...1, sRGB.
struct PageRGB {
    double red = 0;
    double green = 0;
    double blue = 0;

    bool operator==(const PageRGB&) const = default;
    QColor toColor() const { return QColor::fromRgbF(float(red), float(green), float(blue)); }

    Json toJson() const;
    static PageRGB fromJson(const Json& json);
};

enum class PageThemeMode { off, lightnessInvert, monochrome };

template <>
struct EnumCases<PageThemeMode> {
    static constexpr std::array values{
        std::pair{PageThemeMode::off, "off"},
        std::pair{PageThemeMode::lightnessInvert, "lightnessInvert"},
        std::pair{PageThemeMode::monochrome, "monochrome"},
    };
};

enum class PagePalette { graphite, sepia, midnight, terminal };

template <>
struct EnumCases<PagePalette> {
    static constexpr std::array values{
        std::pair{PagePalette::graphite, "graphite"},
        std::pair{PagePalette::sepia, "sepia"},
        std::pair{PagePalette::midnight, "midnight"},
        std::pair{PagePalette::terminal, "terminal"},
    };
};

// "Off", "Invert Lightness", "Paper and Ink".
QString title(PageThemeMode mode);
// "Graphite", "Sepia", "Midnight", "Terminal".
QString title(PagePalette palette);

PageRGB paperColor(PagePalette palette);
PageRGB inkColor(PagePalette palette);
double paperLuminance(PagePalette palette);
// The paper's luminance is below 0.5.
bool isDark(PagePalette palette);

// The recolouring applied to rendered pages. The palette is carried even where the mode
// does not use it, so two themes differing only in palette are different themes.
struct PageTheme {
    PageThemeMode mode = PageThemeMode::off;
    PagePalette palette = PagePalette::graphite;

    static constexpr PageTheme disabled() { return {}; }

    bool operator==(const PageTheme&) const = default;

    bool isEnabled() const { return mode != PageThemeMode::off; }
    // What the reader paints behind and around pages; none means white.
    std::optional<PageRGB> canvasColor() const;
    bool isDark() const;

    // The themed copy of a rendered page (same size, ARGB32 premultiplied, opaque), or none
    // when the image is null. With the theme off the image itself is returned. Rows are split
    // over a thread pool; safe to call from any thread.
    std::optional<QImage> filteredImage(const QImage& image) const;
    // The same, in place, on an opaque ARGB32 or ARGB32 premultiplied image.
    void filterInPlace(QImage& image) const;
    // The colour that white paper takes under the theme, through the same filter (so 8-bit).
    QColor backgroundColor() const;
};

// The user's stored choice of theme.
struct PageThemePreference {
    PageThemeMode mode = PageThemeMode::off;
    PagePalette palette = PagePalette::graphite;
    bool followsSystemAppearance = false;

    bool operator==(const PageThemePreference&) const = default;

    PageTheme effectiveTheme(bool systemIsDark) const;
};

}  // namespace qf
