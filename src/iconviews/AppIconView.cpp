/*
 * Turns a catalogue icon into an image once, at construction, for the base class to paint.
 */
#include "iconviews/AppIconView.h"

namespace qf {

AppIconView::AppIconView(AppIcon icon, std::optional<QString> accessibilityDescription, QWidget* parent)
    : IconView(std::move(accessibilityDescription), parent), m_icon(icon)
{
    // The parameter was moved from above, so the description is read back from the base.
    setImage(m_icon.image(this->accessibilityDescription()));
}

}  // namespace qf
