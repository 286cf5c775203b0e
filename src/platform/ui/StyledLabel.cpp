/*
 * Derives a label's text colour from the palette around it and derives it again when the palette
 * or the parent changes. Both constructors and both event handlers lead to applyColour, whose flag
 * keeps it from re-entering itself.
 */
#include "platform/ui/StyledLabel.h"

#include <QApplication>
#include <QEvent>

namespace qf {

StyledLabel::StyledLabel(const QString& text, TextStyle style, QuirefoldPalette::TextLevel level, QWidget* parent)
    : QLabel(parent), m_level(level)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(TextStyles::font(style, font()));
    applyColour();
}

StyledLabel::StyledLabel(const QString& text, const QFont& font, QuirefoldPalette::TextLevel level, QWidget* parent)
    : QLabel(parent), m_level(level)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    applyColour();
}

void StyledLabel::applyColour()
{
    // setPalette below sends a PaletteChange to this label at once, which returns here through
    // changeEvent; the flag ends that loop.
    if (m_applying)
        return;
    m_applying = true;
    // The text colour around the label, not the label's own (which is the one set here).
    const QPalette around = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    QPalette own = palette();
    own.setColor(QPalette::WindowText, QuirefoldPalette::textColor(around, m_level));
    setPalette(own);
    m_applying = false;
}

void StyledLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColour();
    QLabel::changeEvent(event);
}

bool StyledLabel::event(QEvent* event)
{
    // A new parent brings another surrounding palette, so the colour taken from the old one no
    // longer holds.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::ApplicationPaletteChange)
        applyColour();
    return QLabel::event(event);
}

}  // namespace qf
