/*
 * Finds icons by name among the application's resources. A name goes through the alias table, is
 * refused when the result holds a slash, and counts as found only when its .svg exists. No icon
 * file is opened to measure it, so the natural size is the grid size whatever path an image holds.
 */
#include "IconImage.h"

#include <QFile>

namespace qf {

namespace {

constexpr qreal gridSize = 24;

}  // namespace

QSizeF IconImage::naturalSize() const
{
    return isNull() ? QSizeF() : QSizeF(gridSize, gridSize);
}

namespace IconSet {

const QHash<QString, QString>& aliases()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("text-underline"), QStringLiteral("underline")},
    };
    return table;
}

std::optional<QString> resourcePath(QStringView name)
{
    if (name.isEmpty())
        return std::nullopt;
    const QString key = name.toString();
    const QString fileName = aliases().value(key, key);
    // Keep lookups inside the icon folder.
    if (fileName.contains(QLatin1Char('/')))
        return std::nullopt;
    QString path = QStringLiteral(":/icons/") + fileName + QStringLiteral(".svg");
    if (!QFile::exists(path))
        return std::nullopt;
    return path;
}

std::optional<IconImage> image(QStringView name)
{
    if (auto path = resourcePath(name))
        return IconImage(std::move(*path));
    return std::nullopt;
}

}  // namespace IconSet

QRectF aspectFitRect(QSizeF imageSize, const QRectF& frame)
{
    if (imageSize.isEmpty() || frame.isEmpty())
        return QRectF(frame.center(), QSizeF());
    // A 24 × 24 image in a 100 × 50 frame is scaled to 50 × 50, then set 25 in from the left edge.
    const QSizeF fitted = imageSize.scaled(frame.size(), Qt::KeepAspectRatio);
    return QRectF(frame.x() + (frame.width() - fitted.width()) / 2, frame.y() + (frame.height() - fitted.height()) / 2,
                  fitted.width(), fitted.height());
}

}  // namespace qf
