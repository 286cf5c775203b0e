#pragma once

#include "model/IconImage.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace qf {

// Draws one icon image fitted into the size the caller gives it, keeping the image's aspect
// ratio, in the widget's text colour for its state (primary text; tertiary when disabled).
// Without an accessibility description it is decorative: hidden from assistive technology, with
// an empty label.
class IconView : public QWidget {
    Q_OBJECT
public:
    const IconImage& image() const { return m_image; }
    const std::optional<QString>& accessibilityDescription() const { return m_accessibilityDescription; }
    bool isHiddenFromAccessibility() const { return !m_accessibilityDescription.has_value(); }

    QSize sizeHint() const override;

protected:
    IconView(std::optional<QString> accessibilityDescription, QWidget* parent);
    void setImage(IconImage image);
    void paintEvent(QPaintEvent* event) override;

private:
    IconImage m_image;
    std::optional<QString> m_accessibilityDescription;
};

}  // namespace qf
