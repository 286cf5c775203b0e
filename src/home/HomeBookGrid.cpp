// The home grid's content and its covers: the books and sections it shows, one cover slot per
// book kept across rebuilds, the shapes that settle the slots' heights, and the covers it asks
// the cache for.

#include "HomeBookGrid.h"

#include "BookPresentation.h"
#include "CoverImageCache.h"
#include "HomeAccessibility.h"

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
        // A tile painted without its picture is painted again, and so is one on screen whose
        // picture was read again (its file written anew); a cover decoded ahead of scrolling is not.
        if (key.libraryRoot != m_root)
            return;
        if (m_waitingFingerprints.contains(key.fingerprint))
            return viewport()->update();
        const auto slot = m_slotOfFingerprint.find(key.fingerprint);
        if (slot != m_slotOfFingerprint.end()
            && anyTileOnScreen([this, shown = &slot->second](std::uint32_t place) { return m_slotOfPlace[place] == shown; }))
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

}  // namespace qf
