/*
 * Supplies the interface's light and dark colours and decides between them by the lightness of a
 * palette's window colour. Some colours are fixed pairs; others start from a palette or the accent
 * and are pushed in small steps until a contrast ratio is met. Contrast is worked out on opaque
 * colours, so translucent ones are composited first. The observer at the end listens for
 * application palette changes and signals only when the appearance flips.
 */
#include "KitResources.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <array>
#include <cmath>

namespace qf {

namespace QuirefoldPalette {

const NamedColor& accentColor()
{
    static const NamedColor color{QColor(0x2F, 0x6F, 0xD6), QColor(0x6A, 0x9C, 0xFF)};
    return color;
}

const NamedColor& separatorColor()
{
    static const NamedColor color{QColor(0, 0, 0, 0x24), QColor(255, 255, 255, 0x2E)};
    return color;
}

const NamedColor& primaryTextColor()
{
    static const NamedColor color{QColor(0x1C, 0x1C, 0x1E), QColor(0xF2, 0xF2, 0xF7)};
    return color;
}

QColor accent()
{
    return accentColor().resolved(currentAppearance());
}

QColor separator()
{
    return separatorColor().resolved(currentAppearance());
}

QColor primaryText()
{
    return primaryTextColor().resolved(currentAppearance());
}

Appearance appearanceForWindowColor(const QColor& window)
{
    // HSL lightness is the mean of the largest and smallest channel: a window of (30, 30, 30)
    // gives about 0.12, so dark. Exactly 0.5 counts as light.
    return window.toHsl().lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

Appearance appearanceOf(const QPalette& palette)
{
    return appearanceForWindowColor(palette.color(QPalette::Active, QPalette::Window));
}

const NamedColor& systemColor(SystemColor name)
{
    // Rows stand in the order of the SystemColor enumerators, whose value is the index. A new
    // enumerator needs its row at the same position and a larger array size; at() throws for a
    // value past the end.
    static const std::array<NamedColor, 13> table{{
        {QColor(255, 59, 48), QColor(255, 69, 58)},    {QColor(255, 149, 0), QColor(255, 159, 10)},
        {QColor(255, 204, 0), QColor(255, 214, 10)},   {QColor(52, 199, 89), QColor(48, 209, 88)},
        {QColor(0, 199, 190), QColor(99, 230, 226)},   {QColor(48, 176, 199), QColor(64, 200, 224)},
        {QColor(50, 173, 230), QColor(100, 210, 255)}, {QColor(0, 122, 255), QColor(10, 132, 255)},
        {QColor(88, 86, 214), QColor(94, 92, 230)},    {QColor(175, 82, 222), QColor(191, 90, 242)},
        {QColor(255, 45, 85), QColor(255, 55, 95)},    {QColor(162, 132, 94), QColor(172, 142, 104)},
        {QColor(142, 142, 147), QColor(142, 142, 147)},
    }};
    return table.at(static_cast<std::size_t>(name));
}

QColor systemColor(SystemColor name, const QPalette& palette)
{
    return systemColor(name).resolved(appearanceOf(palette));
}

double textOpacity(TextLevel level)
{
    switch (level) {
    case TextLevel::primary: return 0.85;
    case TextLevel::secondary: return 0.55;
    case TextLevel::tertiary: return 0.28;
    case TextLevel::quaternary: return 0.12;
    }
    // Reached only by a value outside the enumerators; the text then keeps its own opacity.
    return 1.0;
}

QColor textColor(const QPalette& palette, TextLevel level, QPalette::ColorRole role)
{
    QColor color = palette.color(QPalette::Active, role);
    // The level multiplies the opacity the palette colour already has: a text colour at 0.5 comes
    // out at 0.275 for the secondary level.
    color.setAlphaF(static_cast<float>(color.alphaF() * textOpacity(level)));
    return color;
}

double relativeLuminance(const QColor& color)
{
    // Undoes the sRGB transfer curve, since luminance is a weighted sum of linear light and not of
    // the stored channel values.
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. White on
    // black gives 1.05 / 0.05 = 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor composited(const QColor& over, const QColor& behind)
{
    const QColor top = over.toRgb();
    const QColor bottom = behind.toRgb();
    const double alpha = top.alphaF();
    // Black at 0.12 over white gives 0 × 0.12 + 1 × 0.88 = 0.88 per channel. The result is opaque;
    // any alpha of the colour behind is ignored.
    const auto mix = [alpha](double a, double b) { return a * alpha + b * (1 - alpha); };
    return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())), float(mix(top.greenF(), bottom.greenF())),
                            float(mix(top.blueF(), bottom.blueF())));
}

namespace {

// One step of 4 % towards black, or towards white, keeping the hue.
QColor stepAway(const QColor& shade, bool towardsBlack)
{
    // Towards black each channel shrinks by 4 %, so 0.5 becomes 0.48; towards white its distance
    // from 1 shrinks instead, so 0.5 becomes 0.52.
    return towardsBlack ? QColor::fromRgbF(float(shade.redF() * 0.96), float(shade.greenF() * 0.96),
                                           float(shade.blueF() * 0.96), shade.alphaF())
                        : QColor::fromRgbF(float(1 - (1 - shade.redF()) * 0.96), float(1 - (1 - shade.greenF()) * 0.96),
                                           float(1 - (1 - shade.blueF()) * 0.96), shade.alphaF());
}

}  // namespace

QColor withContrast(const QColor& background, const QColor& text, double ratio)
{
    // The direction is fixed once, from the text, so the steps cannot turn back and forth.
    const bool lightText = relativeLuminance(text) > 0.5;
    QColor shade = background.toRgb();
    // The cap ends the loop when no shade can reach the ratio, and the last shade is returned as
    // it stands. 64 darkening steps leave about 7 % of a channel.
    for (int step = 0; step < 64 && contrastRatio(shade, text) < ratio; ++step)
        shade = stepAway(shade, lightText);
    return shade;
}

QColor selectionFill(const QPalette& palette)
{
    QColor secondary(Qt::white);
    secondary.setAlphaF(float(selectedSecondaryTextOpacity));
    // The secondary white is translucent, so its visible colour shifts with the shade and must be
    // composited anew at each step. The full white contrasts more and needs no test of its own.
    QColor shade = accentColor().resolved(appearanceOf(palette)).toRgb();
    // Darkened until the fainter of the two white texts reads too, with room for its small sizes:
    // their thin strokes cover no pixel whole, and a row's caption that was drawn at 4.6:1 showed
    // 4.46:1.
    for (int step = 0; step < 64 && contrastRatio(composited(secondary, shade), shade) < 4.75; ++step)
        shade = stepAway(shade, true);
    return shade;
}

QColor controlOutline(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    // Fusion's own outline, pushed away from each background in turn; all of them lie on the
    // same side of it, so each push keeps the contrast the earlier ones reached.
    QColor outline = window.darker(140);
    // The outline is passed as the shade to move and the backdrop as the text, so a light backdrop
    // darkens the outline and a dark one lightens it.
    for (const QColor& behind : {window, palette.color(QPalette::Base), composited(fill(FillLevel::primary, palette), window)})
        outline = withContrast(outline, behind, 3.0);
    return outline;
}

// The secondary text is flattened onto the base before the pushes, because the contrast
// computation reads no alpha and would take the translucent ink for the full text colour.
QColor placeholderText(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    // As the outline: every background lies on the same side of the text, so each push keeps
    // what the earlier ones reached. A little above 4.5:1 for the rounding of the pushes.
    QColor ink = composited(textColor(palette, TextLevel::secondary, QPalette::Text), base);
    for (const QColor& behind : {base, window, composited(fill(FillLevel::quaternary, palette), window)})
        ink = withContrast(ink, behind, 4.6);
    return ink;
}

QColor separator(const QPalette& palette)
{
    return textColor(palette, TextLevel::quaternary);
}

QColor fill(FillLevel level, Appearance appearance)
{
    // Both lists follow the order of FillLevel, from quaternary to primary.
    static constexpr std::array<double, 4> light{0.08, 0.12, 0.16, 0.20};
    static constexpr std::array<double, 4> dark{0.18, 0.24, 0.32, 0.36};
    const auto index = static_cast<std::size_t>(level);
    QColor color(120, 120, 128);
    color.setAlphaF(static_cast<float>(appearance == Appearance::dark ? dark.at(index) : light.at(index)));
    return color;
}

QColor fill(FillLevel level, const QPalette& palette)
{
    return fill(level, appearanceOf(palette));
}

Appearance currentAppearance()
{
    // The cast also gives null when there is no application object at all, so the palette is asked
    // for only when a GUI application exists.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return Appearance::light;
    return appearanceOf(QGuiApplication::palette());
}

}  // namespace QuirefoldPalette

AppearanceObserver& AppearanceObserver::instance()
{
    // Lives as long as the process; it only filters the application's events.
    static AppearanceObserver* observer = new AppearanceObserver();
    return *observer;
}

AppearanceObserver::AppearanceObserver()
    : m_appearance(QuirefoldPalette::currentAppearance())
{
    // The filter is installed only here and the one instance is built only once, so a first call
    // made before the application exists would leave the observer without events for good.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool AppearanceObserver::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object sees the events of other objects too, hence the test of
    // the receiver as well as the type.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        const QuirefoldPalette::Appearance now = QuirefoldPalette::currentAppearance();
        if (now != m_appearance) {
            // Stored before the signal, so that a slot calling appearance() reads the new value,
            // and a further palette change of the same lightness stays silent.
            m_appearance = now;
            emit appearanceChanged(now);
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qf
