#include "WindowAppearance.h"

namespace qf::WindowAppearance {

double paperLuminance(const QString& palette)
{
    // The three weighted components of each palette's paper, added.
    if (palette == QLatin1String("sepia"))
        return 0.204096 + 0.657984 + 0.059204;
    if (palette == QLatin1String("midnight"))
        return 0.012756 + 0.064368 + 0.012274;
    if (palette == QLatin1String("terminal"))
        return 0.0;
    return 0.023386 + 0.078672 + 0.008664;
}

std::optional<Appearance> forcedColorScheme(const QString& mode, const QString& palette, bool followsSystem,
                                            Appearance systemScheme)
{
    const bool invert = mode == QLatin1String("lightnessInvert");
    const bool monochrome = mode == QLatin1String("monochrome");
    const bool active = (!followsSystem || systemScheme == Appearance::dark) && (invert || monochrome);
    if (!active)
        return std::nullopt;
    if (invert)
        return Appearance::dark;
    if (paperLuminance(palette) < 0.5)
        return Appearance::dark;
    return std::nullopt;
}

}  // namespace qf::WindowAppearance

#include "model/KitResources.h"

namespace qf::WindowAppearance {

namespace {

QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2e);
    const QColor base(0x1e, 0x1e, 0x20);
    const QColor text(0xec, 0xec, 0xee);
    const QColor disabledText(0x7a, 0x7a, 0x80);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x29));
    palette.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3e));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(0xff, 0x45, 0x3a));
    palette.setColor(QPalette::Light, QColor(0x48, 0x48, 0x4d));
    palette.setColor(QPalette::Midlight, QColor(0x3e, 0x3e, 0x43));
    palette.setColor(QPalette::Mid, QColor(0x24, 0x24, 0x27));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(100, 170, 255));
    palette.setColor(QPalette::LinkVisited, QColor(191, 90, 242));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x55));
    return palette;
}

QPalette lightPalette()
{
    QPalette palette(QColor(0xef, 0xef, 0xf1), QColor(0xf6, 0xf6, 0xf7));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0, 122, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

}  // namespace

QPalette paletteFor(Appearance scheme, const QPalette& desktopPalette)
{
    if (QuirefoldPalette::appearanceForWindowColor(desktopPalette.color(QPalette::Window)) == scheme)
        return desktopPalette;
    return scheme == Appearance::dark ? darkPalette() : lightPalette();
}

}  // namespace qf::WindowAppearance
