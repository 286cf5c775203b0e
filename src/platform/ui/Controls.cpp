#include "platform/ui/Controls.h"

#include "model/KitResources.h"

#include <QPainter>

#include <algorithm>
#include <QStyleOptionButton>

namespace qf {

ProminentButton::ProminentButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    setAttribute(Qt::WA_Hover);
}

QColor ProminentButton::fillColor(const QPalette& palette, bool enabled)
{
    using namespace QuirefoldPalette;
    if (!enabled)
        return fill(FillLevel::primary, palette);
    return withContrast(accentColor().resolved(appearanceOf(palette)), Qt::white, 4.5);
}

QColor ProminentButton::textColor(const QPalette& palette, bool enabled)
{
    using namespace QuirefoldPalette;
    return enabled ? QColor(Qt::white) : QuirefoldPalette::textColor(palette, TextLevel::tertiary);
}

QSize ProminentButton::sizeHint() const
{
    const QSize base = QPushButton::sizeHint();
    return QSize(std::max(base.width(), fontMetrics().horizontalAdvance(text()) + 28), base.height());
}

void ProminentButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    QColor fill = fillColor(palette(), enabled);
    if (enabled && isDown())
        fill = fill.darker(115);
    const QRectF shape = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(shape, 5, 5);
    if (hasFocus()) {
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.6f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    painter.setPen(textColor(palette(), enabled));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

Divider::Divider(Qt::Orientation orientation, QWidget* parent)
    : QFrame(parent), m_orientation(orientation)
{
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QuirefoldPalette::separator(palette()));
}

}  // namespace qf
