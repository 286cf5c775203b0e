/*
 * Turns page sizes in points into pixel rectangles within one document area, and answers which
 * page lies at a point or inside a visible rectangle. The layout keeps one slot per page of the
 * document, so a slot's position is the page index; pages that the display mode does not show have
 * an empty slot, which the queries skip. Sizes are rounded and centring offsets floored before the
 * rectangles are stored.
 */
#include "PageLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qf {

// Points in the margins between pages belong to no page; nearestPageAt() handles those.
std::optional<int> PageLayout::pageAt(QPointF point) const
{
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i] && pages[i]->contains(point))
            return int(i);
    return std::nullopt;
}

std::optional<int> PageLayout::nearestPageAt(QPointF point) const
{
    if (const auto hit = pageAt(point))
        return hit;
    std::optional<int> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!pages[i])
            continue;
        const QRectF& r = *pages[i];
        // Each axis gives zero when the point lies within the page's extent, otherwise the gap to
        // the nearer edge. For a page from x 0 to 100, a point at x 130 gives max(-130, 0, 30) =
        // 30.
        const double dx = std::max({r.left() - point.x(), 0.0, point.x() - r.right()});
        const double dy = std::max({r.top() - point.y(), 0.0, point.y() - r.bottom()});
        const double distance = std::hypot(dx, dy);
        // Being strict, the comparison leaves a tie with the lower page index. With no page laid
        // out the result stays empty.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = int(i);
        }
    }
    return best;
}

std::optional<int> PageLayout::mostVisiblePage(const QRectF& visible) const
{
    std::optional<int> best;
    double bestArea = 0;
    for (int i : pagesIn(visible)) {
        const QRectF shown = pages[std::size_t(i)]->intersected(visible);
        const double area = shown.width() * shown.height();
        // Starting from zero, a page must show some area to be chosen, and of two equal areas the
        // earlier page is kept.
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    return best;
}

std::vector<int> PageLayout::pagesIn(const QRectF& visible) const
{
    std::vector<int> result;
    // Laid-out pages run top to bottom: skip those above the rect by binary search (absent
    // pages stop the search early, which only costs a longer walk).
    const auto first = std::partition_point(pages.begin(), pages.end(), [&](const std::optional<QRectF>& r) {
        return r && r->bottom() < visible.top();
    });
    for (auto it = first; it != pages.end(); ++it) {
        if (!*it)
            continue;
        if ((*it)->top() > visible.bottom())
            break;
        // Rectangles that merely share an edge do not intersect, so a page ending exactly at the
        // top of the visible part is not listed.
        if ((*it)->intersects(visible))
            result.push_back(int(it - pages.begin()));
    }
    return result;
}

// Page 0 stands alone as the cover, then odd indices open a spread. With 10 pages, 3 and 4 both
// give {3, 4}, while 9 gives {9, 9}: an equal pair means a single page. The index must be below
// the count, as layoutPages() ensures by clamping.
std::pair<int, int> spreadOf(int pageIndex, int pageCount)
{
    if (pageIndex <= 0 || pageCount <= 1)
        return {0, 0};
    const int first = pageIndex % 2 == 1 ? pageIndex : pageIndex - 1;
    return {first, std::min(first + 1, pageCount - 1)};
}

double horizontalOffsetShowing(const QRectF& page, double viewportWidth, double centreFraction)
{
    // A page that fits is centred whatever the fraction, and the offset may then lie left of the
    // page.
    if (page.width() <= viewportWidth)
        return std::floor(page.center().x() - viewportWidth / 2);
    const double centre = page.left() + std::clamp(centreFraction, 0.0, 1.0) * page.width();
    // Clamping keeps the viewport within the page. For a page from 0 to 1000 and a viewport of
    // 400, a fraction of 0.5 gives 300, while 0.9 would give 700 and is held at 600.
    return std::floor(std::clamp(centre - viewportWidth / 2, page.left(), page.right() - viewportWidth));
}

PageLayout layoutPages(const std::vector<QSizeF>& pageSizes, ReaderDisplayMode mode, double pixelsPerPoint,
                       QSizeF viewport, int shownPage)
{
    PageLayout layout;
    const int count = int(pageSizes.size());
    layout.pages.assign(pageSizes.size(), std::nullopt);
    // Written as a negation so that a NaN scale is rejected too. The caller still gets one empty
    // slot per page.
    if (count == 0 || !(pixelsPerPoint > 0))
        return layout;
    const double m = PageLayout::pageBreakMargin;
    // Whole pixels are settled per page before anything is added up: 612 by 792 points at a scale
    // of 1.3 become 796 by 1030.
    const auto scaled = [&](int i) {
        const QSizeF s = pageSizes[std::size_t(i)];
        return QSizeF(std::round(s.width() * pixelsPerPoint), std::round(s.height() * pixelsPerPoint));
    };

    if (mode == ReaderDisplayMode::continuousScroll) {
        double widest = 0;
        for (int i = 0; i < count; ++i)
            widest = std::max(widest, scaled(i).width());
        const double width = std::max(widest, viewport.width());
        double y = 0;
        for (int i = 0; i < count; ++i) {
            const QSizeF s = scaled(i);
            // The margin is added before and after each page, so neighbours are two margins apart.
            // Heights of 1000 and 800 put the second page at 1000 + 3m and end the document at
            // 1800 + 4m.
            y += m;
            layout.pages[std::size_t(i)] = QRectF(std::floor((width - s.width()) / 2), y, s.width(), s.height());
            y += s.height() + m;
        }
        layout.documentSize = QSizeF(width, y);
        return layout;
    }

    const int shown = std::clamp(shownPage, 0, count - 1);
    if (mode == ReaderDisplayMode::singlePage) {
        const QSizeF s = scaled(shown);
        const double width = std::max(s.width(), viewport.width());
        // The area is at least as tall as the viewport, which centres a small page; a tall one
        // keeps a margin above and below.
        const double height = std::max(s.height() + 2 * m, viewport.height());
        layout.pages[std::size_t(shown)] =
            QRectF(std::floor((width - s.width()) / 2), std::floor((height - s.height()) / 2), s.width(), s.height());
        layout.documentSize = QSizeF(width, height);
        return layout;
    }

    // Two pages as a book: the left slot ends at the centre line, the right slot starts there.
    const auto [first, last] = spreadOf(shown, count);
    const bool cover = first == 0;
    const std::optional<int> left = cover ? std::nullopt : std::optional<int>(first);
    // A last page without a partner has first equal to last; it takes the left slot and leaves the
    // right one empty.
    const std::optional<int> right = cover ? std::optional<int>(0) : (last != first ? std::optional<int>(last) : std::nullopt);
    // An empty side borrows the width of the other, so a cover or a lone last page stays in its
    // own half instead of moving to the middle.
    const double leftWidth = left ? scaled(*left).width() : (right ? scaled(*right).width() : 0);
    const double rightWidth = right ? scaled(*right).width() : leftWidth;
    const double spreadWidth = leftWidth + rightWidth + 4 * m;
    double spreadHeight = 0;
    for (const auto& p : {left, right})
        if (p)
            spreadHeight = std::max(spreadHeight, scaled(*p).height());
    const double width = std::max(spreadWidth, viewport.width());
    const double height = std::max(spreadHeight + 2 * m, viewport.height());
    // From the spread's left edge come one margin, the left page and one more margin. A cover 600
    // wide in a spread that fills the width puts the centre at 600 + 2m and the page at 600 + 3m.
    const double centre = std::floor((width - spreadWidth) / 2) + leftWidth + 2 * m;
    // Each page is centred on its own height, so pages of unequal height share a middle line, not
    // a top edge.
    const auto top = [&](double h) { return std::floor((height - h) / 2); };
    if (left) {
        const QSizeF s = scaled(*left);
        layout.pages[std::size_t(*left)] = QRectF(centre - m - s.width(), top(s.height()), s.width(), s.height());
    }
    if (right) {
        const QSizeF s = scaled(*right);
        layout.pages[std::size_t(*right)] = QRectF(centre + m, top(s.height()), s.width(), s.height());
    }
    layout.documentSize = QSizeF(width, height);
    return layout;
}

}  // namespace qf
