/*
 * Answers the home widgets' questions about look, mostly by handing them on to the shared text
 * style, palette, menu and animation helpers. Colours are resolved from the palette passed in on
 * each call, so nothing here has to be refreshed when the appearance changes.
 */
#include "HomeStyle.h"

#include "model/KitResources.h"
#include "platform/ui/Animations.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/TextStyle.h"

#include <QApplication>


namespace qf::HomeStyle {

// The home's names for the shared tables of text styles, system colours and text colours.

QFont font(Text style, std::optional<QFont::Weight> weight)
{
    // The cast carries the number over unchanged, so Text must list its styles in the same order
    // as TextStyle.
    QFont f = TextStyles::font(static_cast<TextStyle>(style));
    if (weight)
        f.setWeight(*weight);
    return f;
}

QFont fixedFont(int pixelSize, QFont::Weight weight)
{
    // Takes only the family and other traits from the application font; the pixel size is used as
    // given and does not scale.
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

bool isDark(const QPalette& palette)
{
    return QuirefoldPalette::appearanceOf(palette) == QuirefoldPalette::Appearance::dark;
}

QColor primaryText(const QPalette& palette) { return QuirefoldPalette::textColor(palette, QuirefoldPalette::TextLevel::primary); }
QColor secondaryText(const QPalette& palette) { return QuirefoldPalette::textColor(palette, QuirefoldPalette::TextLevel::secondary); }
QColor tertiaryText(const QPalette& palette) { return QuirefoldPalette::textColor(palette, QuirefoldPalette::TextLevel::tertiary); }
QColor quaternaryText(const QPalette& palette) { return QuirefoldPalette::textColor(palette, QuirefoldPalette::TextLevel::quaternary); }
QColor separator(const QPalette& palette) { return QuirefoldPalette::separator(palette); }

QColor fill(int level, const QPalette& palette)
{
    // Clamping keeps the cast on levels 0 to 3: 7 becomes 3 and -1 becomes 0.
    return QuirefoldPalette::fill(static_cast<QuirefoldPalette::FillLevel>(std::clamp(level, 0, 3)), palette);
}

QColor accent(const QPalette& palette)
{
    return QuirefoldPalette::accentColor().resolved(QuirefoldPalette::appearanceOf(palette));
}

// Escaping has to come before the line breaks are put in, or the inserted break tags would be
// escaped too and show as text.
QString plainToolTip(const QString& text)
{
    // Marked as rich text, so the escaped characters are shown and never read as markup.
    return QStringLiteral("<qt>") + text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) + QStringLiteral("</qt>");
}

QString menuText(const QString& text)
{
    // The qf:: is needed: without it the name would resolve to this very function, which would
    // call itself without end.
    return qf::menuText(text);
}

bool animationsEnabled() { return Animations::enabled(); }
void setAnimationsEnabled(bool enabled) { Animations::setEnabled(enabled); }

}  // namespace qf::HomeStyle
