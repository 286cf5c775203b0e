// The home grid's drawing: section headers, and tiles painted from kept layers (text, shadow and
// cover), each made once and drawn as a pixmap while scrolling.

#include "HomeBookGrid.h"

#include "BookPresentation.h"
#include "CoverImageCache.h"
#include "CoverPainting.h"
#include "HomeStyle.h"
#include "iconviews/IconRendering.h"
#include "iconviews/ShelfIconView.h"
#include "model/IconImage.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace qf {

// The rectangle's height comes from metrics(), so the fonts, the 26 minimum and the 4 gap used
// here have to change together with it.
void HomeBookGrid::paintHeader(QPainter& painter, const QRectF& rect, const HomeGridSection& section)
{
    const QPalette& pal = palette();
    const QFont titleFont = HomeStyle::font(HomeStyle::Text::largeTitle, QFont::Bold);
    const QFontMetricsF titleMetrics(titleFont);
    const double rowHeight = std::max(26.0, titleMetrics.height());
    double x = rect.left();
    if (section.iconName) {
        const IconImage icon = ShelfIconView::image(*section.iconName, std::nullopt);
        const double dpr = devicePixelRatioF();
        // Rendered in device pixels and drawn into 26 logical units, so the icon stays sharp: a
        // ratio of 1.5 gives an image 39 pixels wide.
        const QImage image = renderIcon(icon, QSize(int(26 * dpr), int(26 * dpr)), HomeStyle::primaryText(pal));
        // Centred on the title row: in a row 34 high the icon starts 4 below the top.
        painter.drawImage(QRectF(x, rect.top() + (rowHeight - 26) / 2, 26, 26), image);
        x += 26 + 10;
    }
    painter.setFont(titleFont);
    painter.setPen(pal.color(QPalette::WindowText));
    const QRectF titleRect(x, rect.top(), rect.right() - x, rowHeight);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     titleMetrics.elidedText(section.title, Qt::ElideRight, titleRect.width()));
    const QFont bodyFont = HomeStyle::font(HomeStyle::Text::body);
    painter.setFont(bodyFont);
    painter.setPen(HomeStyle::secondaryText(pal));
    // Starts at the header's left edge rather than at x, so the count lies under the icon and not
    // under the title.
    painter.drawText(QRectF(rect.left(), rect.top() + rowHeight + 4, rect.width(), QFontMetricsF(bodyFont).height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, HomeLists::bookCountText(section.items.size()));
}

// Looks up the cover's state, gets the three layers for it and draws them at the tile's corner.
// Expects a painter in content coordinates, as paintEvent sets it up.
void HomeBookGrid::paintItem(QPainter& painter, const QRectF& cell, std::size_t section, std::size_t item, double pressAmount)
{
    const Book& book = this->book(section, item);
    const bool unavailable = book.availability == BookAvailability::unavailable;
    // Opacity and press scaling belong to this tile alone; the restore at the end keeps them from
    // the next one.
    painter.save();
    if (unavailable)
        painter.setOpacity(0.55);
    if (pressAmount > 0) {
        // Pressed: scaled to 0.96 about the cell's centre, with a small shadow.
        const double scale = 1.0 - 0.04 * pressAmount;
        // Moving the centre to the origin and back keeps it fixed while the tile shrinks. A press
        // amount of 0.5 gives a scale of 0.98.
        painter.translate(cell.center());
        painter.scale(scale, scale);
        painter.translate(-cell.center());
        QPainterPath frame;
        frame.addRect(cell);
        CoverPainting::paintShadow(painter, frame, cell, 2, QPointF(0, 1), 0.1 * pressAmount);
    }
    // Stays the fallback for a book without a cover key and for a lookup that is neither an image
    // nor pending.
    Picture picture = Picture::fallback;
    QImage image;
    if (const auto& key = slot(section, item)->key) {
        const auto found = m_covers.cached(*key);
        if (found.state == CoverImageCache::Lookup::State::image) {
            picture = Picture::image;
            image = found.image;
        } else if (found.state == CoverImageCache::Lookup::State::pending) {
            picture = Picture::pending;
        }
        // The count lets paintEvent tell whether the frame is complete. The fingerprint is kept in
        // the waiting set until a later paint finds that cover no longer pending.
        if (picture == Picture::pending) {
            m_waitingFingerprints.insert(key->fingerprint);
            ++m_pendingThisFrame;
        }
        else
            m_waitingFingerprints.remove(key->fingerprint);
    }
    const double height = coverHeight(section, item);
    // The tile reaches tileMargin beyond the cell on each side, which leaves room for the shadow.
    // Layer offsets are measured from this outer corner.
    const QPointF origin = cell.topLeft() - QPointF(tileMargin, tileMargin);
    // The layers are held by value, because storing a later one may evict an earlier one from the
    // cache. Copying a QPixmap shares its pixels, so this costs little.
    const TileLayer text = textLayer(book, cell.size(), height);
    const TileLayer cover = coverLayer(book, picture, image, cell.size(), height);
    const TileLayer shadow = shadowLayer(cell.size(), height);
    if (unavailable) {
        // Faded as one picture, so the shadow does not show through the cover.
        const QString key = QStringLiteral("u|") + text.key + u'|' + cover.key + u'|' + shadow.key;
        TileLayer* tile = m_layers.object(key);
        if (!tile) {
            const double dpr = devicePixelRatioF();
            QPixmap pixmap((QSizeF(cell.width() + 2 * tileMargin, cell.height() + 2 * tileMargin) * dpr).toSize());
            pixmap.setDevicePixelRatio(dpr);
            pixmap.fill(Qt::transparent);
            {
                QPainter p(&pixmap);
                // Text first, then the shadow, then the cover on top of it; the branch for
                // available books uses the same order.
                for (const TileLayer* layer : {&text, &shadow, &cover})
                    p.drawPixmap(layer->offset, layer->pixmap);
            }
            tile = new TileLayer{key, pixmap, {}};
            m_layers.insert(key, tile, layerCost(pixmap));
        }
        painter.drawPixmap(origin, tile->pixmap);
    } else {
        for (const TileLayer* layer : {&text, &shadow, &cover})
            painter.drawPixmap(origin + layer->offset, layer->pixmap);
    }
    painter.restore();
}

// Cost in KiB at 4 bytes a pixel, the unit paintEvent uses for the cache limit. A pixmap of 200 by
// 300 costs 240000 / 1024 = 234, and a tiny one still costs 1. Widening before the multiplication
// keeps large sizes from overflowing an int.
qsizetype HomeBookGrid::layerCost(const QPixmap& pixmap)
{
    return std::max<qsizetype>(1, qsizetype(pixmap.width()) * pixmap.height() * 4 / 1024);
}

// Returns the kept layer for the key or paints and keeps a new one. The key must name everything
// that draw depends on, or an outdated picture would be returned. The area is measured from the
// tile's outer corner, while draw works in cell coordinates.
HomeBookGrid::TileLayer HomeBookGrid::layer(const QString& key, const QRectF& area,
                                            const std::function<void(QPainter&)>& draw)
{
    if (const TileLayer* kept = m_layers.object(key))
        return *kept;
    // Whole device pixels from the tile's corner: the layers meet as if painted as one picture.
    const double dpr = devicePixelRatioF();
    // Rounding outward keeps the whole area inside the pixmap. At a ratio of 1.5 a left edge of 11
    // is device pixel 16.5, so the pixmap starts at 16.
    const int left = int(std::floor(area.left() * dpr));
    const int top = int(std::floor(area.top() * dpr));
    const int right = int(std::ceil(area.right() * dpr));
    const int bottom = int(std::ceil(area.bottom() * dpr));
    // A pixmap without width or height is null and cannot be painted on, hence at least one pixel.
    QPixmap pixmap(std::max(1, right - left), std::max(1, bottom - top));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Puts the cell's corner at tileMargin from the tile's corner, less the part of the tile
        // before the pixmap starts. Drawing the pixmap at its offset adds that part back.
        p.translate(tileMargin - left / dpr, tileMargin - top / dpr);
        draw(p);
    }
    auto* made = new TileLayer{key, pixmap, QPointF(left / dpr, top / dpr)};
    // Copied before the insert: the cache owns the object from then on, and deletes it at once if
    // its cost is above the limit.
    const TileLayer result = *made;
    m_layers.insert(key, made, layerCost(pixmap));
    return result;
}

QString HomeBookGrid::layerPlace(const QRectF& area) const
{
    // Where inside a device pixel the layer starts, and the scale and appearance.
    const double dpr = devicePixelRatioF();
    // Only the fraction matters, as layers starting at the same point within a device pixel have
    // the same edges. At a ratio of 1.5 the position 11 becomes 16.5 and gives 0.500.
    const auto phase = [dpr](double v) { return QString::number(v * dpr - std::floor(v * dpr), 'f', 3); };
    return phase(area.left()) + u',' + phase(area.top()) + u'@' + QString::number(dpr) + (HomeStyle::isDark(palette()) ? u'd' : u'l');
}

// Covers stand on the bottom of the cell, so those in a row line up there whatever their height. A
// cover 250 high in a cell 400 high starts at 150.
QRectF HomeBookGrid::coverRect(QSizeF cell, double coverHeight)
{
    return QRectF(0, cell.height() - coverHeight, HomeGridLayout::coverWidth, coverHeight);
}

// The text block ends textToCover above the cover, so it moves down with a lower cover. Its height
// is the one metrics() reserved.
HomeBookGrid::TileLayer HomeBookGrid::textLayer(const Book& book, QSizeF cell, double coverHeight)
{
    const double textBlock = m_metrics.textBlockHeight;
    const QRectF text(0, coverRect(cell, coverHeight).top() - HomeGridLayout::textToCover - textBlock, cell.width(), textBlock);
    const QRectF area(0, tileMargin + text.top() - 2, cell.width() + 2 * tileMargin, text.height() + 4);
    // Holds the text and sizes the drawing below uses, so an edited title or author misses the old
    // layer. A missing author and an empty one share a key, since neither is drawn.
    const QString key = QStringLiteral("t|") + book.id.toString() + u'|' + book.displayTitle() + u'|'
        + book.author.value_or(QString()) + u'|' + QString::number(book.pageCount.value_or(0)) + u'|'
        + QString::number(cell.width()) + u'x' + QString::number(textBlock) + u'|' + layerPlace(area);
    return layer(key, area, [&](QPainter& p) {
        const QPalette& pal = palette();
        double y = text.top();
        const QFont headline = HomeStyle::font(HomeStyle::Text::headline, QFont::DemiBold);
        // The title takes up to two lines and y moves on by the height returned, so a one-line
        // title brings the author up close beneath it.
        y += CoverPainting::drawText(p, QRectF(text.left(), y, text.width(), text.height()), book.displayTitle(), headline,
                                     HomeStyle::primaryText(pal), 2);
        const QFont sub = HomeStyle::font(HomeStyle::Text::subheadline);
        if (book.author && !book.author->isEmpty())
            y += 3 + CoverPainting::drawText(p, QRectF(text.left(), y + 3, text.width(), 40), *book.author, sub,
                                             HomeStyle::secondaryText(pal), 1);
        // Without an author y has not moved on, and the page count takes the author's place.
        if (auto pages = BookPresentation::pageCountText(book.pageCount))
            CoverPainting::drawText(p, QRectF(text.left(), y + 3, text.width(), 40), *pages, sub, HomeStyle::secondaryText(pal), 1);
    });
}

HomeBookGrid::TileLayer HomeBookGrid::coverLayer(const Book& book, Picture picture, const QImage& image, QSizeF cell,
                                                 double coverHeight)
{
    const QRectF cover = coverRect(cell, coverHeight);
    const QRectF area(tileMargin - 2, tileMargin + cover.top() - 2, cover.width() + 4, cover.height() + 4);
    // A picture is the same for every book that shows it; the tile carries the book's title and
    // colour; the placeholder is one for all.
    const QString what = picture == Picture::image ? QStringLiteral("c|") + QString::number(image.cacheKey())
        : picture == Picture::pending               ? QStringLiteral("p|")
                                                    : QStringLiteral("f|") + book.id.toString() + u'|' + book.title;
    const QString key = what + u'|' + QString::number(cover.width()) + u'x' + QString::number(cover.height()) + u'|'
        + layerPlace(area);
    return layer(key, area, [&](QPainter& p) {
        if (picture == Picture::pending)
            CoverPainting::paintHomeCoverPlaceholder(p, cover, palette(), false);
        else
            CoverPainting::paintHomeCover(p, cover, book, image, palette(), false);
    });
}

// Does not go through layer(): one pixmap serves every tile with the same cover size and pixel
// ratio, and only the offset is worked out for each call.
HomeBookGrid::TileLayer HomeBookGrid::shadowLayer(QSizeF cell, double coverHeight)
{
    const QRectF cover = coverRect(cell, coverHeight);
    const double dpr = devicePixelRatioF();
    const int margin = CoverPainting::shadowMargin(CoverPainting::homeShadowRadius);
    // The shadow image is larger than the cover by the margin on each side, so it starts that much
    // further out, then shifts by the shadow's own offset.
    const QPointF at = QPointF(tileMargin, tileMargin) + cover.topLeft() - QPointF(margin, margin) + CoverPainting::homeShadowOffset;
    // Placed on the device pixel a picture of the whole tile would have put it on.
    const QPointF offset(std::round(at.x() * dpr) / dpr, std::round(at.y() * dpr) / dpr);
    // No position is needed in the key, because the offset is rounded to a whole device pixel. At
    // a ratio of 2, 10.3 becomes 20.6, then 21, and so 10.5.
    const QString key = QStringLiteral("s|%1x%2@%3").arg(cover.width()).arg(cover.height()).arg(dpr);
    if (const TileLayer* kept = m_layers.object(key))
        return {key, kept->pixmap, offset};
    const QImage image = CoverPainting::shadowImage(BookPresentation::homeCoverMask(cover), cover,
                                                    CoverPainting::homeShadowRadius, CoverPainting::homeShadowOpacity, dpr);
    auto* made = new TileLayer{key, QPixmap::fromImage(image), {}};
    // Taken before the insert, after which the cache may already have deleted the object.
    const TileLayer result{key, made->pixmap, offset};
    m_layers.insert(key, made, layerCost(made->pixmap));
    return result;
}

void HomeBookGrid::paintEvent(QPaintEvent* event)
{
    // Layers are kept for the rows near the screen, up to a few screens' worth of pixels: the
    // covers stay decoded in the cover cache, so a tile scrolled back to further away is painted
    // again from it rather than kept for the whole library.
    const double dpr = devicePixelRatioF();
    // A viewport of 1000 by 800 at a ratio of 2 has 3.2 million device pixels, which at 4 bytes
    // each is 12500 KiB.
    const double screenKiB = viewport()->width() * dpr * viewport()->height() * dpr * 4 / 1024;
    m_layers.setMaxCost(std::clamp(qsizetype(layerScreens * screenKiB), minLayerKiB, maxLayerKiB));

    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double top = verticalScrollBar()->value();
    const QRectF visible = QRectF(event->rect()).translated(0, top);
    // From here on drawing uses content coordinates, the same as the layout's rectangles. The
    // shift is undone before the focus ring is painted.
    painter.translate(0, -top);
    // Below the first cover of unknown size nothing has its place yet.
    const double bottom = std::min(visible.bottom() + 40, m_settledBottom);
    // Reset before the tiles are painted, as paintItem adds to it for each pending cover.
    m_pendingThisFrame = 0;
    for (std::size_t s = 0; s < m_layout.sections.size(); ++s) {
        const auto& section = m_layout.sections[s];
        if (section.bottom < visible.top() - 20 || section.top > visible.bottom() + 20 || section.top >= m_settledBottom)
            continue;
        if (section.header.intersects(visible.adjusted(0, -10, 0, 10)))
            paintHeader(painter, section.header, m_sections[s]);
        // Rows are sorted by y: skip to the first one that reaches the visible area.
        auto row = std::lower_bound(section.rows.begin(), section.rows.end(), visible.top() - 40,
                                    [](const HomeGridLayout::Row& r, double y) { return r.y + r.height < y; });
        // A row starting exactly at the settled bottom is left out. With the settled bottom at 700
        // and the visible area ending at 900, painting stops before the row at 700.
        for (; row != section.rows.end() && row->y < bottom; ++row) {
            for (std::size_t i = 0; i < row->itemCount; ++i) {
                const std::size_t item = row->firstItem + i;
                // The section is compared too, because the same book may be shown on several
                // shelves and only the pressed tile should shrink.
                const bool pressed = m_pressed && m_pressed->sectionID == m_sections[s].id
                    && m_pressed->bookID == book(s, item).id;
                paintItem(painter, m_layout.itemRect(s, *row, i), s, item, pressed ? m_pressAmount : 0.0);
            }
        }
    }
    // Complete means no pending cover was met and the settled rows reach the bottom of the screen,
    // or the end of the content if that comes first. Scrolled to 600 with a height of 800, they
    // have to reach 1400.
    m_lastFrameComplete = m_pendingThisFrame == 0
        && m_settledBottom >= std::min(m_layout.contentHeight, top + viewport()->height());
    // Asks for the whole viewport and not just the repainted part, so a small repaint does not
    // narrow the request.
    requestCovers(top, top + viewport()->height());
    painter.translate(0, top);
    paintFocusRing(painter);
    // Queued so that the probe runs from the event loop, not in the middle of painting. The
    // exchange empties the list, so the next paint does not send the same probes again, and the
    // call is dropped if the grid is destroyed first.
    if (!m_probesAfterPaint.empty())
        QMetaObject::invokeMethod(
            this, [this, rest = std::exchange(m_probesAfterPaint, {})] { m_covers.probe(rest); },
            Qt::QueuedConnection);
}

}  // namespace qf
