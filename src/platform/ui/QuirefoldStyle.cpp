#include "platform/ui/QuirefoldStyle.h"

#include "iconviews/IconRendering.h"
#include "model/KitResources.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>

#include <algorithm>

namespace qf {

namespace {

// Fusion's menu geometry: the check column starts this far in and is at least this wide.
constexpr int fusionCheckColumnOffset = 4;
constexpr int fusionCheckColumnMinimum = 21;

void drawCheckMark(QPainter* painter, const QRectF& box, const QColor& colour)
{
    const double side = std::min(box.width(), box.height()) * 0.62;
    const QRectF mark(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    QPainterPath path;
    path.moveTo(mark.left() + side * 0.08, mark.top() + side * 0.55);
    path.lineTo(mark.left() + side * 0.38, mark.top() + side * 0.85);
    path.lineTo(mark.left() + side * 0.92, mark.top() + side * 0.18);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(colour, std::max(1.5, side / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
    painter->restore();
}

// A row of a combo box's pop-up, which Fusion draws with no place for a check mark: the text
// starts where the mark would go.
bool isComboPopUpRow(const QWidget* widget)
{
    return qobject_cast<const QComboBox*>(widget) != nullptr;
}

// Whether the item's row keeps a place for the mark in front of its icon. A combo box's pop-up
// reserves room for an icon on every row; a row without one puts the mark in that room.
bool reservesCheckMark(const QStyleOptionMenuItem& item, const QWidget* widget)
{
    return item.menuHasCheckableItems && item.maxIconWidth > 0
        && item.menuItemType != QStyleOptionMenuItem::Separator && !(isComboPopUpRow(widget) && item.icon.isNull());
}

// Fusion fills the current row of a menu, of a combo box's pop-up and of an item view, and the
// open title of a menu bar, with the palette's highlight: white on the system's accent reads
// 3.6:1. These rows take the fill of our own selected rows; the highlight itself stays the
// accent, in which the focus rings are drawn.
QPalette withReadableSelection(QPalette palette)
{
    const QColor fill = QuirefoldPalette::selectionFill(palette);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, fill);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    return palette;
}

// Fields and selectable labels draw their selected text themselves, with their own palette's
// highlight: no style call to hand them another. A label may become selectable after it was
// polished, so every label is watched.
bool drawsSelectedText(const QWidget* widget)
{
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget))
        return true;
    const auto* label = qobject_cast<const QLabel*>(widget);
    return label && (label->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

bool watchesForSelectedText(const QWidget* widget)
{
    return qobject_cast<const QLabel*>(widget) || drawsSelectedText(widget);
}

// Pins the selection fill, and a placeholder that reads, in the widget's own palette, for its
// appearance (its window colour, which it still takes from its parent). Setting a palette sends
// another palette change: when the colours are already there, nothing is set, which ends it.
void dressSelectedText(QWidget* widget)
{
    const QPalette current = widget->palette();
    QPalette wanted = withReadableSelection(current);
    const QColor placeholder = QuirefoldPalette::placeholderText(current);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        wanted.setColor(group, QPalette::PlaceholderText, placeholder);
    bool dressed = true;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText, QPalette::PlaceholderText})
            dressed = dressed && current.color(group, role) == wanted.color(group, role);
    if (!dressed)
        widget->setPalette(wanted);
}

// The highlight the widget would have without the selection fill: its parent's, or the
// application's for a window.
QPalette withNaturalHighlight(const QWidget* widget, QPalette palette)
{
    const QWidget* from = widget;
    while (!from->isWindow() && from->parentWidget() && drawsSelectedText(from))
        from = from->parentWidget();
    const QPalette natural = from == widget ? QApplication::palette(widget) : from->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::Highlight, natural.color(group, QPalette::Highlight));
    return palette;
}

}  // namespace

QuirefoldStyle::QuirefoldStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void QuirefoldStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    const ScopedSymbolPalette symbols(option->palette);
    if (element == CE_MenuItem || element == CE_MenuBarItem)
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            QStyleOptionMenuItem readable(*item);
            readable.palette = withReadableSelection(item->palette);
            if (element == CE_MenuItem)
                drawMenuItem(readable, painter, widget);
            else
                QProxyStyle::drawControl(element, &readable, painter, widget);
            return;
        }
    if (element == CE_ItemViewItem)
        if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
            QStyleOptionViewItem readable(*item);
            readable.palette = withReadableSelection(item->palette);
            QProxyStyle::drawControl(element, &readable, painter, widget);
            return;
        }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void QuirefoldStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                        const QWidget* widget) const
{
    const ScopedSymbolPalette symbols(option->palette);
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void QuirefoldStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    const ScopedSymbolPalette symbols(option->palette);
    // A field's focus ring is drawn in its palette's highlight, which is now the selection fill.
    if ((element == PE_PanelLineEdit || element == PE_FrameLineEdit) && widget && drawsSelectedText(widget))
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
            QStyleOptionFrame ring(*frame);
            ring.palette = withNaturalHighlight(widget, frame->palette);
            QProxyStyle::drawPrimitive(element, &ring, painter, widget);
            return;
        }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton)
        drawIndicatorOutline(element, *option, painter);
}

void QuirefoldStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    if (!watchesForSelectedText(widget))
        return;
    widget->installEventFilter(this);
    if (drawsSelectedText(widget))
        dressSelectedText(widget);
}

void QuirefoldStyle::unpolish(QWidget* widget)
{
    if (watchesForSelectedText(widget))
        widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
}

bool QuirefoldStyle::eventFilter(QObject* watched, QEvent* event)
{
    // A change of appearance, a palette set by the widget's owner, or a label made selectable
    // since it was polished.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::Show)
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && drawsSelectedText(widget))
            dressSelectedText(widget);
    return QProxyStyle::eventFilter(watched, event);
}

void QuirefoldStyle::drawIndicatorOutline(PrimitiveElement element, const QStyleOption& option, QPainter* painter) const
{
    // Fusion's outline is the window colour darkened, 1.15:1 on a dark window: an unticked box
    // vanished. The same shape is stroked again in an outline that stands out; the keyboard
    // focus keeps Fusion's ring.
    if ((option.state & State_HasFocus) && (option.state & State_KeyboardFocusChange))
        return;
    QColor outline = QuirefoldPalette::controlOutline(option.palette);
    if (!(option.state & State_Enabled))
        outline = QuirefoldPalette::composited(QColor(outline.red(), outline.green(), outline.blue(), 110),
                                               option.palette.color(QPalette::Window));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(outline, 1));
    const QRect& rect = option.rect;
    if (element == PE_IndicatorCheckBox) {
        painter->translate(0.5, 0.5);
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
    } else {
        const double radius = (rect.width() + (rect.width() + 1) % 2) / 2.0 - 1;
        painter->drawEllipse(QPointF(rect.center()) + QPointF(1, 1), radius, radius);
    }
    painter->restore();
}

QSize QuirefoldStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                       const QWidget* widget) const
{
    if (type == CT_MenuItem)
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            item && reservesCheckMark(*item, widget)) {
            QStyleOptionMenuItem wider(*item);
            wider.maxIconWidth += menuCheckMarkWidth;
            return QProxyStyle::sizeFromContents(type, &wider, size, widget);
        }
    if (type == CT_ComboBox)
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
            combo && !combo->editable && styleHint(SH_ComboBox_Popup, option, widget)) {
            // The pop-up is as wide as the box asks; its rows put the mark's column before the
            // text, which the box's own text does not have.
            QSize wider = QProxyStyle::sizeFromContents(type, option, size, widget);
            wider.rwidth() += fusionCheckColumnMinimum;
            return wider;
        }
    if (type == CT_PushButton) {
        // Fusion leaves three pixels between a button's frame and a long title or its icon;
        // a push button keeps the room the segmented and prominent buttons keep.
        QSize roomy = QProxyStyle::sizeFromContents(type, option, size, widget);
        roomy.setWidth(std::max(roomy.width(), size.width() + 2 * pushButtonPadding));
        return roomy;
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

void QuirefoldStyle::drawMenuItem(const QStyleOptionMenuItem& item, QPainter* painter, const QWidget* widget) const
{
    if (item.menuItemType == QStyleOptionMenuItem::Separator || !item.menuHasCheckableItems) {
        // Fusion draws the current row's icon in its Active mode, which a template icon draws in
        // the text colour of a row that is not current: near-black on the selection fill. It is
        // handed the icon as a selected row's, white as the row's text.
        if ((item.state & State_Enabled) && (item.state & State_Selected) && !item.icon.isNull()) {
            const ScopedSymbolPalette symbols(item.palette);
            const int side = pixelMetric(PM_SmallIconSize, &item, widget);
            const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
            QStyleOptionMenuItem current(item);
            current.icon = QIcon();
            current.icon.addPixmap(item.icon.pixmap(QSize(side, side), scale, QIcon::Selected), QIcon::Active);
            QProxyStyle::drawControl(CE_MenuItem, &current, painter, widget);
            return;
        }
        QProxyStyle::drawControl(CE_MenuItem, &item, painter, widget);
        return;
    }
    // Fusion draws the row, the title and the shortcut; the mark and the icon are ours.
    QStyleOptionMenuItem row(item);
    const bool markRoom = reservesCheckMark(item, widget);
    const bool comboRow = isComboPopUpRow(widget);
    if (markRoom)
        row.maxIconWidth += menuCheckMarkWidth;
    else if (comboRow)
        row.maxIconWidth = 0;
    row.checkType = QStyleOptionMenuItem::NotCheckable;
    row.checked = false;
    row.icon = QIcon();
    // Drawn as a menu's row, which keeps the mark's column in front of the text.
    QProxyStyle::drawControl(CE_MenuItem, &row, painter, comboRow ? nullptr : widget);

    const QRect rect = item.rect;
    const int column = std::max({int(rect.height() * 0.79), row.maxIconWidth, fusionCheckColumnMinimum});
    const QRect columnRect(rect.x() + fusionCheckColumnOffset, rect.y(), column, rect.height());
    const bool enabled = item.state & State_Enabled;
    const bool selected = enabled && (item.state & State_Selected);

    if (item.checkType != QStyleOptionMenuItem::NotCheckable && item.checked) {
        const QRect markRect = markRoom ? QRect(columnRect.x(), rect.y(), menuCheckMarkWidth, rect.height()) : columnRect;
        const QColor colour = !enabled  ? item.palette.color(QPalette::Disabled, QPalette::Text)
                              : selected ? item.palette.color(QPalette::HighlightedText)
                                         : item.palette.color(QPalette::Text);
        drawCheckMark(painter, visualRect(item.direction, rect, markRect), colour);
    }

    if (!item.icon.isNull()) {
        const int side = pixelMetric(PM_SmallIconSize, &item, widget);
        const int left = columnRect.x() + (markRoom ? menuCheckMarkWidth : 0);
        const int width = columnRect.right() + 1 - left;
        const QRect iconRect(left + (width - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
        const QIcon::Mode mode = !enabled ? QIcon::Disabled : selected ? QIcon::Selected : QIcon::Normal;
        item.icon.paint(painter, visualRect(item.direction, rect, iconRect), Qt::AlignCenter, mode, QIcon::Off);
    }
}

}  // namespace qf
