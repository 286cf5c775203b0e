#include "HomeBookGrid.h"

#include "BookPresentation.h"
#include "CoverImageCache.h"
#include "CoverPainting.h"
#include "HomeAccessibility.h"
#include "HomeStyle.h"
#include "iconviews/IconRendering.h"
#include "iconviews/ShelfIconView.h"
#include "model/KitResources.h"
#include "model/ShelfIcon.h"
#include "model/IconImage.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace qf {

HomeBookGrid::HomeBookGrid(CoverImageCache& covers, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_covers(covers)
    , m_layers(maxLayerKiB)
{
    setObjectName(QStringLiteral("home.grid"));
    setAccessibleName(QStringLiteral("Library"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(40);
    m_pressAnimation.setDuration(120);
    m_pressAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_pressAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_pressAmount = value.toDouble();
        viewport()->update();
    });
    installPaintedItemsAccessible(this, {
        [this] { return int(m_flat.size()); },
        [this](int i) {
            const auto [s, item] = m_flat[std::size_t(i)];
            const Book& book = this->book(s, item);
            const bool unavailable = book.availability == BookAvailability::unavailable;
            PaintedItemsAccessible::Item a;
            a.name = book.displayTitle();
            a.description = unavailable ? QStringLiteral("PDF unavailable") : QStringLiteral("Open book");
            a.enabled = !unavailable;
            a.rect = tileRect(s, item);
            return a;
        },
        [this](int i) {
            const auto [s, item] = m_flat[std::size_t(i)];
            const Book& book = this->book(s, item);
            if (book.availability != BookAvailability::unavailable)
                emit bookActivated(book);
        },
        viewport(),
        [this](QPoint point) {
            const auto hit = m_layout.itemAt(QPointF(point) + QPointF(0, verticalScrollBar()->value()));
            return hit ? int(m_sectionStarts[hit->section] + hit->item) : -1;
        }});
    connect(&m_covers, &CoverImageCache::imageReady, this, [this](const CoverKey& key) {
        // Only a tile painted without its picture needs painting again.
        if (key.libraryRoot == m_root && m_waitingFingerprints.contains(key.fingerprint))
            viewport()->update();
    });
    connect(&m_covers, &CoverImageCache::shapesChanged, this, &HomeBookGrid::coverShapesChanged);
    m_relayoutTimer.setSingleShot(true);
    // Shapes that arrive move only what they move: the screen is painted again when it changed.
    connect(&m_relayoutTimer, &QTimer::timeout, this, [this] { relayout(false); });
}

void HomeBookGrid::setContent(std::vector<Book> books, std::vector<HomeGridSection> sections,
                              std::optional<QString> libraryRoot)
{
    const bool followFocus = focusedTileShown();
    m_books = std::move(books);
    if (m_root != libraryRoot)
        m_slotOfFingerprint.clear();
    m_root = std::move(libraryRoot);
    // One slot per cover, kept across rebuilds: its key and the height its shape gives.
    m_slotOfPlace.clear();
    m_slotOfPlace.reserve(m_books.size());
    m_slotOfFingerprint.reserve(m_books.size());
    for (const Book& book : m_books)
        m_slotOfPlace.push_back(&slotFor(book.fingerprint));
    placeSections(std::move(sections), followFocus);
}

void HomeBookGrid::setSections(std::vector<HomeBookSection> sections, std::optional<QString> libraryRoot)
{
    std::vector<Book> books;
    std::vector<HomeGridSection> placed;
    for (HomeBookSection& section : sections) {
        HomeGridSection grid{std::move(section.id), std::move(section.title), std::move(section.iconName), {}};
        for (Book& book : section.books) {
            grid.items.push_back(std::uint32_t(books.size()));
            books.push_back(std::move(book));
        }
        placed.push_back(std::move(grid));
    }
    setContent(std::move(books), std::move(placed), std::move(libraryRoot));
}

void HomeBookGrid::setSections(std::vector<HomeGridSection> sections)
{
    placeSections(std::move(sections), focusedTileShown());
}

void HomeBookGrid::placeSections(std::vector<HomeGridSection> sections, bool followFocus)
{
    m_sections = std::move(sections);
    m_flat.clear();
    m_sectionStarts.clear();
    m_waitingFingerprints.clear();
    std::vector<CoverKey> unknown;
    for (std::size_t si = 0; si < m_sections.size(); ++si) {
        m_sectionStarts.push_back(m_flat.size());
        const auto& items = m_sections[si].items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            m_flat.emplace_back(si, i);
            CoverSlot& slot = *m_slotOfPlace[items[i]];
            if (!slot.settled && !slot.probed) {
                unknown.push_back(*slot.key);
                slot.probed = true;
            }
        }
    }
    // In display order: the first screen's shapes come first, and the rest are asked for once
    // this screen is painted: a large library's ten thousand asks would hold the first frame back.
    constexpr std::size_t firstScreen = 64;
    if (unknown.size() > firstScreen) {
        m_probesAfterPaint.insert(m_probesAfterPaint.end(), unknown.begin() + firstScreen, unknown.end());
        unknown.resize(firstScreen);
    }
    m_covers.probe(unknown);
    m_relayoutTimer.stop();
    layOut();
    if (const auto index = focusIndex(); index && followFocus)
        scrollTileIntoView(*index);
}

HomeBookGrid::CoverSlot& HomeBookGrid::slotFor(const QString& fingerprint)
{
    auto [it, added] = m_slotOfFingerprint.try_emplace(fingerprint);
    CoverSlot& slot = it->second;
    if (added) {
        if (m_root && !fingerprint.isEmpty())
            slot.key = CoverKey{*m_root, fingerprint};
        updateSlot(slot);
    }
    return slot;
}

void HomeBookGrid::replaceBook(std::size_t place, const Book& book)
{
    if (place >= m_books.size())
        return;
    Book& current = m_books[place];
    if (current.fingerprint != book.fingerprint) {
        CoverSlot& slot = slotFor(book.fingerprint);
        if (!slot.settled && !slot.probed) {
            m_covers.probe({*slot.key});
            slot.probed = true;
        }
        m_slotOfPlace[place] = &slot;
        scheduleRelayout(true);
    }
    current = book;
    // Only a tile on screen is painted again.
    if (anyTileOnScreen([place](std::uint32_t shown) { return shown == place; }))
        viewport()->update();
}

void HomeBookGrid::setTopWidget(QWidget* widget)
{
    if (m_topWidget == widget)
        return;
    if (m_topWidget)
        m_topWidget->hide();
    m_topWidget = widget;
    if (widget) {
        widget->setParent(viewport());
        widget->show();
    }
    relayout();
}

double HomeBookGrid::coverHeight(std::size_t section, std::size_t item) const
{
    return slot(section, item)->height;
}

const HomeBookGrid::CoverSlot* HomeBookGrid::slot(std::size_t section, std::size_t item) const
{
    return m_slotOfPlace[m_sections[section].items[item]];
}

bool HomeBookGrid::updateSlot(CoverSlot& slot) const
{
    const double fallback = HomeGridLayout::coverWidth / BookPresentation::fallbackAspectRatio;
    const CoverImageCache::Shape shape = slot.key ? m_covers.shape(*slot.key) : CoverImageCache::Shape{CoverImageCache::Shape::State::none, {}};
    const bool settled = shape.state != CoverImageCache::Shape::State::unknown;
    const auto aspect = shape.aspectRatio();
    const double height = aspect ? HomeGridLayout::coverWidth / *aspect : fallback;
    const bool changed = settled != slot.settled || std::abs(height - slot.height) > 0.01;
    slot.settled = settled;
    slot.height = height;
    return changed;
}

bool HomeBookGrid::anyTileOnScreen(const std::function<bool(std::uint32_t place)>& shows) const
{
    const double top = verticalScrollBar()->value();
    const double bottom = top + viewport()->height();
    for (std::size_t s = 0; s < m_layout.sections.size(); ++s) {
        const auto& section = m_layout.sections[s];
        if (section.bottom < top || section.top > bottom)
            continue;
        for (const auto& row : section.rows) {
            if (row.y + row.height < top || row.y > bottom)
                continue;
            for (std::size_t i = 0; i < row.itemCount; ++i)
                if (shows(m_sections[s].items[row.firstItem + i]))
                    return true;
        }
    }
    return false;
}

void HomeBookGrid::coverShapesChanged(const QList<CoverKey>& keys)
{
    if (!m_root)
        return;
    std::vector<const CoverSlot*> changed;
    for (const CoverKey& key : keys) {
        if (key.libraryRoot != *m_root)
            continue;
        auto it = m_slotOfFingerprint.find(key.fingerprint);
        if (it != m_slotOfFingerprint.end() && updateSlot(it->second))
            changed.push_back(&it->second);
    }
    if (changed.empty())
        return;
    // A change on screen, or while the screen is still being revealed, is laid out at once;
    // one further down can wait for a quiet moment.
    const double top = verticalScrollBar()->value();
    const bool onScreen = anyTileOnScreen([this, &changed](std::uint32_t place) {
        return std::find(changed.begin(), changed.end(), m_slotOfPlace[place]) != changed.end();
    });
    // A cover on screen changes size even where its row does not.
    if (onScreen)
        viewport()->update();
    // At once: the pictures that came with these shapes are announced next, and their tiles are
    // to be where the shapes put them.
    if (onScreen || m_settledBottom < top + viewport()->height())
        relayout(false);
    else
        scheduleRelayout(false);
}

HomeGridLayout::Metrics HomeBookGrid::metrics() const
{
    HomeGridLayout::Metrics m;
    const QFontMetricsF large(HomeStyle::font(HomeStyle::Text::largeTitle, QFont::Bold));
    const QFontMetricsF body(HomeStyle::font(HomeStyle::Text::body));
    m.headerHeight = std::max(26.0, large.height()) + 4 + body.height();
    const QFontMetricsF headline(HomeStyle::font(HomeStyle::Text::headline, QFont::DemiBold));
    const QFontMetricsF sub(HomeStyle::font(HomeStyle::Text::subheadline));
    m.textBlockHeight = std::max(HomeGridLayout::minTextBlockHeight, 2 * headline.lineSpacing() + 3 + sub.lineSpacing() + 3 + sub.lineSpacing());
    m.scanRowHeight = (m_topWidget && m_topWidget->isVisibleTo(this)) ? m_topWidget->sizeHint().height() : 0;
    return m;
}

void HomeBookGrid::scheduleRelayout(bool soon)
{
    // Off screen only the scroll range waits for it; scrolling there lays out first.
    constexpr int quietMs = 1000;
    if (soon)
        m_relayoutTimer.start(0);
    else if (!m_relayoutTimer.isActive())
        m_relayoutTimer.start(quietMs);
}

HomeBookGrid::ScreenRows HomeBookGrid::screenRows() const
{
    ScreenRows rows;
    const double top = verticalScrollBar()->value();
    const double bottom = top + viewport()->height();
    rows.settledBottom = std::min(m_settledBottom, bottom) - top;
    for (std::size_t s = 0; s < m_layout.sections.size(); ++s) {
        const auto& section = m_layout.sections[s];
        if (section.bottom < top - 20 || section.top > bottom + 20)
            continue;
        rows.rows.push_back({s, std::size_t(-1), 0, section.header.top() - top, section.header.height()});
        for (const auto& row : section.rows) {
            if (row.y + row.height >= top - 40 && row.y <= bottom + 40)
                rows.rows.push_back({s, row.firstItem, row.itemCount, row.y - top, row.height});
        }
    }
    return rows;
}

void HomeBookGrid::relayout(bool repaintAlways)
{
    const bool followFocus = focusedTileShown();
    layOut(repaintAlways);
    if (const auto index = focusIndex(); index && followFocus)
        scrollTileIntoView(*index);
}

void HomeBookGrid::layOut(bool repaintAlways)
{
    m_relayoutTimer.stop();
    const ScreenRows before = repaintAlways ? ScreenRows{} : screenRows();
    // Keep the first visible row where it is when rows above change height.
    const int oldValue = verticalScrollBar()->value();
    std::optional<std::pair<std::size_t, double>> anchor;
    for (std::size_t s = 0; s < m_layout.sections.size() && !anchor; ++s) {
        for (const auto& row : m_layout.sections[s].rows) {
            if (row.y + row.height > oldValue) {
                anchor = std::pair{s * 1000003 + row.firstItem, row.y - oldValue};
                break;
            }
        }
    }
    std::vector<std::size_t> counts;
    counts.reserve(m_sections.size());
    for (const auto& section : m_sections)
        counts.push_back(section.items.size());
    m_metrics = metrics();
    m_layout = HomeGridLayout::make(viewport()->width(), counts, m_metrics,
                                    [this](std::size_t s, std::size_t i) { return coverHeight(s, i); });
    // Everything from the first row with a cover of unknown size down waits for that size.
    m_settledBottom = m_layout.contentHeight;
    for (std::size_t s = 0; s < m_layout.sections.size() && m_settledBottom == m_layout.contentHeight; ++s) {
        for (const auto& row : m_layout.sections[s].rows) {
            const auto& items = m_sections[s].items;
            if (std::any_of(items.begin() + std::ptrdiff_t(row.firstItem),
                            items.begin() + std::ptrdiff_t(row.firstItem + row.itemCount),
                            [this](std::uint32_t place) { return !m_slotOfPlace[place]->settled; })) {
                m_settledBottom = row.y;
                break;
            }
        }
    }
    m_requestedRange = {-1, -1};
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_layout.contentHeight)) - viewport()->height()));
    if (anchor) {
        const std::size_t s = anchor->first / 1000003;
        const std::size_t first = anchor->first % 1000003;
        if (s < m_layout.sections.size()) {
            for (const auto& row : m_layout.sections[s].rows) {
                if (row.firstItem == first) {
                    verticalScrollBar()->setValue(int(std::lround(row.y - anchor->second)));
                    break;
                }
            }
        }
    }
    placeTopWidget();
    if (repaintAlways || !(screenRows() == before))
        viewport()->update();
}

void HomeBookGrid::placeTopWidget()
{
    if (!m_topWidget)
        return;
    const QSize hint = m_topWidget->sizeHint();
    const double y = m_layout.scanRow.top() - verticalScrollBar()->value();
    m_topWidget->setGeometry(QRect(int((viewport()->width() - hint.width()) / 2), int(y), hint.width(), hint.height()));
}

void HomeBookGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void HomeBookGrid::scrollContentsBy(int, int)
{
    if (m_relayoutTimer.isActive())
        m_relayoutTimer.start(0);
    placeTopWidget();
    viewport()->update();
}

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
        const QImage image = renderIcon(icon, QSize(int(26 * dpr), int(26 * dpr)), HomeStyle::primaryText(pal));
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
    painter.drawText(QRectF(rect.left(), rect.top() + rowHeight + 4, rect.width(), QFontMetricsF(bodyFont).height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, HomeLists::bookCountText(section.items.size()));
}

void HomeBookGrid::paintItem(QPainter& painter, const QRectF& cell, std::size_t section, std::size_t item, double pressAmount)
{
    const Book& book = this->book(section, item);
    const bool unavailable = book.availability == BookAvailability::unavailable;
    painter.save();
    if (unavailable)
        painter.setOpacity(0.55);
    if (pressAmount > 0) {
        // Pressed: scaled to 0.96 about the cell's centre, with a small shadow.
        const double scale = 1.0 - 0.04 * pressAmount;
        painter.translate(cell.center());
        painter.scale(scale, scale);
        painter.translate(-cell.center());
        QPainterPath frame;
        frame.addRect(cell);
        CoverPainting::paintShadow(painter, frame, cell, 2, QPointF(0, 1), 0.1 * pressAmount);
    }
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
        if (picture == Picture::pending) {
            m_waitingFingerprints.insert(key->fingerprint);
            ++m_pendingThisFrame;
        }
        else
            m_waitingFingerprints.remove(key->fingerprint);
    }
    const double height = coverHeight(section, item);
    const QPointF origin = cell.topLeft() - QPointF(tileMargin, tileMargin);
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

qsizetype HomeBookGrid::layerCost(const QPixmap& pixmap)
{
    return std::max<qsizetype>(1, qsizetype(pixmap.width()) * pixmap.height() * 4 / 1024);
}

HomeBookGrid::TileLayer HomeBookGrid::layer(const QString& key, const QRectF& area,
                                            const std::function<void(QPainter&)>& draw)
{
    if (const TileLayer* kept = m_layers.object(key))
        return *kept;
    // Whole device pixels from the tile's corner: the layers meet as if painted as one picture.
    const double dpr = devicePixelRatioF();
    const int left = int(std::floor(area.left() * dpr));
    const int top = int(std::floor(area.top() * dpr));
    const int right = int(std::ceil(area.right() * dpr));
    const int bottom = int(std::ceil(area.bottom() * dpr));
    QPixmap pixmap(std::max(1, right - left), std::max(1, bottom - top));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.translate(tileMargin - left / dpr, tileMargin - top / dpr);
        draw(p);
    }
    auto* made = new TileLayer{key, pixmap, QPointF(left / dpr, top / dpr)};
    const TileLayer result = *made;
    m_layers.insert(key, made, layerCost(pixmap));
    return result;
}

QString HomeBookGrid::layerPlace(const QRectF& area) const
{
    // Where inside a device pixel the layer starts, and the scale and appearance.
    const double dpr = devicePixelRatioF();
    const auto phase = [dpr](double v) { return QString::number(v * dpr - std::floor(v * dpr), 'f', 3); };
    return phase(area.left()) + u',' + phase(area.top()) + u'@' + QString::number(dpr) + (HomeStyle::isDark(palette()) ? u'd' : u'l');
}

QRectF HomeBookGrid::coverRect(QSizeF cell, double coverHeight)
{
    return QRectF(0, cell.height() - coverHeight, HomeGridLayout::coverWidth, coverHeight);
}

HomeBookGrid::TileLayer HomeBookGrid::textLayer(const Book& book, QSizeF cell, double coverHeight)
{
    const double textBlock = m_metrics.textBlockHeight;
    const QRectF text(0, coverRect(cell, coverHeight).top() - HomeGridLayout::textToCover - textBlock, cell.width(), textBlock);
    const QRectF area(0, tileMargin + text.top() - 2, cell.width() + 2 * tileMargin, text.height() + 4);
    const QString key = QStringLiteral("t|") + book.id.toString() + u'|' + book.displayTitle() + u'|'
        + book.author.value_or(QString()) + u'|' + QString::number(book.pageCount.value_or(0)) + u'|'
        + QString::number(cell.width()) + u'x' + QString::number(textBlock) + u'|' + layerPlace(area);
    return layer(key, area, [&](QPainter& p) {
        const QPalette& pal = palette();
        double y = text.top();
        const QFont headline = HomeStyle::font(HomeStyle::Text::headline, QFont::DemiBold);
        y += CoverPainting::drawText(p, QRectF(text.left(), y, text.width(), text.height()), book.displayTitle(), headline,
                                     HomeStyle::primaryText(pal), 2);
        const QFont sub = HomeStyle::font(HomeStyle::Text::subheadline);
        if (book.author && !book.author->isEmpty())
            y += 3 + CoverPainting::drawText(p, QRectF(text.left(), y + 3, text.width(), 40), *book.author, sub,
                                             HomeStyle::secondaryText(pal), 1);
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

HomeBookGrid::TileLayer HomeBookGrid::shadowLayer(QSizeF cell, double coverHeight)
{
    const QRectF cover = coverRect(cell, coverHeight);
    const double dpr = devicePixelRatioF();
    const int margin = CoverPainting::shadowMargin(CoverPainting::homeShadowRadius);
    const QPointF at = QPointF(tileMargin, tileMargin) + cover.topLeft() - QPointF(margin, margin) + CoverPainting::homeShadowOffset;
    // Placed on the device pixel a picture of the whole tile would have put it on.
    const QPointF offset(std::round(at.x() * dpr) / dpr, std::round(at.y() * dpr) / dpr);
    const QString key = QStringLiteral("s|%1x%2@%3").arg(cover.width()).arg(cover.height()).arg(dpr);
    if (const TileLayer* kept = m_layers.object(key))
        return {key, kept->pixmap, offset};
    const QImage image = CoverPainting::shadowImage(BookPresentation::homeCoverMask(cover), cover,
                                                    CoverPainting::homeShadowRadius, CoverPainting::homeShadowOpacity, dpr);
    auto* made = new TileLayer{key, QPixmap::fromImage(image), {}};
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
    const double screenKiB = viewport()->width() * dpr * viewport()->height() * dpr * 4 / 1024;
    m_layers.setMaxCost(std::clamp(qsizetype(layerScreens * screenKiB), minLayerKiB, maxLayerKiB));

    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double top = verticalScrollBar()->value();
    const QRectF visible = QRectF(event->rect()).translated(0, top);
    painter.translate(0, -top);
    // Below the first cover of unknown size nothing has its place yet.
    const double bottom = std::min(visible.bottom() + 40, m_settledBottom);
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
        for (; row != section.rows.end() && row->y < bottom; ++row) {
            for (std::size_t i = 0; i < row->itemCount; ++i) {
                const std::size_t item = row->firstItem + i;
                const bool pressed = m_pressed && m_pressed->sectionID == m_sections[s].id
                    && m_pressed->bookID == book(s, item).id;
                paintItem(painter, m_layout.itemRect(s, *row, i), s, item, pressed ? m_pressAmount : 0.0);
            }
        }
    }
    m_lastFrameComplete = m_pendingThisFrame == 0
        && m_settledBottom >= std::min(m_layout.contentHeight, top + viewport()->height());
    requestCovers(top, top + viewport()->height());
    painter.translate(0, top);
    paintFocusRing(painter);
    if (!m_probesAfterPaint.empty())
        QMetaObject::invokeMethod(
            this, [this, rest = std::exchange(m_probesAfterPaint, {})] { m_covers.probe(rest); },
            Qt::QueuedConnection);
}

void HomeBookGrid::requestCovers(double top, double bottom)
{
    // The rows on screen, then a screen below (where scrolling mostly goes) and half a screen
    // above, nearest rows first. Only rows above the first cover of unknown size are painted.
    const double height = bottom - top;
    const std::pair<double, double> range{top - height / 2, bottom + height};
    if (range != m_requestedRange) {
        m_requestedRange = range;
        m_onScreenCovers.clear();
        std::vector<std::pair<double, CoverKey>> near;
        for (std::size_t s = 0; s < m_layout.sections.size(); ++s) {
            const auto& section = m_layout.sections[s];
            if (section.bottom < range.first || section.top > range.second)
                continue;
            for (const auto& row : section.rows) {
                if (row.y + row.height < range.first || row.y > range.second)
                    continue;
                const bool onScreen = row.y + row.height >= top && row.y <= bottom;
                // A row below a cover of unknown size lies where that cover's fallback height
                // puts it. Its covers are decoded at once when it lies on screen there: a decoding
                // gives the size too, so the first screen does not wait for its shapes first.
                if (row.y >= m_settledBottom && !onScreen)
                    continue;
                const double distance = row.y > bottom ? row.y - bottom : 2 * (top - row.y - row.height);
                for (std::size_t i = 0; i < row.itemCount; ++i) {
                    const auto& key = slot(s, row.firstItem + i)->key;
                    if (!key)
                        continue;
                    if (onScreen)
                        m_onScreenCovers.push_back(*key);
                    else
                        near.emplace_back(distance, *key);
                }
            }
        }
        std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        m_nearCovers.clear();
        m_nearCovers.reserve(near.size());
        for (auto& [distance, key] : near)
            m_nearCovers.push_back(std::move(key));
    }
    // Asked at every frame: a picture pushed out of the cache's budget is asked for again.
    m_covers.request(this, m_onScreenCovers, m_nearCovers);
}

void HomeBookGrid::hideEvent(QHideEvent* event)
{
    // A grid no one sees waits for no cover.
    m_covers.request(this, {}, {});
    QAbstractScrollArea::hideEvent(event);
}

QRect HomeBookGrid::tileRect(std::size_t section, std::size_t item) const
{
    if (section >= m_layout.sections.size() || m_layout.columns < 1)
        return {};
    const auto& rows = m_layout.sections[section].rows;
    const std::size_t row = item / std::size_t(m_layout.columns);
    if (row >= rows.size())
        return {};
    return m_layout.itemRect(section, rows[row], item % std::size_t(m_layout.columns))
        .translated(0, -verticalScrollBar()->value())
        .toAlignedRect();
}

std::optional<Book> HomeBookGrid::bookAt(QPoint viewportPoint) const
{
    const auto hit = m_layout.itemAt(QPointF(viewportPoint) + QPointF(0, verticalScrollBar()->value()));
    if (!hit)
        return std::nullopt;
    return book(hit->section, hit->item);
}

std::optional<QRect> HomeBookGrid::itemRect(const Uuid& bookID, const QString& sectionID) const
{
    for (std::size_t s = 0; s < m_sections.size(); ++s) {
        if (!sectionID.isEmpty() && m_sections[s].id != sectionID)
            continue;
        for (const auto& row : m_layout.sections[s].rows) {
            for (std::size_t i = 0; i < row.itemCount; ++i) {
                if (book(s, row.firstItem + i).id == bookID)
                    return m_layout.itemRect(s, row, i).translated(0, -verticalScrollBar()->value()).toAlignedRect();
            }
        }
    }
    return std::nullopt;
}

std::optional<HomeBookGrid::Pressed> HomeBookGrid::pressedAt(QPointF viewportPoint) const
{
    const auto hit = m_layout.itemAt(viewportPoint + QPointF(0, verticalScrollBar()->value()));
    if (!hit)
        return std::nullopt;
    return Pressed{m_sections[hit->section].id, book(hit->section, hit->item).id};
}

void HomeBookGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const auto hit = m_layout.itemAt(event->position() + QPointF(0, verticalScrollBar()->value()));
    if (!hit || book(hit->section, hit->item).availability == BookAvailability::unavailable)
        return;
    m_pressed = pressedAt(event->position());
    m_pressInside = true;
    if (HomeStyle::animationsEnabled()) {
        m_pressAnimation.stop();
        m_pressAnimation.setStartValue(m_pressAmount);
        m_pressAnimation.setEndValue(1.0);
        m_pressAnimation.start();
    } else {
        m_pressAmount = 1.0;
    }
    viewport()->update();
}

void HomeBookGrid::mouseMoveEvent(QMouseEvent* event)
{
    const auto hit = pressedAt(event->position());
    viewport()->setCursor(hit ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (m_pressed)
        m_pressInside = hit == m_pressed;
}

void HomeBookGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    const Pressed pressed = *m_pressed;
    const bool inside = m_pressInside && pressedAt(event->position()) == pressed;
    if (HomeStyle::animationsEnabled()) {
        m_pressAnimation.stop();
        m_pressAnimation.setStartValue(m_pressAmount);
        m_pressAnimation.setEndValue(0.0);
        connect(&m_pressAnimation, &QVariantAnimation::finished, this, [this] { m_pressed.reset(); },
                Qt::SingleShotConnection);
        m_pressAnimation.start();
    } else {
        m_pressAmount = 0;
        m_pressed.reset();
    }
    viewport()->update();
    if (!inside)
        return;
    for (const auto& section : m_sections) {
        if (section.id != pressed.sectionID)
            continue;
        for (const std::uint32_t place : section.items)
            if (const Book& book = m_books[place]; book.id == pressed.bookID) {
                // Opening a book replaces the home screen: announced after this event is done.
                QMetaObject::invokeMethod(this, [this, book] { emit bookActivated(book); }, Qt::QueuedConnection);
                return;
            }
    }
}

void HomeBookGrid::leaveEvent(QEvent* event)
{
    viewport()->unsetCursor();
    QAbstractScrollArea::leaveEvent(event);
}

void HomeBookGrid::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu key opens the focused tile's menu.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        if (const auto index = focusIndex()) {
            const auto [s, item] = m_flat[*index];
            emit contextMenuRequested(book(s, item), viewport()->mapToGlobal(tileRect(s, item).center()));
        }
        return;
    }
    // The menu belongs to every book, also one whose PDF is missing.
    if (auto book = bookAt(event->pos()))
        emit contextMenuRequested(*book, event->globalPos());
}

std::optional<std::size_t> HomeBookGrid::focusIndex() const
{
    if (!m_focus)
        return std::nullopt;
    for (std::size_t i = 0; i < m_flat.size(); ++i) {
        const auto [s, item] = m_flat[i];
        if (m_sections[s].id == m_focus->sectionID && book(s, item).id == m_focus->bookID)
            return i;
    }
    return std::nullopt;
}

std::optional<Uuid> HomeBookGrid::focusedBookID() const
{
    const auto index = focusIndex();
    if (!index)
        return std::nullopt;
    return book(m_flat[*index].first, m_flat[*index].second).id;
}

void HomeBookGrid::moveFocus(std::size_t index)
{
    if (index >= m_flat.size())
        return;
    const auto [s, item] = m_flat[index];
    m_focus = Pressed{m_sections[s].id, book(s, item).id};
    m_keyboardFocus = true;
    scrollTileIntoView(index);
    viewport()->update();
}

bool HomeBookGrid::focusedTileShown() const
{
    if (!hasFocus())
        return false;
    const auto index = focusIndex();
    return index && viewport()->rect().intersects(tileRect(m_flat[*index].first, m_flat[*index].second));
}

void HomeBookGrid::scrollTileIntoView(std::size_t index)
{
    const auto [s, item] = m_flat[index];
    const QRect tile = tileRect(s, item).adjusted(0, -8, 0, 8);
    QScrollBar* bar = verticalScrollBar();
    if (tile.top() < 0)
        bar->setValue(bar->value() + tile.top());
    else if (tile.bottom() >= viewport()->height())
        bar->setValue(bar->value() + std::min(tile.top(), tile.bottom() + 1 - viewport()->height()));
}

std::optional<std::size_t> HomeBookGrid::verticalNeighbour(std::size_t index, bool down) const
{
    // The tile in the same column of the row above or below, or the nearest one of a shorter
    // row; rows continue across sections.
    const std::size_t columns = std::size_t(std::max(1, m_layout.columns));
    const auto [s, item] = m_flat[index];
    const std::size_t column = item % columns;
    const std::size_t row = item / columns;
    std::size_t targetSection = s;
    std::size_t targetRow = row;
    if (down) {
        const std::size_t rows = (m_sections[s].items.size() + columns - 1) / columns;
        if (row + 1 < rows) {
            targetRow = row + 1;
        } else {
            do {
                if (++targetSection >= m_sections.size())
                    return std::nullopt;
            } while (m_sections[targetSection].items.empty());
            targetRow = 0;
        }
    } else {
        if (row > 0) {
            targetRow = row - 1;
        } else {
            do {
                if (targetSection == 0)
                    return std::nullopt;
                --targetSection;
            } while (m_sections[targetSection].items.empty());
            targetRow = (m_sections[targetSection].items.size() - 1) / columns;
        }
    }
    const std::size_t count = m_sections[targetSection].items.size();
    const std::size_t target = std::min(targetRow * columns + column, count - 1);
    return m_sectionStarts[targetSection] + target;
}

void HomeBookGrid::keyPressEvent(QKeyEvent* event)
{
    if (m_flat.empty())
        return QAbstractScrollArea::keyPressEvent(event);
    const auto current = focusIndex();
    const std::size_t index = current.value_or(0);
    switch (event->key()) {
    case Qt::Key_Right:
        moveFocus(current ? std::min(index + 1, m_flat.size() - 1) : 0);
        return;
    case Qt::Key_Left:
        moveFocus(current && index > 0 ? index - 1 : 0);
        return;
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (!current)
            moveFocus(0);
        else if (const auto next = verticalNeighbour(index, event->key() == Qt::Key_Down))
            moveFocus(*next);
        return;
    // The grid's very top and end: the first section's header shows above the first tile,
    // the bottom margin below the last.
    case Qt::Key_Home:
        moveFocus(0);
        verticalScrollBar()->setValue(verticalScrollBar()->minimum());
        return;
    case Qt::Key_End:
        moveFocus(m_flat.size() - 1);
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (current) {
            const Book& book = this->book(m_flat[index].first, m_flat[index].second);
            if (book.availability != BookAvailability::unavailable)
                // Opening a book replaces the home screen: announced after this event is done.
                QMetaObject::invokeMethod(this, [this, book] { emit bookActivated(book); }, Qt::QueuedConnection);
        }
        return;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void HomeBookGrid::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    m_keyboardFocus = event->reason() != Qt::MouseFocusReason && event->reason() != Qt::PopupFocusReason;
    const auto remembered = focusIndex();
    const bool rememberedShown =
        remembered && viewport()->rect().intersects(tileRect(m_flat[*remembered].first, m_flat[*remembered].second));
    if (!rememberedShown && !m_flat.empty()) {
        // The first tile in view takes the focus; one scrolled out of view meanwhile gives it up.
        std::size_t first = 0;
        while (first + 1 < m_flat.size() && tileRect(m_flat[first].first, m_flat[first].second).bottom() < 0)
            ++first;
        m_focus = Pressed{m_sections[m_flat[first].first].id, book(m_flat[first].first, m_flat[first].second).id};
    }
    viewport()->update();
}

void HomeBookGrid::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void HomeBookGrid::paintFocusRing(QPainter& painter)
{
    if (!hasFocus() || !m_keyboardFocus)
        return;
    const auto index = focusIndex();
    if (!index)
        return;
    const QRectF tile = QRectF(tileRect(m_flat[*index].first, m_flat[*index].second)).adjusted(-8, -8, 8, 8);
    QPainterPath ring;
    ring.addRoundedRect(tile, 10, 10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(HomeStyle::accent(palette()), 2.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ring);
    painter.restore();
}

bool HomeBookGrid::viewportEvent(QEvent* event)
{
    return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace qf
