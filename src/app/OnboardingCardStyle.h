#pragma once

#include "iconviews/IconView.h"
#include "model/IconImage.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

class QGraphicsOpacityEffect;

namespace qf {

// The look the onboarding cards share, for an enabled or a dimmed card.
struct OnboardingCardLook {
    static constexpr int padding = 20;
    static constexpr double cornerRadius = 20.0;
    static constexpr double outlineWidth = 1.0;
    static constexpr double outlineOpacity = 0.8;  // of the separator colour
    static constexpr int iconSize = 28;

    double opacity = 1.0;      // 0.7 when dimmed: content, background and outline together
    bool accentIcon = true;    // else the secondary text colour
    bool primaryTitle = true;  // else the secondary text colour

    bool operator==(const OnboardingCardLook&) const = default;
    static OnboardingCardLook forEnabled(bool isEnabled);
};

// The card chrome: padding on every side, the full width offered, the regular material in a
// rounded rectangle with a separator outline, and the card's opacity.
class OnboardingCardFrame : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingCardFrame(QWidget* parent = nullptr);
    void setCardEnabled(bool isEnabled);
    bool isCardEnabled() const { return m_enabled; }
    // The accent ring of the card that has the keyboard focus.
    void setFocusRingShown(bool shown);
    bool isFocusRingShown() const { return m_focusRing; }
    double cardOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_enabled = true;
    bool m_focusRing = false;
    QGraphicsOpacityEffect* m_opacity;
};

// A template icon in the accent colour, or in the secondary text colour when not `accent`.
// Decorative: hidden from assistive technology.
class TintedIconView : public IconView {
    Q_OBJECT

public:
    enum class Tint { accent, secondary, primary };

    TintedIconView(IconImage image, int size, QWidget* parent = nullptr);
    void setTint(Tint tint);
    Tint tint() const { return m_tint; }
    QColor tintColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tint m_tint = Tint::accent;
};

// The accent as a colour for a palette (its light or dark value).
QColor accentColor(const QPalette& palette);

}  // namespace qf
