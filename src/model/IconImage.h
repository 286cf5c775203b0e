#pragma once

#include <QHash>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringView>

#include <optional>

namespace qf {

// An image of the line-icon set. A template image has no colours of its own: its shapes are
// drawn in the colour of the text around it. Drawing it is the icon views' work (iconviews/).
class IconImage {
public:
    IconImage() = default;  // the empty image
    explicit IconImage(QString resourcePath) : m_resourcePath(std::move(resourcePath)) {}

    bool isNull() const { return m_resourcePath.isEmpty(); }
    const QString& resourcePath() const { return m_resourcePath; }

    bool isTemplate() const { return m_isTemplate; }
    void setTemplate(bool isTemplate) { m_isTemplate = isTemplate; }

    const std::optional<QString>& accessibilityDescription() const { return m_accessibilityDescription; }
    void setAccessibilityDescription(std::optional<QString> description)
    {
        m_accessibilityDescription = std::move(description);
    }

    // The icon set draws on a 24 × 24 grid; the empty image has no size.
    QSizeF naturalSize() const;

    bool operator==(const IconImage&) const = default;

private:
    QString m_resourcePath;
    bool m_isTemplate = false;
    std::optional<QString> m_accessibilityDescription;
};

// The line-icon set compiled into the application.
namespace IconSet {

// Names the catalogues use that the set spells differently, onto the set's nearest icon.
const QHash<QString, QString>& aliases();

// The resource path of the named icon (after aliases), or none when the set has no such icon.
std::optional<QString> resourcePath(QStringView name);

// The image of that name, or none when the set has no such image.
std::optional<IconImage> image(QStringView name);

// The icon set's licence text, shipped with the application.
inline constexpr QStringView licenseResourcePath = u":/licenses/lucide.txt";

}  // namespace IconSet

// The image that `find` gives for `name`, else for "folder", else the empty image; always a
// template image, carrying the given description.
template <class Find>
IconImage templateImage(Find find, QStringView name, const std::optional<QString>& accessibilityDescription)
{
    std::optional<IconImage> found = find(name);
    if (!found)
        found = find(u"folder");
    IconImage image = found.value_or(IconImage());
    image.setTemplate(true);
    image.setAccessibilityDescription(accessibilityDescription);
    return image;
}

// The largest rectangle of the image's aspect ratio inside `frame`, centred.
QRectF aspectFitRect(QSizeF imageSize, const QRectF& frame);

}  // namespace qf
