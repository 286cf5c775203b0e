#pragma once

#include "model/ReadingState.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace qf {

// Where the canvas places its pages, in logical pixels of the scrolled document:
// - continuous scroll: every page in one column, top to bottom;
// - single page: only the shown page;
// - two pages: only the shown spread, displayed as a book: the first page alone on the
//   right as the cover, then pairs (1, 2), (3, 4) … side by side.
// Every page has a page-break margin of 2 points in view units (logical pixels, whatever
// the zoom) above and below it, and left and right of it in two-page mode. Pages narrower
// than the viewport are centred horizontally; in the paged modes a spread shorter than the
// viewport is centred vertically.
struct PageLayout {
    static constexpr double pageBreakMargin = 2;

    std::vector<std::optional<QRectF>> pages;  // per page; absent when not laid out
    QSizeF documentSize;

    // The laid-out page holding the point, if any.
    std::optional<int> pageAt(QPointF point) const;
    // That page, else the laid-out page nearest to the point (by distance to its rect).
    std::optional<int> nearestPageAt(QPointF point) const;
    // The laid-out page with the largest visible area in the rect (the first of equals).
    std::optional<int> mostVisiblePage(const QRectF& visible) const;
    // Pages whose rects meet the rect, in page order.
    std::vector<int> pagesIn(const QRectF& visible) const;
};

// The spread a page belongs to in two-page mode: (first, last) page indexes.
std::pair<int, int> spreadOf(int pageIndex, int pageCount);

// The horizontal scroll offset (the document x at the viewport's left edge) that shows a page
// laid out at `page`: a page that fits the viewport is centred in it; on a wider page the
// viewport's centre goes to `centreFraction` of the page's width (0 its left edge, 1 its
// right), but the viewport stays within the page's edges, so no part of it shows beside the
// page while the page has more to show. A spread wider than the viewport thus never leaves the
// current page out of view.
double horizontalOffsetShowing(const QRectF& page, double viewportWidth, double centreFraction);

// pageSizes in points; pixelsPerPoint = logical pixels per point (the zoom).
// shownPage: the page shown in the paged modes (ignored in continuous scroll).
PageLayout layoutPages(const std::vector<QSizeF>& pageSizes, ReaderDisplayMode mode, double pixelsPerPoint,
                       QSizeF viewport, int shownPage);

}  // namespace qf
