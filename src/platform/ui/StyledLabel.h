#pragma once

#include "model/KitResources.h"
#include "platform/ui/TextStyle.h"

#include <QLabel>

namespace qf {

// A plain-text label in one of the text styles, coloured as the text around it at the level's
// opacity. The colour follows palette changes (light and dark).
class StyledLabel : public QLabel {
    Q_OBJECT

public:
    StyledLabel(const QString& text, TextStyle style,
                QuirefoldPalette::TextLevel level = QuirefoldPalette::TextLevel::primary, QWidget* parent = nullptr);
    // In a font of its own rather than a text style's.
    StyledLabel(const QString& text, const QFont& font,
                QuirefoldPalette::TextLevel level = QuirefoldPalette::TextLevel::primary, QWidget* parent = nullptr);

    QuirefoldPalette::TextLevel textLevel() const { return m_level; }

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void applyColour();

    QuirefoldPalette::TextLevel m_level;
    bool m_applying = false;
};

}  // namespace qf
