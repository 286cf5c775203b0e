/*
 * Shows a shelf's icon by name; the picture comes from a static function that also works without a
 * view.
 */
#include "ShelfIconView.h"

#include "ShelfIcon.h"

namespace qf {

ShelfIconView::ShelfIconView(QString iconName, std::optional<QString> accessibilityDescription, QWidget* parent)
    : IconView(std::move(accessibilityDescription), parent), m_iconName(std::move(iconName))
{
    // Both parameters have been moved from by now, so the stored values are used; `this->` avoids
    // the parameter of the same name.
    setImage(image(m_iconName, this->accessibilityDescription()));
}

IconImage ShelfIconView::image(const QString& iconName, const std::optional<QString>& accessibilityDescription)
{
    std::optional<IconImage> found = IconSet::image(ShelfIcon::normalizedIconName(iconName));
    // Covers a known name for which the icon set gives no picture; if the folder is missing too, a
    // default image is used.
    if (!found)
        found = IconSet::image(u"folder");
    IconImage result = found.value_or(IconImage());
    result.setTemplate(true);
    result.setAccessibilityDescription(accessibilityDescription);
    return result;
}

}  // namespace qf
