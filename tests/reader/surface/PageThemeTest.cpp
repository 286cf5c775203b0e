#include "reader/surface/PageTheme.h"

#include "model/Json.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace qf {
namespace {

QImage solid(QColor colour, int w = 3, int h = 200)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

QColor through(const PageTheme& theme, QColor colour)
{
    const auto out = theme.filteredImage(solid(colour));
    EXPECT_TRUE(out.has_value());
    return QColor::fromRgb(out->pixel(1, 150));
}

QColor rgbOf(PageRGB c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
}

void expectNear(QColor actual, QColor expected, int tolerance = 1)
{
    EXPECT_NEAR(actual.red(), expected.red(), tolerance);
    EXPECT_NEAR(actual.green(), expected.green(), tolerance);
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
}

constexpr PagePalette palettes[] = {PagePalette::graphite, PagePalette::sepia, PagePalette::midnight,
                                    PagePalette::terminal};

TEST(PageThemeValues, PaletteTableAndDarkness)
{
    EXPECT_NEAR(paperLuminance(PagePalette::sepia), 0.921284, 1e-9);
    EXPECT_NEAR(paperLuminance(PagePalette::graphite), 0.110722, 1e-9);
    EXPECT_NEAR(paperLuminance(PagePalette::midnight), 0.089398, 1e-9);
    EXPECT_EQ(paperLuminance(PagePalette::terminal), 0.0);
    for (PagePalette p : palettes)
        EXPECT_EQ(isDark(p), p != PagePalette::sepia) << rawValue(p).toStdString();

    EXPECT_FALSE((PageTheme{PageThemeMode::monochrome, PagePalette::sepia}.isDark()));
    EXPECT_TRUE((PageTheme{PageThemeMode::monochrome, PagePalette::midnight}.isDark()));
    for (PagePalette p : palettes) {
        EXPECT_TRUE((PageTheme{PageThemeMode::lightnessInvert, p}.isDark()));
        EXPECT_FALSE((PageTheme{PageThemeMode::off, p}.isDark()));
    }
    EXPECT_EQ((PageTheme{PageThemeMode::off, PagePalette::midnight}.canvasColor()), std::nullopt);
    EXPECT_EQ((PageTheme{PageThemeMode::lightnessInvert, PagePalette::sepia}.canvasColor()), (PageRGB{0, 0, 0}));
    EXPECT_EQ((PageTheme{PageThemeMode::monochrome, PagePalette::midnight}.canvasColor()), (PageRGB{0.06, 0.09, 0.17}));
    EXPECT_NE((PageTheme{PageThemeMode::lightnessInvert, PagePalette::graphite}),
              (PageTheme{PageThemeMode::lightnessInvert, PagePalette::sepia}));
}

TEST(PageThemeValues, TitlesAndRawValues)
{
    EXPECT_EQ(title(PageThemeMode::lightnessInvert), "Invert Lightness");
    EXPECT_EQ(title(PageThemeMode::monochrome), "Paper and Ink");
    EXPECT_EQ(title(PagePalette::terminal), "Terminal");
    EXPECT_EQ(enumFromRawValue<PageThemeMode>(QStringView(u"monochrome")), PageThemeMode::monochrome);
    EXPECT_EQ(enumFromRawValue<PageThemeMode>(QStringView(u"Monochrome")), std::nullopt);
    EXPECT_EQ(enumFromRawValue<PagePalette>(QStringView(u"sepia")), PagePalette::sepia);
}

TEST(PageThemeValues, PageRGBCodingNeedsAllThreeKeys)
{
    const PageRGB c{0.25, 0.5, 1};
    EXPECT_EQ(c.toJson().dump(), R"({"red":0.25,"green":0.5,"blue":1.0})");
    EXPECT_EQ(PageRGB::fromJson(c.toJson()), c);
    EXPECT_THROW(PageRGB::fromJson(Json::parse(R"({"red":0.1,"green":0.2})")), DecodingError);
}

TEST(PageThemeValues, EffectiveThemeOfPreference)
{
    const PageThemePreference follows{PageThemeMode::monochrome, PagePalette::sepia, true};
    EXPECT_EQ(follows.effectiveTheme(false), PageTheme::disabled());
    EXPECT_EQ(follows.effectiveTheme(true), (PageTheme{PageThemeMode::monochrome, PagePalette::sepia}));
    const PageThemePreference always{PageThemeMode::monochrome, PagePalette::sepia, false};
    EXPECT_EQ(always.effectiveTheme(false), (PageTheme{PageThemeMode::monochrome, PagePalette::sepia}));
    EXPECT_EQ(always.effectiveTheme(true), (PageTheme{PageThemeMode::monochrome, PagePalette::sepia}));
    for (bool dark : {false, true})
        EXPECT_EQ((PageThemePreference{PageThemeMode::off, PagePalette::midnight, false}.effectiveTheme(dark)),
                  (PageTheme{PageThemeMode::off, PagePalette::graphite}));
}

TEST(PageThemeFilter, OffReturnsTheImageUnchangedAndSizesAreKept)
{
    const QImage image = solid(QColor(10, 200, 30), 7, 301);
    const auto off = PageTheme{}.filteredImage(image);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->cacheKey(), image.cacheKey());
    const auto themed = PageTheme{PageThemeMode::lightnessInvert, PagePalette::graphite}.filteredImage(image);
    ASSERT_TRUE(themed);
    EXPECT_EQ(themed->size(), image.size());
    EXPECT_FALSE(PageTheme{}.filteredImage(QImage()).has_value());
}

TEST(PageThemeFilter, PaperAndInkMapWhiteToPaperAndBlackToInk)
{
    for (PagePalette p : palettes) {
        const PageTheme theme{PageThemeMode::monochrome, p};
        SCOPED_TRACE(rawValue(p).toStdString());
        expectNear(through(theme, Qt::white), rgbOf(paperColor(p)));
        expectNear(through(theme, Qt::black), rgbOf(inkColor(p)));
        expectNear(theme.backgroundColor(), rgbOf(paperColor(p)));
    }
}

TEST(PageThemeFilter, LightnessInversionTurnsPaperBlackAndInkWhite)
{
    const PageTheme theme{PageThemeMode::lightnessInvert, PagePalette::sepia};
    expectNear(through(theme, Qt::white), Qt::black, 0);
    expectNear(through(theme, Qt::black), Qt::white, 0);
    EXPECT_EQ(theme.backgroundColor(), QColor(0, 0, 0));
    EXPECT_EQ((PageTheme{PageThemeMode::monochrome, PagePalette::terminal}.backgroundColor()), QColor(0, 0, 0));
}

// Greys keep their order: darker paper-side under inversion, monotone under paper and ink.
TEST(PageThemeFilter, GreysKeepTheirOrder)
{
    const PageTheme invert{PageThemeMode::lightnessInvert, PagePalette::graphite};
    const PageTheme sepia{PageThemeMode::monochrome, PagePalette::sepia};
    int lastInverted = 256;
    double lastSepiaLightness = -1;
    for (int g = 0; g <= 255; g += 15) {
        const QColor grey(g, g, g);
        const int inverted = through(invert, grey).red();
        EXPECT_LT(inverted, lastInverted) << g;
        lastInverted = inverted;
        const double lightness = through(sepia, grey).lightnessF();
        EXPECT_GE(lightness, lastSepiaLightness) << g;
        lastSepiaLightness = lightness;
    }
}

TEST(PageThemeFilter, InversionKeepsHueAndFlipsLightness)
{
    const PageTheme theme{PageThemeMode::lightnessInvert, PagePalette::graphite};
    const QColor cases[] = {QColor(200, 60, 60), QColor(40, 90, 160), QColor(60, 140, 70), QColor(180, 150, 40),
                            QColor(120, 60, 150)};
    for (const QColor& in : cases) {
        const QColor out = through(theme, in);
        SCOPED_TRACE(in.name().toStdString());
        const int turn = std::abs(out.hsvHue() - in.hsvHue());
        EXPECT_LE(std::min(turn, 360 - turn), 12);
        // Luma turns over: what was dark comes out as light as it was dark.
        const auto luma = [](QColor c) { return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue(); };
        EXPECT_NEAR(luma(out), 255 - luma(in), 2);
    }
}

TEST(PageThemeFilter, LargeImagesAreFilteredInEveryRow)
{
    const PageTheme theme{PageThemeMode::monochrome, PagePalette::midnight};
    QImage image = solid(Qt::white, 5, 1999);
    theme.filterInPlace(image);
    const QRgb paper = rgbOf(paperColor(PagePalette::midnight)).rgb();
    for (int y : {0, 47, 48, 1000, 1998})
        EXPECT_NEAR(qRed(image.pixel(4, y)), qRed(paper), 1) << y;
}

}  // namespace
}  // namespace qf
