#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>

#include <cstdint>

namespace qf {

namespace QuirefoldProduct {
inline const QString name = QStringLiteral("Quirefold");
}

namespace QuirefoldDesignTokens {
// Corner radius of rounded surfaces, in points.
inline constexpr double cornerRadius = 7.0;
}

// The named colours the screens draw with. Each has a light and a dark value; the current
// appearance follows the application palette.
namespace QuirefoldPalette {

enum class Appearance { light, dark };

struct NamedColor {
    QColor light;
    QColor dark;
    QColor resolved(Appearance appearance) const { return appearance == Appearance::dark ? dark : light; }
    bool operator==(const NamedColor&) const = default;
};

const NamedColor& accentColor();
const NamedColor& separatorColor();
const NamedColor& primaryTextColor();

// The colours for the current appearance.
QColor accent();
QColor separator();
QColor primaryText();

// A palette whose window colour is dark stands for the dark appearance.
Appearance appearanceForWindowColor(const QColor& window);
Appearance appearanceOf(const QPalette& palette);
// The appearance of the application palette; light without a GUI application.
Appearance currentAppearance();


// The named system colours ("indigo", "teal" …), one light and one dark value each.
enum class SystemColor : std::uint8_t {
    red, orange, yellow, green, mint, teal, cyan, blue, indigo, purple, pink, brown, gray,
};
const NamedColor& systemColor(SystemColor name);
QColor systemColor(SystemColor name, const QPalette& palette);

// Text is the palette's text colour at an opacity, never the placeholder colour (which some dark
// palettes leave unset).
enum class TextLevel : std::uint8_t { primary, secondary, tertiary, quaternary };
double textOpacity(TextLevel level);  // 0.85, 0.55, 0.28, 0.12
QColor textColor(const QPalette& palette, TextLevel level, QPalette::ColorRole role = QPalette::WindowText);
// Hairlines between content: the text colour at 0.12.
QColor separator(const QPalette& palette);

// Fills behind controls: 120,120,128 at an opacity that grows from quaternary to primary, stronger
// in the dark appearance.
enum class FillLevel : std::uint8_t { quaternary, tertiary, secondary, primary };
QColor fill(FillLevel level, Appearance appearance);
QColor fill(FillLevel level, const QPalette& palette);

// Relative luminance (sRGB, 0 black to 1 white) and the contrast ratio of two opaque colours,
// from 1 to 21. A translucent colour is first laid over what is behind it.
double relativeLuminance(const QColor& color);
double contrastRatio(const QColor& a, const QColor& b);
QColor composited(const QColor& over, const QColor& behind);
// `background` darkened just enough (lightened for dark text) that `text` on it reaches `ratio`.
QColor withContrast(const QColor& background, const QColor& text, double ratio);

// A selected row (of a painted list, a menu, a pop-up, an item view): the accent, darkened where
// needed so that white text on it, also at `selectedSecondaryTextOpacity` and in small sizes,
// keeps a contrast of 4.5:1 (the dark appearance's light accent gave white text 2.7:1).
inline constexpr double selectedSecondaryTextOpacity = 0.8;
QColor selectionFill(const QPalette& palette);
// The outline of a check box or radio button: 3:1 against the window, the fields (base) and a
// fill laid on the window, whatever the control's state.
QColor controlOutline(const QPalette& palette);
// A field's placeholder ("Search", "Add a note…"): the secondary text, pushed until it reads at
// 4.5:1 on the fields (base), on the window and on the faint fill a note field lays on the
// window. Opaque. The palettes' own placeholder colours read 3.8:1 to 3.9:1.
QColor placeholderText(const QPalette& palette);

}  // namespace QuirefoldPalette

// Tells when the application palette switches between light and dark appearance. One instance,
// created on first use on the main thread, once a GUI application exists.
class AppearanceObserver : public QObject {
    Q_OBJECT
public:
    static AppearanceObserver& instance();
    QuirefoldPalette::Appearance appearance() const { return m_appearance; }

signals:
    void appearanceChanged(qf::QuirefoldPalette::Appearance appearance);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppearanceObserver();
    QuirefoldPalette::Appearance m_appearance;
};

}  // namespace qf
