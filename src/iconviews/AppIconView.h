#pragma once

#include "model/AppIcon.h"
#include "iconviews/IconView.h"

namespace qf {

// A catalogue icon as a view; the caller sets its size.
class AppIconView : public IconView {
    Q_OBJECT
public:
    explicit AppIconView(AppIcon icon, std::optional<QString> accessibilityDescription = std::nullopt,
                         QWidget* parent = nullptr);

    AppIcon icon() const { return m_icon; }

private:
    AppIcon m_icon;
};

}  // namespace qf
