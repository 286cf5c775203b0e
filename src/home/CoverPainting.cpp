/*
 * Paints book covers, their fallback tiles, placeholders and shadows with the caller's painter. A
 * home cover is built from the back: the shadow, then the picture or tile clipped to the outline,
 * then the edge and the spine line. Laid-out text and blurred shadows are kept in two static
 * caches, so that repeated painting skips the costly work. Those caches have no lock, so painting
 * must stay on one thread. Painter state changed on the way is saved and restored around each
 * drawing.
 */
#include "CoverPainting.h"

#include "BookPresentation.h"
#include "HomeStyle.h"
#include "platform/ui/TextLines.h"

#include <QCache>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qf::CoverPainting {

// With `draw` false it only measures; a later call with the same text, font, width and line limit
// draws from the same kept lines. The rect's height plays no part in the layout, so the returned
// height can exceed it.
double drawText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
                int maxLines, Qt::Alignment alignment, bool draw)
{
    if (text.isEmpty() || rect.width() <= 0)
        return 0;
    // Laying text out is the costly part of painting a tile; the lines are kept per text, font and width.
    static QCache<QString, TextLines> cache(4000);
    // Holds all that the layout depends on; colour and alignment are applied when drawing and need
    // no entry of their own. A new input to layOutLines must be added here too.
    const QString key = font.key() + u'|' + QString::number(rect.width()) + u'|' + QString::number(maxLines) + u'|' + text;
    TextLines* cached = cache.object(key);
    if (!cached) {
        cached = new TextLines(layOutLines(text, font, rect.width(), maxLines));
        // The cache owns the lines from here on. Each entry costs 1 of 4000, so the insertion may
        // drop older ones but not this one, and `cached` stays valid below.
        cache.insert(key, cached);
    }
    const TextLines& lines = *cached;
    if (draw) {
        painter.save();
        painter.setPen(color);
        drawLines(painter, rect, lines, font, alignment);
        painter.restore();
    }
    return lines.size().height();
}

void paintFallbackTile(QPainter& painter, const QRectF& rect, const Book& book, const QPalette& palette)
{
    painter.fillRect(rect, BookPresentation::tileColor(BookPresentation::tileColorIndex(book.id),
                                                       QuirefoldPalette::appearanceOf(palette)));
    const QFont font = HomeStyle::font(HomeStyle::Text::caption2, QFont::DemiBold);
    const QRectF inner = rect.adjusted(3, 3, -3, -3);
    // Measures only, to find where the centred title starts.
    const double height = drawText(painter, inner, book.title, font, Qt::white, 0, Qt::AlignHCenter, false);
    // In an inner height of 60, a title 40 high starts 10 down. One 80 high would give -10, so it
    // starts at the top instead and the clip cuts its end.
    const double top = inner.top() + std::max(0.0, (inner.height() - height) / 2);
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    drawText(painter, QRectF(inner.left(), top, inner.width(), height), book.title, font, Qt::white, 0, Qt::AlignHCenter);
    painter.restore();
}

namespace {

// Three box blurs of the alpha channel approximate a gaussian of the radius.
QImage blurred(QImage image, int radius)
{
    // Returned as it is, with its colours; a larger radius leaves only black with the blurred
    // alpha.
    if (radius < 1)
        return image;
    const int w = image.width();
    const int h = image.height();
    // A radius of 8 gives 8 / 1.7, rounded to 5, so each average covers 2 * 5 + 1 = 11 pixels.
    const int box = std::max(1, int(std::lround(radius / 1.7)));
    std::vector<int> line(std::size_t(std::max(w, h)));
    // Detached once: scanLine() checks for sharing on every call.
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int pass = 0; pass < 3; ++pass) {
        for (int horizontal = 0; horizontal < 2; ++horizontal) {
            const int outer = horizontal ? h : w;
            const int inner = horizontal ? w : h;
            for (int o = 0; o < outer; ++o) {
                // Lets the same code run along columns first and rows next; `i` is the place along
                // the line and `o` the line. It reads pixels as QRgb, so the image must have 32
                // bits per pixel.
                auto pixel = [&](int i) -> QRgb& {
                    return horizontal ? reinterpret_cast<QRgb*>(bits + o * stride)[i]
                                      : reinterpret_cast<QRgb*>(bits + i * stride)[o];
                };
                // The window around the first pixel; places beyond either end repeat the edge
                // pixel.
                int sum = 0;
                for (int i = -box; i <= box; ++i)
                    sum += qAlpha(pixel(std::clamp(i, 0, inner - 1)));
                for (int i = 0; i < inner; ++i) {
                    // Kept aside because the moving sum still needs the old alpha of pixels
                    // already passed.
                    line[std::size_t(i)] = sum / (2 * box + 1);
                    // Moves the window one pixel on, so the cost does not grow with its size. With
                    // a box of 5, moving on from pixel 0 adds pixel 6 and drops pixel -5, read as
                    // pixel 0.
                    sum += qAlpha(pixel(std::min(i + box + 1, inner - 1))) - qAlpha(pixel(std::max(i - box, 0)));
                }
                for (int i = 0; i < inner; ++i)
                    pixel(i) = qRgba(0, 0, 0, line[std::size_t(i)]);
            }
        }
    }
    return image;
}

}  // namespace

// The key holds the size, scale, radius and opacity but neither the outline nor its position.
// Callers must therefore pass outlines that follow from the size alone, or one shape gets
// another's shadow.
QImage shadowImage(const QPainterPath& shape, const QRectF& bounds, double radius, double opacity, double dpr)
{
    static QCache<QString, QImage> cache(64);
    const int margin = shadowMargin(radius);
    const QString key = QStringLiteral("%1x%2@%3r%4o%5").arg(bounds.width()).arg(bounds.height()).arg(dpr).arg(radius).arg(opacity);
    if (QImage* image = cache.object(key))
        return *image;
    // In device pixels: bounds 100 wide with a radius of 8 have a margin of 16 on each side, so at
    // a ratio of 2 the canvas is (100 + 32) * 2 = 264 wide.
    const QSize size(int(std::ceil((bounds.width() + 2 * margin) * dpr)), int(std::ceil((bounds.height() + 2 * margin) * dpr)));
    QImage canvas(size, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        // Puts the corner of the bounds at the margin wherever they lie, so the kept picture
        // serves any position.
        p.translate(margin - bounds.left(), margin - bounds.top());
        p.fillPath(shape, QColor(0, 0, 0, int(std::lround(255 * opacity))));
    }
    canvas = blurred(canvas, int(std::lround(radius * dpr / 2)));
    // Set only now: the painter above scales by itself, and a ratio on the canvas would have
    // scaled its drawing twice.
    canvas.setDevicePixelRatio(dpr);
    cache.insert(key, new QImage(canvas));
    return canvas;
}

int shadowMargin(double radius)
{
    return int(std::ceil(radius * 2));
}

// The picture starts one margin above and to the left of the bounds, which lays the unblurred
// outline over the shape before the offset moves it.
void paintShadow(QPainter& painter, const QPainterPath& shape, const QRectF& bounds, double radius, QPointF offset,
                 double opacity)
{
    const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int margin = shadowMargin(radius);
    painter.drawImage(QPointF(bounds.left() - margin, bounds.top() - margin) + offset,
                      shadowImage(shape, bounds, radius, opacity, dpr));
}

void paintHomeCover(QPainter& painter, const QRectF& rect, const Book& book, const QImage& image, const QPalette& palette,
                    bool withShadow)
{
    const QPainterPath mask = BookPresentation::homeCoverMask(rect);
    // Drawn before the clip is set, since the shadow lies mostly outside the outline.
    if (withShadow)
        paintShadow(painter, mask, rect, homeShadowRadius, homeShadowOffset, homeShadowOpacity);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(mask, Qt::IntersectClip);
    if (image.isNull())
        paintFallbackTile(painter, rect, book, palette);
    else
        painter.drawImage(rect, image);
    // The edge line is centred on the outline, and the clip would cut off its outer half. This
    // also turns off the caller's clip until restore().
    painter.setClipping(false);
    painter.setPen(QPen(QColor(0, 0, 0, int(255 * 0.22)), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mask);
    const double spine = BookPresentation::homeSpineLineX(rect);
    // Difference with a faint white lightens dark pictures and darkens light ones, so the spine
    // line shows on both.
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.setPen(QPen(QColor(255, 255, 255, int(255 * 0.1)), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawLine(QPointF(spine, rect.top()), QPointF(spine, rect.bottom()));
    painter.restore();
}

// Uses the outline, shadow and edge of paintHomeCover, so nothing moves when the picture takes its
// place; the spine line is left out.
void paintHomeCoverPlaceholder(QPainter& painter, const QRectF& rect, const QPalette& palette, bool withShadow)
{
    const QPainterPath mask = BookPresentation::homeCoverMask(rect);
    if (withShadow)
        paintShadow(painter, mask, rect, homeShadowRadius, homeShadowOffset, homeShadowOpacity);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(mask, palette.color(QPalette::Base));
    painter.fillPath(mask, HomeStyle::fill(0, palette));
    painter.setPen(QPen(QColor(0, 0, 0, int(255 * 0.22)), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mask);
    painter.restore();
}

void paintBookCover(QPainter& painter, const QRectF& rect, const Book& book, const QImage& image, const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(rect, 6, 6);
    painter.setClipPath(clip, Qt::IntersectClip);
    if (image.isNull()) {
        paintFallbackTile(painter, rect, book, palette);
    } else {
        // Scaled to fill, keeping the aspect ratio; the frame crops the rest.
        const QSizeF size = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        // A 200 by 300 picture in a 60 by 60 frame becomes 60 by 90 and starts 15 above the frame,
        // so 15 is cropped at the top and at the bottom.
        const QRectF target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(), size.height());
        painter.drawImage(target, image);
    }
    painter.restore();
}

}  // namespace qf::CoverPainting
