/*
 * Paints push buttons, segments and hairlines by hand, taking colours from the palette at paint
 * time, so a new palette needs only a repaint. The static colour functions feed the paint methods:
 * a SegmentButton asks SegmentedControl for its face, chosen fill and ink. The control keeps its
 * segments in a button group for the single choice and in a row without gaps for the layout, and
 * tells them through setEnds which corners to round.
 */
#include "platform/ui/Controls.h"

#include "model/KitResources.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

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
    // The centred title gets at least 14 pixels on each side: a title 100 pixels wide asks for 128
    // or the style's own width, whichever is larger.
    return QSize(std::max(base.width(), fontMetrics().horizontalAdvance(text()) + 28), base.height());
}

void ProminentButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    QColor fill = fillColor(palette(), enabled);
    // Darkening the fill can only raise its contrast with the white text, so the pressed look
    // stays readable.
    if (enabled && isDown())
        fill = fill.darker(115);
    // The fill stops 1.5 pixels short of the edge to leave room for the focus ring. The ring is 2
    // pixels wide and centred 1 pixel in, so it covers 0 to 2 and overlaps the fill by half a
    // pixel, without a gap or a clipped side.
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

namespace {

// Square where a segment meets a neighbour, rounded at the control's ends.
QPainterPath segmentShape(const QRectF& box, bool first, bool last, double radius)
{
    // All four corners start round; a strip 2 * radius wide, 10 pixels for a radius of 5, then
    // covers both corners at an inner end. Uniting the two paths gives a single outline, so the
    // stroke shows no seam at the strip. A lone segment has no strips and stays fully rounded.
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    QPainterPath squared;
    if (!first)
        squared.addRect(box.left(), box.top(), 2 * radius, box.height());
    if (!last)
        squared.addRect(box.right() - 2 * radius, box.top(), 2 * radius, box.height());
    return squared.isEmpty() ? shape : shape.united(squared);
}

}  // namespace

SegmentButton::SegmentButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setCheckable(true);
    // Otherwise a segment in a dialog could become its default button and take the Enter key.
    setAutoDefault(false);
    // Repaints when the pointer enters or leaves, which the hover fill in paintEvent depends on.
    setAttribute(Qt::WA_Hover);
}

void SegmentButton::setEnds(bool first, bool last)
{
    m_first = first;
    m_last = last;
    update();
}

QSize SegmentButton::sizeHint() const
{
    // Room on both sides of the title; as tall as a plain button.
    constexpr int padding = 12;
    return QSize(fontMetrics().horizontalAdvance(text()) + 2 * padding, QPushButton::sizeHint().height());
}

QSize SegmentButton::minimumSizeHint() const
{
    // Keeps a layout from squeezing a segment until its title is cut off.
    return sizeHint();
}

void SegmentButton::paintEvent(QPaintEvent*)
{
    using namespace QuirefoldPalette;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    const bool enabled = isEnabled();
    const bool chosen = isChecked();
    constexpr double radius = 5;

    // The half pixels put the 1-pixel outline on whole pixel columns and rows: centred at 0.5 it
    // covers 0 to 1 and stays sharp.
    const QRectF box = QRectF(rect()).adjusted(0.5, 1.5, -0.5, -1.5);
    const QPainterPath shape = segmentShape(box, m_first, m_last, radius);

    QColor fill = chosen && enabled ? SegmentedControl::chosenFillColor(colours) : SegmentedControl::faceColor(colours);
    // Feedback moves away from the fill's own end of the scale: dark fills get lighter, light ones
    // darker. Pressing wins over hovering, and the chosen segment does not react to hovering.
    const bool darkFill = relativeLuminance(fill) < 0.5;
    if (enabled && isDown())
        fill = darkFill ? fill.lighter(120) : fill.darker(112);
    else if (enabled && underMouse() && !chosen)
        fill = darkFill ? fill.lighter(112) : fill.darker(104);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(shape);

    // One outline line between two segments: the left one draws it.
    painter.save();
    // For a segment that is not the first, the clip starts at x = 1 and cuts off its own left line
    // in column 0. The neighbour's right line, one column earlier, is then the only one between
    // them.
    painter.setClipRect(rect().adjusted(m_first ? 0 : 1, 0, 0, 0));
    painter.setPen(QPen(textColor(colours, TextLevel::tertiary, QPalette::ButtonText), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();

    const QColor ink = !enabled ? colours.color(QPalette::Disabled, QPalette::ButtonText)
                       : chosen ? SegmentedControl::chosenTextColor(colours)
                                : colours.color(QPalette::ButtonText);
    // The focus shows once the keyboard has moved it in this window, as on other buttons.
    QStyleOption state;
    state.initFrom(this);
    if ((state.state & QStyle::State_HasFocus) && (state.state & QStyle::State_KeyboardFocusChange)) {
        // The highlight colour could vanish against the accent, so on a chosen segment the ring
        // takes the ink, which is picked to stand out from that fill.
        QColor ring = chosen ? ink : colours.color(QPalette::Highlight);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // Measured from the widget's left edge, the outline covers 0 to 1 and the ring 2 to 4, so
        // one pixel of fill separates them.
        painter.drawRoundedRect(box.adjusted(2.5, 2.5, -2.5, -2.5), radius - 2, radius - 2);
    }
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

SegmentedControl::SegmentedControl(QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this)), m_row(new QHBoxLayout(this))
{
    m_group->setExclusive(true);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
}

SegmentButton* SegmentedControl::addSegment(const QString& title, int id)
{
    auto* segment = new SegmentButton(title, this);
    // The list is read before the new segment joins. The former last one loses its right end and
    // keeps its left end only if it was alone: after adding A, B and C the ends are A (true,
    // false), B (false, false) and C (false, true). The cast relies on the group holding nothing
    // but SegmentButtons.
    const QList<QAbstractButton*> before = m_group->buttons();
    if (!before.isEmpty())
        static_cast<SegmentButton*>(before.constLast())->setEnds(before.size() == 1, false);
    segment->setEnds(before.isEmpty(), true);
    m_group->addButton(segment, id);
    m_row->addWidget(segment);
    return segment;
}

QColor SegmentedControl::faceColor(const QPalette& palette)
{
    return palette.color(QPalette::Button);
}

QColor SegmentedControl::chosenFillColor(const QPalette& palette)
{
    using namespace QuirefoldPalette;
    // The accent, moved away from the others' face until the two differ by 3:1.
    return withContrast(accentColor().resolved(appearanceOf(palette)), faceColor(palette), 3.0);
}

QColor SegmentedControl::chosenTextColor(const QPalette& palette)
{
    using QuirefoldPalette::contrastRatio;
    // The ink is judged against the fill made from the same palette, so pass both functions the
    // same one. The order of the candidates matters: the first to reach 4.5:1 wins, even if a
    // later one contrasts more.
    const QColor fill = chosenFillColor(palette);
    // White where it reads; on a light accent (the dark appearance's) the window's own dark.
    for (const QColor& ink : {QColor(Qt::white), palette.color(QPalette::Window), QColor(Qt::black)})
        if (contrastRatio(ink, fill) >= 4.5)
            return ink;
    return contrastRatio(Qt::white, fill) > contrastRatio(Qt::black, fill) ? QColor(Qt::white) : QColor(Qt::black);
}

Divider::Divider(Qt::Orientation orientation, QWidget* parent)
    : QFrame(parent), m_orientation(orientation)
{
    // One pixel thick across and expanding along its length, so a layout stretches the line but
    // never thickens it.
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
