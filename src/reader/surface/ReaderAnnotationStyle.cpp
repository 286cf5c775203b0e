/*
 * Turns annotation styles into ids, titles, colours, icons and menu entries. A style choice is
 * either a highlight with its own colour or one of two line styles, which are drawn in red. The
 * fixed list of choices drives the menus: each entry carries the choice's id, is checked by
 * comparing the choice with the current annotation, and reports back through a callback. Swatches
 * and menu circles take the solid colour, while highlight marks on the page are made translucent.
 */
#include "ReaderAnnotationStyle.h"
#include "iconviews/IconRendering.h"

#include "model/AppIcon.h"
#include "model/KitResources.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPalette>

namespace qf {

namespace {

// Shared by id() and fromId(), which must agree on it for ids to survive the round trip.
constexpr QStringView highlightPrefix = u"highlight:";

QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// Draws the disc once per pixel ratio, so a diameter of 10 gives images of 10 and 20 pixels. With
// the ratio set on the image, the painter works in logical units and the same ellipse fills both.
QIcon circleIcon(const QColor& color, int diameter)
{
    QIcon icon;
    for (qreal ratio : {1.0, 2.0}) {
        QImage image(QSize(diameter, diameter) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(0, 0, diameter, diameter));
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace

// The reverse of id(). The match is exact, and an unknown style or colour name gives none. The
// colour is not checked against highlightColors(), so a colour that the list leaves out is still
// accepted.
std::optional<ReaderAnnotationStyleChoice> ReaderAnnotationStyleChoice::fromId(QStringView id)
{
    if (id == u"underline")
        return underline();
    if (id == u"strikeOut")
        return strikeOut();
    if (!id.startsWith(highlightPrefix))
        return std::nullopt;
    if (const auto color = enumFromRawValue<ReaderAnnotationColor>(id.mid(highlightPrefix.size())))
        return highlight(*color);
    return std::nullopt;
}

// Built on first use and then shared. Highlights come first and underline directly after them,
// which addStyleChoices relies on to place its separator between the two groups.
const std::vector<ReaderAnnotationStyleChoice>& ReaderAnnotationStyleChoice::all()
{
    static const std::vector<ReaderAnnotationStyleChoice> choices = [] {
        std::vector<ReaderAnnotationStyleChoice> list;
        for (ReaderAnnotationColor color : highlightColors())
            list.push_back(highlight(color));
        list.push_back(underline());
        list.push_back(strikeOut());
        return list;
    }();
    return choices;
}

QString ReaderAnnotationStyleChoice::id() const
{
    switch (m_case) {
    case Case::highlight:
        return highlightPrefix.toString() + rawValue(m_color);
    case Case::underline:
        return QStringLiteral("underline");
    case Case::strikeOut:
        return QStringLiteral("strikeOut");
    }
    return {};
}

QString ReaderAnnotationStyleChoice::title() const
{
    switch (m_case) {
    case Case::highlight:
        return colorTitle(m_color);
    case Case::underline:
        return QStringLiteral("Underline");
    case Case::strikeOut:
        return QStringLiteral("Strikethrough");
    }
    return {};
}

// Colour counts only for highlights: an underline or strikeout matches its choice whatever colour
// it is stored with.
bool ReaderAnnotationStyleChoice::isCurrent(ReaderAnnotationKind kind, ReaderAnnotationColor color) const
{
    switch (m_case) {
    case Case::highlight:
        return kind == ReaderAnnotationKind::highlight && color == m_color;
    case Case::underline:
        return kind == ReaderAnnotationKind::underline;
    case Case::strikeOut:
        return kind == ReaderAnnotationKind::strikeOut;
    }
    return false;
}

// The kind and colour to give an annotation when this choice is picked; the line styles ignore
// m_color and take red.
std::pair<ReaderAnnotationKind, ReaderAnnotationColor> ReaderAnnotationStyleChoice::applied() const
{
    switch (m_case) {
    case Case::highlight:
        return {ReaderAnnotationKind::highlight, m_color};
    case Case::underline:
        return {ReaderAnnotationKind::underline, ReaderAnnotationColor::red};
    case Case::strikeOut:
        return {ReaderAnnotationKind::strikeOut, ReaderAnnotationColor::red};
    }
    return {ReaderAnnotationKind::highlight, m_color};
}

QString colorTitle(ReaderAnnotationColor color)
{
    return capitalised(rawValue(color));
}

QColor annotationColor(ReaderAnnotationColor color, bool dark)
{
    using namespace QuirefoldPalette;
    const auto named = [color] {
        switch (color) {
        case ReaderAnnotationColor::yellow:
            return SystemColor::yellow;
        case ReaderAnnotationColor::green:
            return SystemColor::green;
        case ReaderAnnotationColor::blue:
            return SystemColor::blue;
        case ReaderAnnotationColor::pink:
            return SystemColor::pink;
        case ReaderAnnotationColor::purple:
            return SystemColor::purple;
        case ReaderAnnotationColor::red:
            return SystemColor::red;
        }
        // Reached only by a value outside the enumeration, which is shown as red.
        return SystemColor::red;
    }();
    return systemColor(named).resolved(dark ? Appearance::dark : Appearance::light);
}

// Underlines and strikeouts are red whatever `color` says. Highlights get an opacity per colour so
// that the text beneath stays readable; a red highlight keeps the opacity of the palette's colour.
QColor annotationMarkColor(ReaderAnnotationKind kind, ReaderAnnotationColor color, bool dark)
{
    if (kind != ReaderAnnotationKind::highlight)
        return annotationColor(ReaderAnnotationColor::red, dark);
    QColor mark = annotationColor(color, dark);
    switch (color) {
    case ReaderAnnotationColor::yellow:
        mark.setAlphaF(0.55f);
        break;
    case ReaderAnnotationColor::green:
    case ReaderAnnotationColor::pink:
        mark.setAlphaF(0.45f);
        break;
    case ReaderAnnotationColor::blue:
    case ReaderAnnotationColor::purple:
        mark.setAlphaF(0.42f);
        break;
    case ReaderAnnotationColor::red:
        break;
    }
    return mark;
}

// A ratio of zero or less counts as 1; a ratio of 2 gives 28 by 28 pixels that still measure 14
// logical units.
QImage swatchImage(ReaderAnnotationColor color, qreal devicePixelRatio, bool dark)
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QImage image(QSize(14, 14) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor stroke = QGuiApplication::palette().color(QPalette::WindowText);
    stroke.setAlphaF(0.22f);
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(annotationColor(color, dark));
    // The 1-wide outline straddles the circle's edge and so reaches from 0.5 to 13.5, which keeps
    // it inside the 14-unit image.
    painter.drawEllipse(QRectF(1, 1, 12, 12));
    painter.end();
    image.setText(QStringLiteral("Description"), colorTitle(color));
    return image;
}

QIcon swatchIcon(ReaderAnnotationColor color)
{
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(swatchImage(color, 1.0)));
    icon.addPixmap(QPixmap::fromImage(swatchImage(color, 2.0)));
    return icon;
}

AnnotationColorMenuTitle menuTitle(ReaderAnnotationColor color)
{
    return {QStringLiteral("\u25CF  "), annotationColor(color), colorTitle(color)};
}

// Adds one checkable entry per choice and returns each with its action, leaving the connections to
// the caller. `highlightIcon` must hold a function, as it is called for every highlight without a
// check.
std::vector<std::pair<ReaderAnnotationStyleChoice, QAction*>>
addStyleChoices(QMenu* menu, ReaderAnnotationKind selectedKind, ReaderAnnotationColor selectedColor,
                const std::function<QIcon(ReaderAnnotationColor)>& highlightIcon)
{
    std::vector<std::pair<ReaderAnnotationStyleChoice, QAction*>> added;
    for (const ReaderAnnotationStyleChoice& choice : ReaderAnnotationStyleChoice::all()) {
        if (choice.choiceCase() == ReaderAnnotationStyleChoice::Case::underline)
            menu->addSeparator();
        QAction* action = menu->addAction(choice.title());
        action->setObjectName(choice.id());
        action->setData(choice.id());
        action->setCheckable(true);
        // Set before the caller has the action to connect to, so marking the current style does
        // not count as a selection.
        action->setChecked(choice.isCurrent(selectedKind, selectedColor));
        switch (choice.choiceCase()) {
        case ReaderAnnotationStyleChoice::Case::highlight:
            action->setIcon(highlightIcon(choice.applied().second));
            break;
        case ReaderAnnotationStyleChoice::Case::underline:
            action->setIcon(iconFor(AppIcon(AppIcon::textUnderline).image(QStringLiteral("Underline"))));
            break;
        case ReaderAnnotationStyleChoice::Case::strikeOut:
            action->setIcon(iconFor(AppIcon(AppIcon::strikethrough).image(QStringLiteral("Strikethrough"))));
            break;
        }
        added.emplace_back(choice, action);
    }
    return added;
}

// Only an entry becoming checked calls `onSelect`; one becoming unchecked is ignored, and an empty
// `onSelect` is allowed. The lambda holds its own copies of the choice and the callback, since
// both outlive this call, and with the menu as context the connections end when the menu is
// destroyed.
void populateStyleMenu(QMenu* menu, ReaderAnnotationKind selectedKind, ReaderAnnotationColor selectedColor,
                       std::function<void(const ReaderAnnotationStyleChoice&)> onSelect)
{
    const auto circle = [](ReaderAnnotationColor color) { return circleIcon(annotationColor(color), 10); };
    for (const auto& [choice, action] : addStyleChoices(menu, selectedKind, selectedColor, circle)) {
        QObject::connect(action, &QAction::toggled, menu, [choice, onSelect](bool checked) {
            if (checked && onSelect)
                onSelect(choice);
        });
    }
}

}  // namespace qf
