#pragma once

#include "iconviews/IconView.h"

namespace qf {

// A shelf's icon, from its stored icon name, as a view; the caller sets its size.
class ShelfIconView : public IconView {
    Q_OBJECT
public:
    explicit ShelfIconView(QString iconName, std::optional<QString> accessibilityDescription = std::nullopt,
                           QWidget* parent = nullptr);

    const QString& iconName() const { return m_iconName; }

    // The template image for a stored icon name: normalised first, "folder" when the set lacks
    // it, empty when the set lacks that too.
    static IconImage image(const QString& iconName, const std::optional<QString>& accessibilityDescription);
    using IconView::image;

private:
    QString m_iconName;
};

}  // namespace qf
