// The home grid's layout and scrolling: where sections, rows and tiles lie, laid out again when
// shapes arrive without moving the rows on screen, and the widget shown above the first section.

#include "HomeBookGrid.h"

#include "HomeStyle.h"

#include <QFontMetricsF>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace qf {

// The 26 minimum, the 4 gap and the fonts must agree with paintHeader, and the text block with
// textLayer, since both draw into space sized here. A title font 30 high over a body font 16 high
// gives a header of 30 + 4 + 16 = 50.
HomeGridLayout::Metrics HomeBookGrid::metrics() const
{
    HomeGridLayout::Metrics m;
    const QFontMetricsF large(HomeStyle::font(HomeStyle::Text::largeTitle, QFont::Bold));
    const QFontMetricsF body(HomeStyle::font(HomeStyle::Text::body));
    m.headerHeight = std::max(26.0, large.height()) + 4 + body.height();
    const QFontMetricsF headline(HomeStyle::font(HomeStyle::Text::headline, QFont::DemiBold));
    const QFontMetricsF sub(HomeStyle::font(HomeStyle::Text::subheadline));
    m.textBlockHeight = std::max(HomeGridLayout::minTextBlockHeight, 2 * headline.lineSpacing() + 3 + sub.lineSpacing() + 3 + sub.lineSpacing());
    // isVisibleTo asks whether the widget would show once the grid does, so its row is reserved
    // even while the grid itself is hidden.
    m.scanRowHeight = (m_topWidget && m_topWidget->isVisibleTo(this)) ? m_topWidget->sizeHint().height() : 0;
    return m;
}

void HomeBookGrid::scheduleRelayout(bool soon)
{
    // Off screen only the scroll range waits for it; scrolling there lays out first.
    constexpr int quietMs = 1000;
    // A soon request cuts a quiet wait short. A quiet one leaves a running timer alone, so a
    // stream of them cannot keep pushing the layout back.
    if (soon)
        m_relayoutTimer.start(0);
    else if (!m_relayoutTimer.isActive())
        m_relayoutTimer.start(quietMs);
}

// layOut compares two of these snapshots to decide on a repaint. Positions are relative to the
// viewport's top, so content and scroll value moving by the same amount compare as equal.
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
        // No real row has this first item with a count of 0, so a header entry cannot equal a row
        // entry.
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
    // Asked before the layout moves the tile: a focused tile that was already scrolled away must
    // not pull the view back to it.
    const bool followFocus = focusedTileShown();
    layOut(repaintAlways);
    if (const auto index = focusIndex(); index && followFocus)
        scrollTileIntoView(*index);
}

void HomeBookGrid::layOut(bool repaintAlways)
{
    // Stopped before the scroll bar is touched: a changed value calls scrollContentsBy, which
    // would restart a running timer and lay out once more.
    m_relayoutTimer.stop();
    const ScreenRows before = repaintAlways ? ScreenRows{} : screenRows();
    // Keep the first visible row where it is when rows above change height.
    const int oldValue = verticalScrollBar()->value();
    std::optional<std::pair<std::size_t, double>> anchor;
    for (std::size_t s = 0; s < m_layout.sections.size() && !anchor; ++s) {
        for (const auto& row : m_layout.sections[s].rows) {
            if (row.y + row.height > oldValue) {
                // Section and first item are packed into one number, which unpacks correctly while
                // first items stay below 1000003. The distance may be negative: a row at 480 with
                // the view scrolled to 500 gives -20, and if that row moves to 620 the value
                // becomes 640.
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
    // A settled bottom still equal to the content height means no unsettled row has been found
    // yet, so the search ends at the first one.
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
    // The range is set before the value, because the scroll bar clamps a value to its range.
    // Content 1200.4 high in a viewport of 800 scrolls to 401; content that fits gives 0.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_layout.contentHeight)) - viewport()->height()));
    if (anchor) {
        const std::size_t s = anchor->first / 1000003;
        const std::size_t first = anchor->first % 1000003;
        if (s < m_layout.sections.size()) {
            for (const auto& row : m_layout.sections[s].rows) {
                // With another column count there may be no row starting at this item, and the
                // scroll value then stays as it is.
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
    // A waiting layout is brought forward, since scrolling may reach rows whose places are out of
    // date.
    if (m_relayoutTimer.isActive())
        m_relayoutTimer.start(0);
    placeTopWidget();
    viewport()->update();
}

QRect HomeBookGrid::tileRect(std::size_t section, std::size_t item) const
{
    if (section >= m_layout.sections.size() || m_layout.columns < 1)
        return {};
    const auto& rows = m_layout.sections[section].rows;
    // Rows are filled from the left, so with 3 columns item 7 is in row 2, column 1.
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
    // A book can be in several sections. An empty section id accepts the first place it is found
    // in; otherwise only that section is searched. The layout must have been made for the current
    // sections, as both lists share the index.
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

}  // namespace qf
