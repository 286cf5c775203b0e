#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <optional>

class QWidget;

// The look the home screen's widgets share: named system colours, text colours and text styles
// scaled from the application font.
namespace qf::HomeStyle {

enum class Text { largeTitle, title1, title2, title3, headline, body, callout, subheadline, footnote, caption1, caption2 };

// The style's font: the application font's pixel size times the style's ratio, never under 10.
QFont font(Text style, std::optional<QFont::Weight> weight = std::nullopt);
QFont fixedFont(int pixelSize, QFont::Weight weight);

bool isDark(const QPalette& palette);

// The palette's text colour at the level's opacity.
QColor primaryText(const QPalette& palette);
QColor secondaryText(const QPalette& palette);
QColor tertiaryText(const QPalette& palette);
QColor quaternaryText(const QPalette& palette);
QColor separator(const QPalette& palette);
// 120,120,128 at the fill level's opacity: 0 quaternary … 3 primary.
QColor fill(int level, const QPalette& palette);
QColor accent(const QPalette& palette);

// A tooltip that shows `text` as it is (markup characters included), line breaks kept.
QString plainToolTip(const QString& text);

// Menu and action texts show data verbatim: a lone "&" would become a mnemonic.
QString menuText(const QString& text);

// Animations are switched off in tests.
bool animationsEnabled();
void setAnimationsEnabled(bool enabled);

}  // namespace qf::HomeStyle
