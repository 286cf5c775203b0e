/*
 * Turns an SVG-backed IconImage into pixels, either directly or through a QIcon. renderIcon() does
 * the drawing; TemplateIconEngine, which iconFor() wraps in a QIcon, picks the tint for the icon
 * mode and keeps results in QPixmapCache. The tint's palette comes from the widget painted on or,
 * where there is none, from applicationPalette(), which prefers the palette that a live
 * ScopedSymbolPalette has put in the shared pointer drawnControlPalette. The tint is chosen per
 * request, so a changed palette shows at the next draw.
 */
#include "iconviews/IconRendering.h"

#include "model/KitResources.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <QWidget>

namespace qf {

namespace {

// Borrowed from the caller of the innermost ScopedSymbolPalette; null while none lives.
const QPalette* drawnControlPalette = nullptr;

QPalette applicationPalette()
{
    if (drawnControlPalette)
        return *drawnControlPalette;
    // Without a GUI application there is no palette to ask for, so black on white stands in.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QPalette(Qt::black, Qt::white);
    return QGuiApplication::palette();
}

class TemplateIconEngine : public QIconEngine {
public:
    explicit TemplateIconEngine(IconImage image) : m_image(std::move(image)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QPaintDevice* device = painter->device();
        const qreal scale = device ? device->devicePixelRatioF() : 1.0;
        // Item views and buttons paint on a widget: its palette may differ from the application's.
        const auto* widget = dynamic_cast<const QWidget*>(device);
        const QPalette palette = widget ? widget->palette() : applicationPalette();
        painter->drawPixmap(rect, tinted(rect.size(), symbolTint(palette, symbolState(mode)), scale));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        return tinted(size, symbolTint(applicationPalette(), symbolState(mode)), scale);
    }

    // A vector image has no fixed sizes, so the size asked for is granted as it is; renderIcon()
    // fits the drawing inside it.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new TemplateIconEngine(m_image); }
    QString key() const override { return QStringLiteral("qf-template"); }
    bool isNull() override { return m_image.isNull(); }

private:
    QPixmap tinted(const QSize& size, const QColor& tint, qreal scale) const
    {
        const QSize pixels(qRound(size.width() * scale), qRound(size.height() * scale));
        if (pixels.isEmpty())
            return {};
        // The key holds what affects the pixels. A 16 by 16 icon at scale 1.5 is stored as 24x24,
        // the same entry as a 24 by 24 icon at scale 1, because the scale itself is left out.
        const QString cacheKey = QStringLiteral("qf-icon:%1:%2x%3:%4:%5")
                                     .arg(m_image.resourcePath())
                                     .arg(pixels.width())
                                     .arg(pixels.height())
                                     .arg(tint.rgba(), 8, 16)
                                     .arg(m_image.isTemplate() ? 1 : 0);
        QPixmap pixmap;
        if (!QPixmapCache::find(cacheKey, &pixmap)) {
            pixmap = QPixmap::fromImage(renderIcon(m_image, pixels, tint));
            QPixmapCache::insert(cacheKey, pixmap);
        }
        // Set on this copy after the lookup, since one cached pixmap can serve several scales.
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    IconImage m_image;
};

}  // namespace

QColor symbolTint(const QPalette& palette, SymbolState state)
{
    using namespace QuirefoldPalette;
    switch (state) {
    case SymbolState::disabled: return textColor(palette, TextLevel::tertiary);
    // The Active group is named outright, so the tint does not depend on the palette's current
    // group.
    case SymbolState::selected: return palette.color(QPalette::Active, QPalette::HighlightedText);
    case SymbolState::normal: break;
    }
    return textColor(palette, TextLevel::primary);
}

SymbolState symbolState(QIcon::Mode mode)
{
    switch (mode) {
    case QIcon::Disabled: return SymbolState::disabled;
    case QIcon::Selected: return SymbolState::selected;
    case QIcon::Normal:
    case QIcon::Active: break;
    }
    return SymbolState::normal;
}

QImage renderIcon(const IconImage& icon, QSize pixelSize, const QColor& tint)
{
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A null icon, or an SVG that fails to load below, still yields an image of the requested
    // size, fully transparent, so callers need no error path.
    if (icon.isNull() || pixelSize.isEmpty())
        return image;
    QSvgRenderer renderer(icon.resourcePath());
    if (!renderer.isValid())
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, aspectFitRect(renderer.viewBoxF().size(), QRectF(QPointF(), QSizeF(pixelSize))));
    if (icon.isTemplate()) {
        // Keep the shapes' coverage, take the colour of the surrounding text.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // A pixel half covered by a shape becomes the tint at half its opacity; untouched pixels
        // stay transparent.
        painter.fillRect(image.rect(), tint);
    }
    return image;
}

ScopedSymbolPalette::ScopedSymbolPalette(const QPalette& palette)
    : m_previous(drawnControlPalette)
{
    // Only the address is kept, so the palette must outlive this object; a temporary would leave
    // it dangling.
    drawnControlPalette = &palette;
}

ScopedSymbolPalette::~ScopedSymbolPalette()
{
    // Putting back the earlier pointer lets scopes nest, provided they end in reverse order.
    drawnControlPalette = m_previous;
}

QIcon iconFor(const IconImage& image)
{
    if (image.isNull())
        return QIcon();
    // The QIcon takes ownership of the engine.
    return QIcon(new TemplateIconEngine(image));
}

}  // namespace qf
