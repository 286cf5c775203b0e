/*
 * Shows the icon for a shelf's stored icon name, resolved to an image once, at construction.
 */
#include "iconviews/ShelfIconView.h"

#include "model/ShelfIcon.h"

namespace qf {

ShelfIconView::ShelfIconView(QString iconName, std::optional<QString> accessibilityDescription, QWidget* parent)
    : IconView(std::move(accessibilityDescription), parent), m_iconName(std::move(iconName))
{
    // Both parameters were moved from above, so the stored values are read instead.
    setImage(image(m_iconName, this->accessibilityDescription()));
}

IconImage ShelfIconView::image(const QString& iconName, const std::optional<QString>& accessibilityDescription)
{
    return templateImage(IconSet::image, ShelfIcon::normalizedIconName(iconName), accessibilityDescription);
}

}  // namespace qf
