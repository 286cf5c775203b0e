// The reading canvas's layout and scrolling: the scale, where the view stands across and down,
// the current page, going to a page, and where pages stand in the viewport.

#include "ContextPDFView.h"
#include "ContextPDFViewShared.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTransform>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace qf {

using readingcanvas::scrollStep;

namespace {

constexpr double minimumScale = 0.05;
constexpr double maximumScale = 40;

}  // namespace

// --- Layout and scale --------------------------------------------------------------------

void ContextPDFView::setDisplayMode(ReaderDisplayMode mode)
{
    if (mode == m_mode)
        return;
    const std::optional<int> page = currentPage();
    m_mode = mode;
    if (page)
        m_pagedPage = *page;
    // Across, straight to where goToPage puts the view.
    relayout(false, page ? std::optional(AcrossPosition{*page, 0}) : std::nullopt);
    if (page)
        goToPage(*page);
    viewChanged();
}

QSize ContextPDFView::viewportSize() const
{
    return viewport()->size();
}

bool ContextPDFView::isInWindow() const
{
    return window() != this || isVisible();
}

double ContextPDFView::backingScale() const
{
    if (const QWindow* handle = window()->windowHandle())
        return handle->devicePixelRatio();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->devicePixelRatio();
    return 1;
}

void ContextPDFView::setScaleFactor(double scale)
{
    if (!std::isfinite(scale))
        return;
    scale = std::clamp(scale, minimumScale, maximumScale);
    if (scale == m_scale)
        return;
    m_scale = scale;
    relayout(true);
    viewChanged();
}

void ContextPDFView::setAutoScales(bool autoScales)
{
    m_autoScales = autoScales;
    if (autoScales)
        relayout(true);
}

void ContextPDFView::layoutNow()
{
    relayout(true);
}

double ContextPDFView::pixelScale() const
{
    return m_scale > 0 ? m_scale : backingScale();
}

std::optional<ContextPDFView::AcrossPosition> ContextPDFView::acrossPosition() const
{
    const std::optional<int> page = currentPage();
    if (!page)
        return std::nullopt;
    const auto& rect = m_layout.pages[std::size_t(*page)];
    if (!rect || !(rect->width() > 0))
        return std::nullopt;
    const double left = scrollOffset().x();
    const double width = viewport()->width();
    // A page wider than the view keeps the edge that shows: lines read from their start stay so
    // when the view narrows (as when the sidebar's contents arrive after a book has reopened).
    if (rect->width() > width) {
        if (left <= rect->left())
            return AcrossPosition{*page, 0};
        if (left + width >= rect->right())
            return AcrossPosition{*page, 1};
    }
    return AcrossPosition{*page, (left + width / 2 - rect->left()) / rect->width()};
}

void ContextPDFView::showAcross(int pageIndex, double centreFraction)
{
    if (const std::optional<int> offset = offsetShowing(pageIndex, centreFraction))
        horizontalScrollBar()->setValue(*offset);
}

std::optional<int> ContextPDFView::offsetShowing(int pageIndex, double centreFraction) const
{
    if (pageIndex < 0 || pageIndex >= int(m_layout.pages.size()))
        return std::nullopt;
    if (const auto& rect = m_layout.pages[std::size_t(pageIndex)])
        return int(std::lround(horizontalOffsetShowing(*rect, viewport()->width(), centreFraction)));
    return std::nullopt;
}

void ContextPDFView::relayout(bool keepPosition, std::optional<AcrossPosition> across)
{
    const std::optional<CanvasTopPosition> before = keepPosition ? topPosition() : std::nullopt;
    if (keepPosition)
        across = acrossPosition();
    if (m_autoScales && m_document && !m_pageSizes.empty()) {
        double widest = 0;
        for (const QSizeF& s : m_pageSizes)
            widest = std::max(widest, s.width());
        const double spread = m_mode == ReaderDisplayMode::twoPages ? 2 * widest + 8 : widest + 4;
        if (spread > 0 && viewport()->width() > 0)
            m_scale = std::clamp(viewport()->width() / spread * backingScale(), minimumScale, maximumScale);
    }
    const double pointsToPixels = pixelScale() / backingScale();
    m_layout = layoutPages(m_pageSizes, m_mode, pointsToPixels, QSizeF(viewport()->size()), m_pagedPage);
    // The page in view stays in view across a new zoom or viewport size, in every layout. The
    // view moves across once, straight to the current page: a move on the way shows as a jump.
    updateScrollBars(across ? offsetShowing(across->pageIndex, across->centreFraction) : std::nullopt);
    if (before) {
        const std::optional<double> acrossTop = scrollDownToPageFraction(before->pageIndex, before->fraction.value_or(1));
        if (!across && acrossTop)
            showAcross(before->pageIndex, *acrossTop);
    }
    viewport()->update();
    scheduleRenders();
}

void ContextPDFView::updateScrollBars(std::optional<int> acrossOffset)
{
    const QSize view = viewport()->size();
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    v->setRange(0, std::max(0, int(std::ceil(m_layout.documentSize.height())) - view.height()));
    v->setPageStep(std::max(1, view.height()));
    v->setSingleStep(scrollStep);
    const int acrossRange = std::max(0, int(std::ceil(m_layout.documentSize.width())) - view.width());
    if (acrossOffset && std::clamp(*acrossOffset, 0, acrossRange) <= h->maximum()) {
        // The offset first, then the range that holds it: neither move clamps the other.
        h->setValue(std::clamp(*acrossOffset, 0, acrossRange));
        h->setRange(0, acrossRange);
    } else {
        h->setRange(0, acrossRange);
        if (acrossOffset)
            h->setValue(*acrossOffset);
    }
    h->setPageStep(std::max(1, view.width()));
    h->setSingleStep(scrollStep);
}

QPointF ContextPDFView::scrollOffset() const
{
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void ContextPDFView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout(true);
    viewChanged();
}

void ContextPDFView::scrollContentsBy(int, int)
{
    viewport()->update();
    closeNotePreview();
    scheduleRenders();
    viewChanged();
}

void ContextPDFView::viewChanged()
{
    if (const std::optional<int> page = currentPage(); page != m_lastReportedPage) {
        m_lastReportedPage = page;
        emit shownPageChanged(page.value_or(-1));
    }
    if (m_viewChanged)
        m_viewChanged();
}

// --- Position ----------------------------------------------------------------------------

std::optional<int> ContextPDFView::currentPage() const
{
    if (!m_document || m_layout.pages.empty())
        return std::nullopt;
    const QPointF offset = scrollOffset();
    const QPointF probe(offset.x() + viewport()->width() / 2.0, offset.y() + 1);
    if (const auto hit = m_layout.pageAt(probe))
        return hit;
    const QRectF visible(offset, QSizeF(viewport()->size()));
    if (const auto most = m_layout.mostVisiblePage(visible))
        return most;
    if (m_mode != ReaderDisplayMode::continuousScroll)
        return std::clamp(m_pagedPage, 0, pageCount() - 1);
    return m_layout.nearestPageAt(probe);
}

std::optional<CanvasTopPosition> ContextPDFView::topPosition() const
{
    if (!m_document || m_layout.pages.empty())
        return std::nullopt;
    const QPoint probe(viewport()->width() / 2, 1);
    const auto hit = pagePointAt(probe, true);
    if (!hit)
        return std::nullopt;
    // Measured down the page as shown: on a page turned by 90 or 270 degrees page-space y
    // runs across the screen. Unturned pages give the same fraction as page-space y does.
    const PageGeometry geometry = m_document->geometry(hit->first);
    const QSizeF shown = geometry.displaySize(PageBox::crop);
    CanvasTopPosition position{hit->first, std::nullopt};
    if (shown.height() > 0)
        position.fraction = 1 - geometry.toDisplay(hit->second, PageBox::crop).y() / shown.height();
    return position;
}

void ContextPDFView::setPagedPage(int pageIndex)
{
    if (m_mode == ReaderDisplayMode::twoPages)
        pageIndex = spreadOf(pageIndex, pageCount()).first;
    if (pageIndex == m_pagedPage && m_layout.pages.size() == std::size_t(pageCount()) && m_layout.pages[std::size_t(pageIndex)])
        return;
    m_pagedPage = pageIndex;
    closeNotePreview();
    relayout(false);
}

void ContextPDFView::goToPage(int pageIndex)
{
    if (!m_document || pageIndex < 0 || pageIndex >= pageCount())
        return;
    if (m_mode != ReaderDisplayMode::continuousScroll) {
        setPagedPage(pageIndex);
        verticalScrollBar()->setValue(0);
        // A spread wider than the viewport shows the page asked for, not the spread's left end.
        showAcross(pageIndex, 0);
        viewport()->update();
        viewChanged();
        return;
    }
    const auto& rect = m_layout.pages[std::size_t(pageIndex)];
    if (!rect)
        return;
    // Across too: in a column of mixed widths a narrow page may lie outside the view.
    showAcross(pageIndex, 0);
    verticalScrollBar()->setValue(int(std::floor(rect->top())));
}

std::optional<QPointF> ContextPDFView::pageTopLeft(int pageIndex) const
{
    if (!m_document || pageIndex < 0 || pageIndex >= pageCount())
        return std::nullopt;
    return m_document->geometry(pageIndex).toPage(QPointF(0, 0), PageBox::crop);
}

void ContextPDFView::goToDestination(int pageIndex, QPointF pagePoint)
{
    if (!m_document || pageIndex < 0 || pageIndex >= pageCount())
        return;
    if (m_mode != ReaderDisplayMode::continuousScroll)
        setPagedPage(pageIndex);
    const auto& rect = m_layout.pages[std::size_t(pageIndex)];
    if (!rect)
        return;
    const QPointF inViewport = viewportPointFor(pageIndex, pagePoint);
    const QPointF documentPoint = inViewport + scrollOffset();
    verticalScrollBar()->setValue(int(std::lround(documentPoint.y())));
    // Across, the point in the middle of a page wider than the viewport; a page that fits is
    // centred, wherever its spread puts it.
    showAcross(pageIndex, (documentPoint.x() - rect->left()) / rect->width());
    viewport()->update();
    viewChanged();
}

void ContextPDFView::goToPageFraction(int pageIndex, double fractionFromBottom)
{
    if (const std::optional<double> across = scrollDownToPageFraction(pageIndex, fractionFromBottom))
        showAcross(pageIndex, *across);
}

std::optional<double> ContextPDFView::scrollDownToPageFraction(int pageIndex, double fractionFromBottom)
{
    if (!m_document || pageIndex < 0 || pageIndex >= pageCount() || !std::isfinite(fractionFromBottom))
        return std::nullopt;
    // The view stands across another spread, or none: the page shows from its left edge, as
    // goToPage shows it.
    const bool laidOut = std::size_t(pageIndex) < m_layout.pages.size() && m_layout.pages[std::size_t(pageIndex)];
    if (m_mode != ReaderDisplayMode::continuousScroll) {
        setPagedPage(pageIndex);
    }
    const auto& rect = m_layout.pages[std::size_t(pageIndex)];
    if (!rect)
        return std::nullopt;
    const PageGeometry geometry = m_document->geometry(pageIndex);
    const QSizeF shown = geometry.displaySize(PageBox::crop);
    // A little past either edge stays: the probe may stand in the page break.
    const double fromTop = (1 - std::clamp(fractionFromBottom, -0.5, 1.5)) * shown.height();
    const QPointF pagePoint = geometry.toPage(QPointF(shown.width() / 2, fromTop), PageBox::crop);
    const QPointF documentPoint = viewportPointFor(pageIndex, pagePoint) + scrollOffset();
    // topPosition() probes one pixel below the top.
    verticalScrollBar()->setValue(int(std::lround(documentPoint.y() - 1)));
    if (!laidOut)
        return 0.0;
    // Across, the page stays in view: where the view stood on it, within its edges.
    const double centre = scrollOffset().x() + viewport()->width() / 2.0;
    return rect->width() > 0 ? (centre - rect->left()) / rect->width() : 0.5;
}

int ContextPDFView::stepTarget(int direction) const
{
    const int count = pageCount();
    const int current = currentPage().value_or(0);
    if (m_mode == ReaderDisplayMode::twoPages) {
        const auto [first, last] = spreadOf(m_pagedPage, count);
        return direction > 0 ? last + 1 : spreadOf(std::max(0, first - 1), count).first;
    }
    return current + direction;
}

void ContextPDFView::goToNextPage()
{
    const int target = stepTarget(1);
    if (target < pageCount())
        goToPage(target);
}

void ContextPDFView::goToPreviousPage()
{
    const int current = m_mode == ReaderDisplayMode::twoPages ? m_pagedPage : currentPage().value_or(0);
    if (current <= 0)
        return;
    goToPage(std::max(0, stepTarget(-1)));
}

// --- Geometry ----------------------------------------------------------------------------

QTransform ContextPDFView::pageToViewport(int pageIndex) const
{
    const auto& rect = m_layout.pages[std::size_t(pageIndex)];
    if (!rect || !m_document)
        return {};
    const QSizeF shown = m_pageSizes[std::size_t(pageIndex)];
    const double k = shown.width() > 0 ? rect->width() / shown.width() : 1;
    const double ratio = m_document->shownRatio(pageIndex);
    const QPointF origin = rect->topLeft() - scrollOffset();
    return m_document->geometry(pageIndex).pageToDisplay(PageBox::crop) * QTransform::fromScale(k * ratio, k * ratio)
        * QTransform::fromTranslate(origin.x(), origin.y());
}

std::optional<QRectF> ContextPDFView::pageRectInViewport(int pageIndex) const
{
    if (pageIndex < 0 || pageIndex >= int(m_layout.pages.size()) || !m_layout.pages[std::size_t(pageIndex)])
        return std::nullopt;
    return m_layout.pages[std::size_t(pageIndex)]->translated(-scrollOffset());
}

QPointF ContextPDFView::viewportPointFor(int pageIndex, QPointF pagePoint) const
{
    if (pageIndex < 0 || pageIndex >= int(m_layout.pages.size()))
        return {};
    return pageToViewport(pageIndex).map(pagePoint);
}

std::optional<std::pair<int, QPointF>> ContextPDFView::pagePointAt(QPoint viewportPos, bool nearest) const
{
    if (!m_document)
        return std::nullopt;
    const QPointF documentPoint = QPointF(viewportPos) + scrollOffset();
    const auto page = nearest ? m_layout.nearestPageAt(documentPoint) : m_layout.pageAt(documentPoint);
    if (!page)
        return std::nullopt;
    bool invertible = false;
    const QTransform inverse = pageToViewport(*page).inverted(&invertible);
    if (!invertible)
        return std::nullopt;
    return std::pair{*page, inverse.map(QPointF(viewportPos))};
}

}  // namespace qf
