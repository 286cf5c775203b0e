/*
 * Decides from the page mode, the palette and the desktop's scheme whether the window must go
 * dark, keeping no state between calls; the palette's luminance matters only in monochrome mode.
 */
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
    // Sepia's paper adds up to about 0.92 and leaves the system's choice alone; the other sums
    // stay below 0.12, so an unknown palette goes dark too.
    if (paperLuminance(palette) < 0.5)
        return Appearance::dark;
    return std::nullopt;
}

}  // namespace qf::WindowAppearance
