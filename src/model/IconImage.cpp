#include "IconImage.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>

namespace qf {

namespace {

constexpr qreal gridSize = 24;

// The colour a template icon takes when no widget is at hand: the application's text colour
// for the state the icon is drawn in.
QColor paletteTint(QIcon::Mode mode)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return Qt::black;
    const QPalette palette = QGuiApplication::palette();
    switch (mode) {
    case QIcon::Disabled: return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected: return palette.color(QPalette::Active, QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active: break;
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

class TemplateIconEngine : public QIconEngine {
public:
    explicit TemplateIconEngine(IconImage image) : m_image(std::move(image)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const QSize pixels(qRound(size.width() * scale), qRound(size.height() * scale));
        if (pixels.isEmpty())
            return {};
        const QColor tint = paletteTint(mode);
        const QString cacheKey = QStringLiteral("qf-icon:%1:%2x%3:%4:%5")
                                     .arg(m_image.resourcePath())
                                     .arg(pixels.width())
                                     .arg(pixels.height())
                                     .arg(tint.rgba(), 8, 16)
                                     .arg(m_image.isTemplate() ? 1 : 0);
        QPixmap pixmap;
        if (!QPixmapCache::find(cacheKey, &pixmap)) {
            pixmap = QPixmap::fromImage(m_image.render(pixels, tint));
            QPixmapCache::insert(cacheKey, pixmap);
        }
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new TemplateIconEngine(m_image); }
    QString key() const override { return QStringLiteral("qf-template"); }
    bool isNull() override { return m_image.isNull(); }

private:
    IconImage m_image;
};

}  // namespace

QSizeF IconImage::naturalSize() const
{
    return isNull() ? QSizeF() : QSizeF(gridSize, gridSize);
}

QImage IconImage::render(QSize pixelSize, const QColor& tint) const
{
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (isNull() || pixelSize.isEmpty())
        return image;
    QSvgRenderer renderer(m_resourcePath);
    if (!renderer.isValid())
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, aspectFitRect(renderer.viewBoxF().size(), QRectF(QPointF(), QSizeF(pixelSize))));
    if (m_isTemplate) {
        // Keep the shapes' coverage, take the colour of the surrounding text.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    return image;
}

QIcon IconImage::icon() const
{
    if (isNull())
        return QIcon();
    return QIcon(new TemplateIconEngine(*this));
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
    const QSizeF fitted = imageSize.scaled(frame.size(), Qt::KeepAspectRatio);
    return QRectF(frame.x() + (frame.width() - fitted.width()) / 2, frame.y() + (frame.height() - fitted.height()) / 2,
                  fitted.width(), fitted.height());
}

}  // namespace qf
