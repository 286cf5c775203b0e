#pragma once

#include "model/KitResources.h"

#include <QString>

#include <optional>

namespace qf::WindowAppearance {

using Appearance = QuirefoldPalette::Appearance;

// Relative luminance (0.2126 R + 0.7152 G + 0.0722 B) of a page palette's paper; unknown
// names count as graphite.
double paperLuminance(const QString& palette);

// The scheme the main window is forced into by the page theme: dark, or nothing to follow
// the system. Mode and palette match exactly (letter case counts); `systemScheme` is the
// desktop's own, never the window's, so the result does not feed back.
std::optional<Appearance> forcedColorScheme(const QString& mode, const QString& palette, bool followsSystem,
                                            Appearance systemScheme);

}  // namespace qf::WindowAppearance
