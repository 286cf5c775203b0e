#include "model/KitResources.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>

#include <array>

using namespace qf;
using qf::QuirefoldPalette::Appearance;

namespace {

// Sets the application palette's window colour for one test and puts the old palette back.
class ScopedWindowColour {
public:
    explicit ScopedWindowColour(QColor window) : m_original(QGuiApplication::palette())
    {
        QPalette palette = m_original;
        palette.setColor(QPalette::Window, window);
        QGuiApplication::setPalette(palette);
    }
    ~ScopedWindowColour() { QGuiApplication::setPalette(m_original); }

private:
    QPalette m_original;
};

}  // namespace

TEST(KitResourcesTest, ProductNameAndDesignToken)
{
    EXPECT_EQ(QuirefoldProduct::name, QStringLiteral("Quirefold"));
    EXPECT_EQ(QuirefoldDesignTokens::cornerRadius, 7.0);
}

TEST(PaletteTest, AppearanceFromTheWindowColour)
{
    const std::vector<std::pair<QColor, Appearance>> cases{
        {Qt::white, Appearance::light},          {QColor(0xEF, 0xEF, 0xEF), Appearance::light},
        {QColor(0x80, 0x80, 0x80), Appearance::light}, {QColor(0x7F, 0x7F, 0x7F), Appearance::dark},
        {QColor(0x2B, 0x2B, 0x2B), Appearance::dark},  {Qt::black, Appearance::dark},
        {QColor(0x00, 0x00, 0x80), Appearance::dark},  {QColor(0xFF, 0xFF, 0xA0), Appearance::light},
    };
    for (const auto& [colour, appearance] : cases)
        EXPECT_EQ(QuirefoldPalette::appearanceForWindowColor(colour), appearance) << colour.name().toStdString();
}

TEST(PaletteTest, ColoursDifferByAppearanceAndStayTheSame)
{
    using namespace QuirefoldPalette;
    for (const NamedColor* colour : {&accentColor(), &separatorColor(), &primaryTextColor()}) {
        EXPECT_TRUE(colour->light.isValid());
        EXPECT_TRUE(colour->dark.isValid());
        EXPECT_NE(colour->light, colour->dark);
    }
    EXPECT_EQ(&accentColor(), &accentColor());
    EXPECT_EQ(accent(), accent());
    // Primary text reads against its own appearance's window.
    EXPECT_LT(primaryTextColor().light.lightnessF(), 0.2);
    EXPECT_GT(primaryTextColor().dark.lightnessF(), 0.8);
}

TEST(PaletteTest, FollowsApplicationPaletteChanges)
{
    ASSERT_TRUE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()));
    using namespace QuirefoldPalette;
    ScopedWindowColour light(QColor(0xF0, 0xF0, 0xF0));
    AppearanceObserver& observer = AppearanceObserver::instance();
    std::vector<Appearance> changes;
    const QMetaObject::Connection connection = QObject::connect(
        &observer, &AppearanceObserver::appearanceChanged, [&changes](Appearance a) { changes.push_back(a); });
    EXPECT_EQ(currentAppearance(), Appearance::light);
    EXPECT_EQ(observer.appearance(), Appearance::light);
    EXPECT_EQ(accent(), accentColor().light);

    {
        ScopedWindowColour dark(QColor(0x1E, 0x1E, 0x1E));
        EXPECT_EQ(currentAppearance(), Appearance::dark);
        EXPECT_EQ(observer.appearance(), Appearance::dark);
        EXPECT_EQ(accent(), accentColor().dark);
        EXPECT_EQ(separator(), separatorColor().dark);
        EXPECT_EQ(primaryText(), primaryTextColor().dark);
        EXPECT_EQ(changes, std::vector{Appearance::dark});

        // Another dark window colour is no change of appearance.
        ScopedWindowColour darker(QColor(0x10, 0x10, 0x10));
        EXPECT_EQ(changes.size(), 1u);
    }
    EXPECT_EQ(observer.appearance(), Appearance::light);
    EXPECT_EQ(changes, (std::vector{Appearance::dark, Appearance::light}));
    EXPECT_EQ(primaryText(), primaryTextColor().light);
    QObject::disconnect(connection);
}

TEST(PaletteTest, SystemColoursTextLevelsAndFills)
{
    using namespace QuirefoldPalette;
    EXPECT_EQ(systemColor(SystemColor::red).light, QColor(255, 59, 48));
    EXPECT_EQ(systemColor(SystemColor::indigo).dark, QColor(94, 92, 230));
    EXPECT_EQ(systemColor(SystemColor::gray).light, systemColor(SystemColor::gray).dark);
    EXPECT_EQ(systemColor(SystemColor::teal).dark, QColor(64, 200, 224));

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    dark.setColor(QPalette::PlaceholderText, QColor(0, 0, 0));  // left unset by some dark themes
    EXPECT_EQ(systemColor(SystemColor::blue, dark), QColor(10, 132, 255));

    const std::vector<std::pair<TextLevel, double>> levels{
        {TextLevel::primary, 0.85}, {TextLevel::secondary, 0.55}, {TextLevel::tertiary, 0.28},
        {TextLevel::quaternary, 0.12}};
    for (const auto& [level, opacity] : levels) {
        const QColor text = textColor(dark, level);
        EXPECT_EQ(text.rgb(), QColor(240, 240, 240).rgb());
        EXPECT_NEAR(text.alphaF(), opacity, 0.005);
    }
    EXPECT_EQ(separator(dark), textColor(dark, TextLevel::quaternary));

    const std::vector<std::tuple<FillLevel, double, double>> fills{
        {FillLevel::quaternary, 0.08, 0.18}, {FillLevel::tertiary, 0.12, 0.24},
        {FillLevel::secondary, 0.16, 0.32},  {FillLevel::primary, 0.20, 0.36}};
    for (const auto& [level, light, darkOpacity] : fills) {
        EXPECT_EQ(fill(level, Appearance::light).rgb(), QColor(120, 120, 128).rgb());
        EXPECT_NEAR(fill(level, Appearance::light).alphaF(), light, 0.005);
        EXPECT_NEAR(fill(level, dark).alphaF(), darkOpacity, 0.005);
    }
}

namespace {

// The program's light and dark palettes: their windows, fields and texts.
std::array<QPalette, 2> programPalettes()
{
    QPalette light(QColor(0xEF, 0xEF, 0xF1));
    light.setColor(QPalette::Base, Qt::white);
    QPalette dark(QColor(0x2B, 0x2B, 0x2E));
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x20));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
        dark.setColor(role, QColor(0xEC, 0xEC, 0xEE));
    dark.setColor(QPalette::PlaceholderText, QColor(0x7A, 0x7A, 0x80));
    return {light, dark};
}

}  // namespace

// A selected row's white text, also at the secondary opacity, reads on its fill (the dark
// accent gave 2.7:1), and the fill keeps the accent's hue; a check box's outline stands out
// from the window, the fields and a filled card, light and dark.
TEST(PaletteTest, SelectionFillAndControlOutlineReadInBothAppearances)
{
    using namespace QuirefoldPalette;
    for (const QPalette& palette : programPalettes()) {
        const bool isDark = appearanceOf(palette) == Appearance::dark;
        SCOPED_TRACE(isDark ? "dark" : "light");
        const QColor fill = selectionFill(palette);
        QColor secondary(Qt::white);
        secondary.setAlphaF(float(selectedSecondaryTextOpacity));
        EXPECT_GE(contrastRatio(Qt::white, fill), 4.5) << fill.name().toStdString();
        EXPECT_GE(contrastRatio(composited(secondary, fill), fill), 4.5) << fill.name().toStdString();
        const QColor accent = accentColor().resolved(appearanceOf(palette));
        EXPECT_NEAR(fill.hueF(), accent.hueF(), 0.01);

        const QColor outline = controlOutline(palette);
        const QColor window = palette.color(QPalette::Window);
        for (const QColor& behind : {window, palette.color(QPalette::Base),
                                     composited(QuirefoldPalette::fill(FillLevel::primary, palette), window)})
            EXPECT_GE(contrastRatio(outline, behind), 3.0)
                << outline.name().toStdString() << " on " << behind.name().toStdString();
    }
}

// A field's placeholder reads on the field, the window and a note field's faint fill, light and
// dark, also where the desktop's palette leaves its own placeholder at the light default; it
// stays fainter than typed text. The palettes' own gave 3.8:1 ("Add a note…", light) and 3.9:1
// ("Search", dark).
TEST(PaletteTest, PlaceholdersReadInBothAppearances)
{
    using namespace QuirefoldPalette;
    const auto [light, dark] = programPalettes();
    // A desktop's dark theme that leaves the placeholder at the light default.
    QPalette desktopDark = dark;
    desktopDark.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    desktopDark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    desktopDark.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
    for (const QPalette& palette : {light, dark, desktopDark}) {
        const QColor window = palette.color(QPalette::Window);
        const QColor base = palette.color(QPalette::Base);
        const QColor placeholder = placeholderText(palette);
        SCOPED_TRACE(window.name().toStdString() + " " + placeholder.name().toStdString());
        EXPECT_EQ(placeholder.alpha(), 255);
        for (const QColor& behind : {base, window, composited(fill(FillLevel::quaternary, palette), window)}) {
            EXPECT_GE(contrastRatio(placeholder, behind), 4.5) << "on " << behind.name().toStdString();
            EXPECT_LT(contrastRatio(placeholder, behind), contrastRatio(palette.color(QPalette::Text), behind));
        }
    }
}
