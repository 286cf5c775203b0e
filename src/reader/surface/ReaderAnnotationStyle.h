#pragma once

#include "model/ReaderAnnotation.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QMenu;

namespace qf {

// One of the styles the user picks for an annotation, with the text id it travels under
// through menus: "highlight:<colour>", "underline" or "strikeOut".
class ReaderAnnotationStyleChoice {
public:
    enum class Case { highlight, underline, strikeOut };

    static constexpr ReaderAnnotationStyleChoice highlight(ReaderAnnotationColor color) { return {Case::highlight, color}; }
    static constexpr ReaderAnnotationStyleChoice underline() { return {Case::underline, ReaderAnnotationColor::red}; }
    static constexpr ReaderAnnotationStyleChoice strikeOut() { return {Case::strikeOut, ReaderAnnotationColor::red}; }

    // The inverse of id(): exact, case-sensitive; a red highlight parses although it is never offered.
    static std::optional<ReaderAnnotationStyleChoice> fromId(QStringView id);
    // The offered choices: the five highlight colours, then underline, then strikethrough.
    static const std::vector<ReaderAnnotationStyleChoice>& all();

    Case choiceCase() const { return m_case; }
    QString id() const;
    // "Yellow" … "Red", "Underline", "Strikethrough"; shown verbatim.
    QString title() const;
    // Underline and strikethrough match their kind whatever the colour.
    bool isCurrent(ReaderAnnotationKind kind, ReaderAnnotationColor color) const;
    // The kind and colour it stands for; underline and strikethrough are red.
    std::pair<ReaderAnnotationKind, ReaderAnnotationColor> applied() const;

    bool operator==(const ReaderAnnotationStyleChoice& other) const
    {
        return m_case == other.m_case && (m_case != Case::highlight || m_color == other.m_color);
    }

private:
    constexpr ReaderAnnotationStyleChoice(Case c, ReaderAnnotationColor color) : m_case(c), m_color(color) {}

    Case m_case;
    ReaderAnnotationColor m_color;
};

// The raw value with its first letter capitalised: "Yellow", "Green", … "Red".
QString colorTitle(ReaderAnnotationColor color);
// The system colour of that name (screens table), light or dark.
QColor annotationColor(ReaderAnnotationColor color, bool dark = false);
// The colour drawing an annotation on a page: highlights in their colour at 0.55 (yellow),
// 0.45 (green, pink), 0.42 (blue, purple) or opaque (red); underlines and strike-outs red.
QColor annotationMarkColor(ReaderAnnotationKind kind, ReaderAnnotationColor color, bool dark = false);
// A 14 × 14 oval inset by 1, filled with the colour and stroked with the text colour at 0.22.
QImage swatchImage(ReaderAnnotationColor color, qreal devicePixelRatio = 1.0, bool dark = false);
QIcon swatchIcon(ReaderAnnotationColor color);

// A colour's menu title: a circle and two spaces in the colour, then the title.
struct AnnotationColorMenuTitle {
    QString marker;  // "●  "
    QColor markerColor;
    QString title;
};
AnnotationColorMenuTitle menuTitle(ReaderAnnotationColor color);

// Adds the offered styles to a menu as checkable items (a separator before underline), the
// current style checked; highlights show highlightIcon(colour), underline and strikethrough their
// symbols. Returns each choice with its item, in the offered order, for the caller to connect.
std::vector<std::pair<ReaderAnnotationStyleChoice, QAction*>>
addStyleChoices(QMenu* menu, ReaderAnnotationKind selectedKind, ReaderAnnotationColor selectedColor,
                const std::function<QIcon(ReaderAnnotationColor)>& highlightIcon);

// Fills a menu with the offered styles (addStyleChoices, highlights as plain 10 px circles);
// checking an item calls onSelect with its choice, unchecking calls nothing.
void populateStyleMenu(QMenu* menu, ReaderAnnotationKind selectedKind, ReaderAnnotationColor selectedColor,
                       std::function<void(const ReaderAnnotationStyleChoice&)> onSelect);

}  // namespace qf
