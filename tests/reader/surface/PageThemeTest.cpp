/*
 * Checks the page recolouring filters by running small images through them and reading pixels
 * back. One mode maps grey levels between a palette's paper and ink colours, the other inverts
 * lightness while keeping hue. The value tests pin the palette figures, raw names, JSON form and
 * equality that callers depend on. The filter tests then go from single colours to every 24-bit
 * colour, with invertedByFormula as the reference for the opaque page filter. The usual path is to
 * fill an image with solid, filter it with through and compare one sampled pixel with expectNear.
 */
#include "reader/surface/PageTheme.h"

#include "model/Json.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace qf {
namespace {

// The default of 3 by 200 pixels is tied to through, which samples x 1, y 150; a smaller default
// would put that sample outside the image.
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

// Turns a palette's fractions into an 8-bit colour. Midnight's red of 0.06 becomes 15.3 of 255, so
// rounding here may land one step away from a filter's own arithmetic; the default tolerance of
// expectNear covers that step.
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
    // Luminance weighs the stored fractions directly, with no gamma step. Midnight's paper of
    // 0.06, 0.09, 0.17 gives 0.2126 * 0.06 + 0.7152 * 0.09 + 0.0722 * 0.17 = 0.089398.
    EXPECT_NEAR(paperLuminance(PagePalette::sepia), 0.921284, 1e-9);
    EXPECT_NEAR(paperLuminance(PagePalette::graphite), 0.110722, 1e-9);
    EXPECT_NEAR(paperLuminance(PagePalette::midnight), 0.089398, 1e-9);
    // Terminal's paper is pure black, so the result is exactly zero and needs no tolerance.
    EXPECT_EQ(paperLuminance(PagePalette::terminal), 0.0);
    for (PagePalette p : palettes)
        EXPECT_EQ(isDark(p), p != PagePalette::sepia) << rawValue(p).toStdString();

    // The palette decides darkness in monochrome mode alone: inversion is dark and off is not,
    // whichever palette is set. The extra parentheses are required, since the preprocessor would
    // otherwise split the macro's arguments at the commas inside the braces.
    EXPECT_FALSE((PageTheme{PageThemeMode::monochrome, PagePalette::sepia}.isDark()));
    EXPECT_TRUE((PageTheme{PageThemeMode::monochrome, PagePalette::midnight}.isDark()));
    for (PagePalette p : palettes) {
        EXPECT_TRUE((PageTheme{PageThemeMode::lightnessInvert, p}.isDark()));
        EXPECT_FALSE((PageTheme{PageThemeMode::off, p}.isDark()));
    }
    // An off theme has no canvas colour, so callers must handle the empty optional. Inversion
    // gives black even with the light sepia palette, because the palette plays no part in it.
    EXPECT_EQ((PageTheme{PageThemeMode::off, PagePalette::midnight}.canvasColor()), std::nullopt);
    EXPECT_EQ((PageTheme{PageThemeMode::lightnessInvert, PagePalette::sepia}.canvasColor()), (PageRGB{0, 0, 0}));
    EXPECT_EQ((PageTheme{PageThemeMode::monochrome, PagePalette::midnight}.canvasColor()), (PageRGB{0.06, 0.09, 0.17}));
    // Equality still compares the palette under inversion, although both themes have a black
    // canvas.
    EXPECT_NE((PageTheme{PageThemeMode::lightnessInvert, PagePalette::graphite}),
              (PageTheme{PageThemeMode::lightnessInvert, PagePalette::sepia}));
}

TEST(PageThemeValues, TitlesAndRawValues)
{
    EXPECT_EQ(title(PageThemeMode::lightnessInvert), "Invert Lightness");
    EXPECT_EQ(title(PageThemeMode::monochrome), "Paper and Ink");
    EXPECT_EQ(title(PagePalette::terminal), "Terminal");
    EXPECT_EQ(enumFromRawValue<PageThemeMode>(QStringView(u"monochrome")), PageThemeMode::monochrome);
    // Raw values are matched case-sensitively, and an unknown name yields an empty optional
    // instead of a default mode.
    EXPECT_EQ(enumFromRawValue<PageThemeMode>(QStringView(u"Monochrome")), std::nullopt);
    EXPECT_EQ(enumFromRawValue<PagePalette>(QStringView(u"sepia")), PagePalette::sepia);
}

TEST(PageThemeValues, PageRGBCodingNeedsAllThreeKeys)
{
    const PageRGB c{0.25, 0.5, 1};
    // Comparing the dumped text pins the key order and the form of whole numbers: blue was given
    // as 1 and must be written as 1.0.
    EXPECT_EQ(c.toJson().dump(), R"({"red":0.25,"green":0.5,"blue":1.0})");
    EXPECT_EQ(PageRGB::fromJson(c.toJson()), c);
    // A missing blue must be an error; reading it as zero would silently change the colour.
    EXPECT_THROW(PageRGB::fromJson(Json::parse(R"({"red":0.1,"green":0.2})")), DecodingError);
}

TEST(PageThemeValues, EffectiveThemeOfPreference)
{
    // The third field ties the theme to a dark appearance. When it is true, effectiveTheme(false)
    // is the disabled theme; when it is false, the argument makes no difference.
    const PageThemePreference follows{PageThemeMode::monochrome, PagePalette::sepia, true};
    EXPECT_EQ(follows.effectiveTheme(false), PageTheme::disabled());
    EXPECT_EQ(follows.effectiveTheme(true), (PageTheme{PageThemeMode::monochrome, PagePalette::sepia}));
    const PageThemePreference always{PageThemeMode::monochrome, PagePalette::sepia, false};
    EXPECT_EQ(always.effectiveTheme(false), (PageTheme{PageThemeMode::monochrome, PagePalette::sepia}));
    EXPECT_EQ(always.effectiveTheme(true), (PageTheme{PageThemeMode::monochrome, PagePalette::sepia}));
    // An off preference drops its own palette and comes out with graphite, so two off themes
    // compare equal whatever palette was stored with them.
    for (bool dark : {false, true})
        EXPECT_EQ((PageThemePreference{PageThemeMode::off, PagePalette::midnight, false}.effectiveTheme(dark)),
                  (PageTheme{PageThemeMode::off, PagePalette::graphite}));
}

TEST(PageThemeFilter, OffReturnsTheImageUnchangedAndSizesAreKept)
{
    const QImage image = solid(QColor(10, 200, 30), 7, 301);
    const auto off = PageTheme{}.filteredImage(image);
    ASSERT_TRUE(off);
    // Equal cache keys mean that both QImage objects share the same pixel data, so the off theme
    // has neither copied nor detached the image.
    EXPECT_EQ(off->cacheKey(), image.cacheKey());
    const auto themed = PageTheme{PageThemeMode::lightnessInvert, PagePalette::graphite}.filteredImage(image);
    ASSERT_TRUE(themed);
    EXPECT_EQ(themed->size(), image.size());
    // A null image gives an empty optional even when the theme is off and has no filtering to do.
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
    // Both ends are exact, hence tolerance 0. White has luma 255, so each channel moves by 255 -
    // 510 = -255 and reaches 0; black moves by +255 and reaches 255.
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
    // 256 and -1 lie outside the possible results, so the first grey passes either comparison.
    int lastInverted = 256;
    double lastSepiaLightness = -1;
    for (int g = 0; g <= 255; g += 15) {
        const QColor grey(g, g, g);
        const int inverted = through(invert, grey).red();
        // A grey g becomes g + 255 - 2g = 255 - g, so every step of 15 must lower the result and
        // the comparison can be strict. The sepia check allows equal neighbours.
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
    // None of these five colours reaches the clamp when inverted, which both checks below need.
    // Adding one shift to all channels keeps the hue only while no channel is cut off at 0 or 255.
    const QColor cases[] = {QColor(200, 60, 60), QColor(40, 90, 160), QColor(60, 140, 70), QColor(180, 150, 40),
                            QColor(120, 60, 150)};
    for (const QColor& in : cases) {
        const QColor out = through(theme, in);
        SCOPED_TRACE(in.name().toStdString());
        const int turn = std::abs(out.hsvHue() - in.hsvHue());
        // Hue is an angle, so the shorter way round counts: 358 and 2 differ by 356, which is
        // really a turn of 4.
        EXPECT_LE(std::min(turn, 360 - turn), 12);
        // Luma turns over: what was dark comes out as light as it was dark.
        const auto luma = [](QColor c) { return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue(); };
        // The tolerance of 2 absorbs rounding, not clamping. Pure blue would miss by about 22: its
        // shift of 197 gives (197, 197, 255), with luma near 204 where 226 is expected.
        EXPECT_NEAR(luma(out), 255 - luma(in), 2);
    }
}

TEST(PageThemeFilter, PaperAndInkFromGreyLevelsMatchesTheColourFilter)
{
    // Three bands of 100 rows hold white, black and mid grey; the samples at rows 50, 150 and 250
    // fall in the middle of each.
    QImage grey(4, 300, QImage::Format_Grayscale8);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 4; ++x)
            grey.scanLine(y)[x] = uchar(y < 100 ? 255 : y < 200 ? 0 : 128);
    for (PagePalette p : palettes) {
        const PageTheme theme{PageThemeMode::monochrome, p};
        const QImage out = theme.paperAndInkFromGrey(grey);
        ASSERT_EQ(out.size(), grey.size());
        expectNear(QColor::fromRgb(out.pixel(0, 50)), rgbOf(paperColor(p)));
        expectNear(QColor::fromRgb(out.pixel(3, 150)), rgbOf(inkColor(p)));
        expectNear(QColor::fromRgb(out.pixel(2, 250)), through(theme, QColor(128, 128, 128)));
    }
    // The grey-level shortcut exists for monochrome only. Under inversion it returns a null image,
    // which a caller has to check for.
    EXPECT_TRUE((PageTheme{PageThemeMode::lightnessInvert, PagePalette::graphite}.paperAndInkFromGrey(grey).isNull()));
}

TEST(PageThemeFilter, OpaquePagesInvertAsOtherImagesDo)
{
    const PageTheme theme{PageThemeMode::lightnessInvert, PagePalette::graphite};
    QImage page(5, 150, QImage::Format_ARGB32_Premultiplied);
    const QColor colours[] = {Qt::white, Qt::black, QColor(200, 60, 60), QColor(40, 90, 160), QColor(128, 128, 128)};
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            page.setPixel(x, y, colours[x].rgb());
    // The copy must be taken before either filter runs, as both work in place and need the same
    // input.
    QImage general = page.copy();
    theme.filterInPlace(general);
    theme.filterOpaquePage(page);
    EXPECT_EQ(page, general);
}

// The lightness inversion as defined: every channel plus 255 - 2Y, Y the Rec. 601 luma of the
// 8-bit sRGB values in 16.16 fixed point, clamped to a byte; the page is opaque.
QRgb invertedByFormula(QRgb px)
{
    const int r = qRed(px);
    const int g = qGreen(px);
    const int b = qBlue(px);
    // The weights add up to 65536, so white gives exactly 255. Adding 32768 rounds 2Y to the
    // nearest integer in one go. For (200, 60, 60) the doubled luma is 204, the shift 51 and the
    // result (251, 111, 111).
    const int shift = 255 - ((2 * (19595 * r + 38470 * g + 7471 * b) + 32768) >> 16);
    const auto channel = [shift](int c) { return std::clamp(c + shift, 0, 255); };
    return qRgb(channel(r), channel(g), channel(b));
}

TEST(PageThemeFilter, OpaquePageInversionMatchesTheFormulaOnEveryColour)
{
    const PageTheme theme{PageThemeMode::lightnessInvert, PagePalette::graphite};
    // Rows of 1021 pixels: wide and narrow vector steps and a scalar tail on every row. The
    // alpha byte varies, as an opaque page's filter must not read it.
    constexpr int width = 1021;
    // One page holds 1021 * 1028 = 1,049,588 colours, slightly more than 2^20, so 16 pages cover
    // all 2^24. The last page runs past the end, and the mask below wraps it round to colours from
    // 0 up.
    constexpr int height = 1028;
    for (std::uint32_t first = 0; first < (1u << 24); first += std::uint32_t(width * height)) {
        QImage page(width, height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(page.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const std::uint32_t colour = (first + std::uint32_t(y * width + x)) & 0xFFFFFFu;
                // The multiplication wraps modulo 2^32 and its top byte becomes an alpha that
                // changes with the colour. Writing raw words keeps Qt from converting the pixel to
                // fit that alpha.
                row[x] = ((colour * 2654435761u) & 0xFF000000u) | colour;
            }
        }
        const QImage source = page.copy();
        theme.filterOpaquePage(page);
        int mismatches = 0;
        // Stopping after five mismatches keeps a broken filter from printing millions of failures;
        // the assertion after the loops then ends the test at that page.
        for (int y = 0; y < height && mismatches < 5; ++y) {
            const auto* in = reinterpret_cast<const std::uint32_t*>(source.constScanLine(y));
            const auto* out = reinterpret_cast<const std::uint32_t*>(page.constScanLine(y));
            for (int x = 0; x < width && mismatches < 5; ++x) {
                // Whole words are compared, so the output alpha must be 0xFF whatever alpha went
                // in.
                if (out[x] != invertedByFormula(in[x])) {
                    ++mismatches;
                    ADD_FAILURE() << std::hex << "colour " << (in[x] & 0xFFFFFFu) << " became " << out[x]
                                  << ", formula gives " << invertedByFormula(in[x]);
                }
            }
        }
        ASSERT_EQ(mismatches, 0);
    }
}

TEST(PageThemeFilter, OpaquePageInversionOfNarrowRowsMatchesTheFormula)
{
    const PageTheme theme{PageThemeMode::lightnessInvert, PagePalette::graphite};
    const QRgb colours[] = {0xFFFFFFFF, 0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080,
                            0xFFC83C3C, 0xFF285AA0, 0xFFFEFEFE, 0xFF010101, 0xFFFFFF00, 0xFF00FFFF,
                            0xFFFF00FF, 0xFF7F7F80, 0xFF123456, 0xFFEDCBA9, 0xFF0F0F0F};
    // Rows this short exercise the narrow steps and the scalar tail without a long run before
    // them. Adding y to the index moves each colour one place per row, so it meets different
    // positions.
    for (int width = 1; width <= 17; ++width) {
        QImage page(width, 3, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x)
                page.setPixel(x, y, colours[(x + y) % std::size(colours)]);
        theme.filterOpaquePage(page);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x)
                EXPECT_EQ(page.pixel(x, y), invertedByFormula(colours[(x + y) % std::size(colours)]))
                    << "width " << width << " x " << x;
    }
}

TEST(PageThemeFilter, LargeImagesAreFilteredInEveryRow)
{
    // Large enough to be split over several bands of rows.
    const QRgb paper = rgbOf(paperColor(PagePalette::midnight)).rgb();
    for (const QSize size : {QSize(5, 1999), QSize(700, 1999), QSize(3000, 700)}) {
        QImage image = solid(Qt::white, size.width(), size.height());
        PageTheme{PageThemeMode::monochrome, PagePalette::midnight}.filterInPlace(image);
        QImage page = solid(Qt::white, size.width(), size.height());
        PageTheme{PageThemeMode::lightnessInvert, PagePalette::graphite}.filterOpaquePage(page);
        int wrong = 0;
        for (int y = 0; y < size.height(); ++y) {
            // An unfiltered row is still white, with red 255, far from the paper's red of about
            // 15. The two images are sampled at opposite edges, and failing rows are counted so
            // that each size reports once.
            if (std::abs(qRed(image.pixel(size.width() - 1, y)) - qRed(paper)) > 1 || page.pixel(0, y) != 0xFF000000u)
                ++wrong;
        }
        EXPECT_EQ(wrong, 0) << size.width() << "x" << size.height();
    }
}

}  // namespace
}  // namespace qf
