/*
 * Table tests for two lookups over page theme settings. The first takes mode, palette, whether the
 * system is followed and the system's appearance, and yields the appearance to force or nothing;
 * the second maps a palette name to a luminance.
 */
#include "app/WindowAppearance.h"

#include <gtest/gtest.h>

namespace qf {
namespace {

using WindowAppearance::Appearance;

TEST(WindowAppearanceTest, ForcedSchemeTable)
{
    struct Case {
        const char* mode;
        const char* palette;
        bool followsSystem;
        Appearance system;
        // Empty means nothing is forced. When following the system, a dark result needs a dark
        // system: lightnessInvert with graphite gives dark on dark, empty on light.
        std::optional<Appearance> expected;
    };
    const auto dark = Appearance::dark;
    const auto light = Appearance::light;
    // Sepia under monochrome forces nothing, yet under lightnessInvert it still gives dark. Mode
    // names match by exact case, so "Monochrome" behaves like "off".
    const Case cases[] = {
        {"off", "graphite", true, dark, std::nullopt},
        {"off", "graphite", false, light, std::nullopt},
        {"lightnessInvert", "graphite", true, light, std::nullopt},
        {"lightnessInvert", "graphite", true, dark, dark},
        {"lightnessInvert", "sepia", false, light, dark},
        {"monochrome", "sepia", false, light, std::nullopt},
        {"monochrome", "sepia", true, dark, std::nullopt},
        {"monochrome", "graphite", false, light, dark},
        {"monochrome", "midnight", false, light, dark},
        {"monochrome", "terminal", false, light, dark},
        {"monochrome", "plum", false, light, dark},
        {"monochrome", "graphite", true, light, std::nullopt},
        {"Monochrome", "graphite", false, dark, std::nullopt},
        {"", "graphite", false, dark, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowAppearance::forcedColorScheme(c.mode, c.palette, c.followsSystem, c.system), c.expected)
            << c.mode << " " << c.palette << " " << c.followsSystem << " " << int(c.system);
    }
}

TEST(WindowAppearanceTest, PaperLuminances)
{
    EXPECT_DOUBLE_EQ(WindowAppearance::paperLuminance("graphite"), 0.110722);
    EXPECT_DOUBLE_EQ(WindowAppearance::paperLuminance("sepia"), 0.921284);
    EXPECT_DOUBLE_EQ(WindowAppearance::paperLuminance("midnight"), 0.089398);
    EXPECT_DOUBLE_EQ(WindowAppearance::paperLuminance("terminal"), 0.0);
    // An unlisted name falls back to graphite's value.
    EXPECT_DOUBLE_EQ(WindowAppearance::paperLuminance("unknown"), 0.110722);
}

}  // namespace
}  // namespace qf
