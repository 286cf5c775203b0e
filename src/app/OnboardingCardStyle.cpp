/*
 * Draws what the onboarding cards share: the rounded frame with its outline and focus ring, and
 * the tinted icon. forEnabled() turns the enabled state into a look, from which the frame takes
 * only the opacity; the icon and title flags are for the card that owns the frame to apply.
 * Colours are resolved from the widget's palette at each paint, so none is stored here.
 */
#include "app/OnboardingCardStyle.h"

#include "iconviews/IconRendering.h"
#include "model/KitResources.h"
#include "platform/ui/Materials.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qf {

OnboardingCardLook OnboardingCardLook::forEnabled(bool isEnabled)
{
    OnboardingCardLook look;
    look.opacity = isEnabled ? 1.0 : 0.7;
    look.accentIcon = isEnabled;
    look.primaryTitle = isEnabled;
    return look;
}

QColor accentColor(const QPalette& palette)
{
    return QuirefoldPalette::accentColor().resolved(QuirefoldPalette::appearanceOf(palette));
}

// The effect sits on the frame, so it fades the child icon and texts together with the background.
// The contents margins hold a child layout off the edge, and the card reads them back to work out
// its height.
OnboardingCardFrame::OnboardingCardFrame(QWidget* parent)
    : QWidget(parent)
    , m_opacity(new QGraphicsOpacityEffect(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setContentsMargins(OnboardingCardLook::padding, OnboardingCardLook::padding, OnboardingCardLook::padding,
                       OnboardingCardLook::padding);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_opacity->setOpacity(1.0);
    m_opacity->setEnabled(false);
    setGraphicsEffect(m_opacity);
}

void OnboardingCardFrame::setCardEnabled(bool isEnabled)
{
    m_enabled = isEnabled;
    const double opacity = OnboardingCardLook::forEnabled(isEnabled).opacity;
    m_opacity->setOpacity(opacity);
    // An effect at full opacity would only cost an extra pass.
    m_opacity->setEnabled(opacity < 1.0);
    update();
}

void OnboardingCardFrame::setFocusRingShown(bool shown)
{
    if (shown == m_focusRing)
        return;
    m_focusRing = shown;
    update();
}

// While the effect is off its stored opacity has no influence, so the card counts as fully opaque.
double OnboardingCardFrame::cardOpacity() const
{
    return m_opacity->isEnabled() ? m_opacity->opacity() : 1.0;
}

void OnboardingCardFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset keeps the one-pixel outline, centred on the path, inside the widget:
    // at a width of 100 the path runs from 0.5 to 99.5 and the stroke from 0 to 100.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, OnboardingCardLook::cornerRadius, OnboardingCardLook::cornerRadius);
    painter.fillPath(path, materialFill(palette(), Material::regular));
    QColor outline = QuirefoldPalette::separator(palette());
    // Scales the separator's own alpha instead of replacing it: 0.5 would become 0.4.
    outline.setAlphaF(outline.alphaF() * OnboardingCardLook::outlineOpacity);
    painter.setPen(QPen(outline, OnboardingCardLook::outlineWidth));
    painter.drawPath(path);
    if (m_focusRing) {
        QPainterPath ring;
        // The ring's pen is 3 wide, so an inset of 1.5 makes it cover the outer 3 pixels. The path
        // lies one pixel further in than the outline, hence the radius of 19 instead of 20.
        const QRectF inner = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        ring.addRoundedRect(inner, OnboardingCardLook::cornerRadius - 1, OnboardingCardLook::cornerRadius - 1);
        painter.setPen(QPen(accentColor(palette()), 3));
        painter.drawPath(ring);
    }
}

TintedIconView::TintedIconView(IconImage image, int size, QWidget* parent)
    : IconView(std::nullopt, parent)
{
    setImage(std::move(image));
    setFixedSize(size, size);
}

void TintedIconView::setTint(Tint tint)
{
    if (m_tint == tint)
        return;
    m_tint = tint;
    update();
}

QColor TintedIconView::tintColor() const
{
    switch (m_tint) {
    case Tint::accent:
        return accentColor(palette());
    case Tint::secondary:
        return QuirefoldPalette::textColor(palette(), QuirefoldPalette::TextLevel::secondary);
    // Primary leaves the switch for the return below, which also gives the function a result on
    // every path.
    case Tint::primary:
        break;
    }
    return QuirefoldPalette::textColor(palette(), QuirefoldPalette::TextLevel::primary);
}

void TintedIconView::paintEvent(QPaintEvent*)
{
    const IconImage& image = this->image();
    const QRectF target = aspectFitRect(image.naturalSize(), QRectF(rect()));
    if (target.isEmpty())
        return;
    // The icon is rendered in device pixels to stay sharp: a 28 by 28 target at a scale of 2
    // becomes a 56 by 56 image, drawn back into the 28 by 28 area.
    const qreal scale = devicePixelRatioF();
    QImage rendered =
        renderIcon(image, QSize(qRound(target.width() * scale), qRound(target.height() * scale)), tintColor());
    rendered.setDevicePixelRatio(scale);
    QPainter painter(this);
    painter.drawImage(target, rendered);
}

}  // namespace qf
