#include "ContextPDFView.h"
#include "iconviews/IconRendering.h"

#include "FailedPageNotice.h"
#include "HighlightTool.h"
#include "ReaderAnnotationStyle.h"
#include "ReaderColors.h"

#include "model/Date.h"
#include "model/EnumText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <qdrawutil.h>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QFrame>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QScreen>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

constexpr double minimumScale = 0.05;
constexpr double maximumScale = 40;
constexpr int scrollStep = 40;
// How long the other visible pages wait for the first one before they are asked for anyway.
constexpr int firstPageWaitMs = 500;

QString trimmed(const QString& text)
{
    return text.trimmed();
}

// A square of shadow, blurred, for nine-slice drawing around a page.
QPixmap shadowTile(double radius, const QColor& color, double opacity, int core)
{
    const QString key = QStringLiteral("qf-shadow-%1-%2-%3-%4").arg(radius).arg(color.rgba()).arg(opacity).arg(core);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    const int pad = int(std::ceil(radius * 2));
    const int side = core + 2 * pad;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Alpha as floats, blurred by three box passes each way (close to a Gaussian).
    std::vector<float> alpha(std::size_t(side * side), 0.f);
    for (int y = pad; y < pad + core; ++y)
        for (int x = pad; x < pad + core; ++x)
            alpha[std::size_t(y * side + x)] = 1.f;
    const int box = std::max(1, int(std::lround(radius / 1.5)));
    std::vector<float> line(static_cast<std::size_t>(side), 0.f);
    for (int pass = 0; pass < 3; ++pass) {
        for (int horizontal = 0; horizontal < 2; ++horizontal) {
            for (int a = 0; a < side; ++a) {
                for (int b = 0; b < side; ++b) {
                    float sum = 0;
                    for (int k = std::max(0, b - box); k <= std::min(side - 1, b + box); ++k)
                        sum += horizontal ? alpha[std::size_t(a * side + k)] : alpha[std::size_t(k * side + a)];
                    line[std::size_t(b)] = sum / float(2 * box + 1);
                }
                for (int b = 0; b < side; ++b) {
                    if (horizontal)
                        alpha[std::size_t(a * side + b)] = line[std::size_t(b)];
                    else
                        alpha[std::size_t(b * side + a)] = line[std::size_t(b)];
                }
            }
        }
    }
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const int a = std::clamp(int(std::lround(alpha[std::size_t(y * side + x)] * opacity * 255)), 0, 255);
            row[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), a));
        }
    }
    cached = QPixmap::fromImage(image);
    QPixmapCache::insert(key, cached);
    return cached;
}

}  // namespace

ContextPDFView::ContextPDFView(const Uuid& bookID, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_bookID(bookID)
{
    setObjectName(QStringLiteral("ContextPDFView"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    m_desk = palette().color(QPalette::Window).darker(106);
    m_renderTimer.setSingleShot(true);
    m_renderTimer.setInterval(0);
    connect(&m_renderTimer, &QTimer::timeout, this, &ContextPDFView::requestRenders);
    m_firstPageWait.setSingleShot(true);
    m_firstPageWait.setInterval(firstPageWaitMs);
    connect(&m_firstPageWait, &QTimer::timeout, this, &ContextPDFView::firstPageShown);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] {
        if (m_activityChanged)
            m_activityChanged();
    });
}

ContextPDFView::~ContextPDFView()
{
    if (m_document)
        m_document->cancelRenders(this);
}

// --- Records -----------------------------------------------------------------------------

void ContextPDFView::setBookmarkedPages(const QSet<int>& pages)
{
    m_bookmarkedPages = pages;
}

void ContextPDFView::setAnnotationRecords(const QHash<Uuid, ReaderAnnotation>& records)
{
    m_annotationRecords = records;
    m_annotationOrder.clear();
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        m_annotationOrder.push_back(it.key());
    std::sort(m_annotationOrder.begin(), m_annotationOrder.end(), [&](const Uuid& a, const Uuid& b) {
        const ReaderAnnotation& x = m_annotationRecords[a];
        const ReaderAnnotation& y = m_annotationRecords[b];
        return x.createdAt != y.createdAt ? x.createdAt < y.createdAt : a < b;
    });
    if (m_previewedAnnotationID && !m_annotationRecords.contains(*m_previewedAnnotationID))
        closeNotePreview();
    viewport()->update();
}

void ContextPDFView::setMarkup(bool enabled, ReaderAnnotationKind kind, ReaderAnnotationColor color)
{
    m_markupModeEnabled = enabled;
    m_markupKind = kind;
    m_markupColor = color;
}

// --- Document ----------------------------------------------------------------------------

void ContextPDFView::setDocument(std::shared_ptr<ThemedPDFDocument> document)
{
    if (m_document)
        m_document->cancelRenders(this);
    m_document = std::move(document);
    ++m_documentGeneration;
    m_keys = std::make_shared<ThemedPageKeys>();
    m_hasShownPage = false;
    m_hasPaintedPage = false;
    m_heldPrefetch.reset();
    m_firstPageWait.stop();
    m_textPages.clear();
    m_links.clear();
    m_anchor.reset();
    m_focus.reset();
    m_pagedPage = 0;
    m_lastReportedPage.reset();
    closeNotePreview();
    m_pageSizes.clear();
    if (m_document) {
        m_pageSizes.reserve(std::size_t(m_document->pageCount()));
        for (int i = 0; i < m_document->pageCount(); ++i)
            m_pageSizes.push_back(m_document->pageSize(i));
    }
    relayout(false);
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewChanged();
}

std::function<std::unique_ptr<PdfDocument>()> ContextPDFView::documentOpener() const
{
    if (!m_document)
        return {};
    return m_document->opener();
}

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

std::optional<QPointF> ContextPDFView::pageTopCentre(int pageIndex) const
{
    if (!m_document || pageIndex < 0 || pageIndex >= pageCount())
        return std::nullopt;
    const PageGeometry geometry = m_document->geometry(pageIndex);
    return geometry.toPage(QPointF(geometry.displaySize(PageBox::crop).width() / 2, 0), PageBox::crop);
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

// --- Theme -------------------------------------------------------------------------------

std::optional<PageTheme> ContextPDFView::documentTheme() const
{
    if (!m_document)
        return std::nullopt;
    return m_document->theme();
}

void ContextPDFView::setDocumentTheme(const PageTheme& theme)
{
    if (!m_document)
        return;
    m_document->setTheme(theme);
    applyPageBackgrounds();
}

void ContextPDFView::setPageBackground(const QColor& color)
{
    if (color == m_pageBackground)
        return;
    m_pageBackground = color;
    viewport()->update();
}

void ContextPDFView::setDeskColor(const QColor& color)
{
    if (color == m_desk)
        return;
    m_desk = color;
    viewport()->update();
}

void ContextPDFView::applyPageBackgrounds()
{
    viewport()->update();
    scheduleRenders();
}

void ContextPDFView::prefetchPages(int aroundPage, int radius, double pixelScaleValue)
{
    if (!m_document)
        return;
    if (!m_hasShownPage) {
        m_heldPrefetch = PrefetchArguments{aroundPage, radius, pixelScaleValue};
        return;
    }
    m_document->prefetch(aroundPage, radius, pixelScaleValue, m_keys);
}

void ContextPDFView::firstPageShown()
{
    m_firstPageWait.stop();
    if (m_hasShownPage)
        return;
    m_hasShownPage = true;
    scheduleRenders();
    if (const auto held = std::exchange(m_heldPrefetch, std::nullopt); held && m_document)
        m_document->prefetch(held->around, held->radius, held->scale, m_keys);
}

// --- Rendering ---------------------------------------------------------------------------

void ContextPDFView::scheduleRenders()
{
    if (m_document && !m_renderTimer.isActive())
        m_renderTimer.start();
}

void ContextPDFView::requestRenders()
{
    if (!m_document)
        return;
    const PageTheme theme = m_document->theme();
    const double scale = pixelScale();
    if (theme.isEnabled())
        m_keys->setDrawnScale(scale);
    const QRectF visible(scrollOffset(), QSizeF(viewport()->size()));
    std::vector<int> pages = m_layout.pagesIn(visible);
    const QPointF centre = visible.center();
    std::stable_sort(pages.begin(), pages.end(), [&](int a, int b) {
        const auto distance = [&](int p) { return std::abs(m_layout.pages[std::size_t(p)]->center().y() - centre.y()); };
        return distance(a) < distance(b);
    });
    std::vector<PageRenderRequest> requests;
    for (int page : pages)
        requests.push_back({page, theme, m_document->pixelSize(page, scale, scale), true});
    if (!m_hasShownPage && !requests.empty()) {
        if (m_document->renderFailed(requests.front())) {
            firstPageShown();
        } else {
            // The others wait until the first page has been painted: a page found ready (the
            // loader rendered it) is painted next, and renders started now would take the cores
            // from that paint.
            const bool ready = !m_document->cachedRender(requests.front()).isNull();
            requests.resize(1);
            if (!ready && !m_firstPageWait.isActive())
                m_firstPageWait.start();
        }
    }
    // Then the neighbours, as many as the window holds: the pages within a viewport's height
    // below the visible ones and half of it above, and at least the next and previous page (or
    // spread). At a high zoom a page is larger than the window, and more neighbours would only
    // hold memory. With a theme on, the themed prefetch covers them.
    if (m_hasShownPage && !theme.isEnabled() && !pages.empty()) {
        const int around = currentPage().value_or(0);
        const int step = m_mode == ReaderDisplayMode::twoPages ? 2 : 1;
        const auto [lowest, highest] = std::minmax_element(pages.begin(), pages.end());
        int first = std::max(0, *lowest - step);
        int last = std::min(pageCount() - 1, *highest + step);
        for (int page : m_layout.pagesIn(visible.adjusted(0, -visible.height() / 2, 0, visible.height()))) {
            first = std::min(first, page);
            last = std::max(last, page);
        }
        for (int page : ThemedPDFDocument::prefetchOrder(around, first, last))
            if (std::find(pages.begin(), pages.end(), page) == pages.end())
                requests.push_back({page, theme, m_document->pixelSize(page, scale, scale)});
    }
    QPointer<ContextPDFView> guard(this);
    // A page that failed is painted again, saying why it shows no content.
    const auto failed = [guard](int page) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [guard, page] {
                    if (const auto rect = guard ? guard->pageRectInViewport(page) : std::nullopt)
                        guard->viewport()->update(rect->toAlignedRect());
                },
                Qt::QueuedConnection);
    };
    m_document->requestRenders(this, requests, [guard](int page) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [guard, page] {
                if (guard)
                    guard->pageRendered(page);
            },
            Qt::QueuedConnection);
    }, failed);
}

void ContextPDFView::pageRendered(int page)
{
    if (const auto rect = pageRectInViewport(page))
        viewport()->update(rect->toAlignedRect().adjusted(-12, -12, 12, 12));
    emit pageBitmapArrived(page);
}

void ContextPDFView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), m_desk.isValid() ? m_desk : palette().color(QPalette::Window));
    if (!m_document)
        return;
    const QRectF visible = QRectF(event->rect()).translated(scrollOffset()).adjusted(-12, -12, 12, 12);
    bool paintedBitmap = false;
    for (int page : m_layout.pagesIn(visible)) {
        const QRectF rect = m_layout.pages[std::size_t(page)]->translated(-scrollOffset());
        paintedBitmap = drawPage(painter, page, rect) || paintedBitmap;
    }
    if (paintedBitmap && !m_hasPaintedPage) {
        m_hasPaintedPage = true;
        // After this paint reaches the screen: the other pages, then the owner's work.
        QMetaObject::invokeMethod(
            this,
            [this, generation = m_documentGeneration] {
                if (generation == m_documentGeneration)
                    firstPageShown();
                emit firstPagePainted();
            },
            Qt::QueuedConnection);
    }
}

void ContextPDFView::drawShadows(QPainter& painter, const QRectF& rect)
{
    const QColor paper = m_pageBackground.toRgb();
    const double luminance = 0.2126 * paper.redF() + 0.7152 * paper.greenF() + 0.0722 * paper.blueF();
    const QColor shadow = luminance > 0.5 ? QColor::fromRgbF(0.25f * paper.redF(), 0.25f * paper.greenF(), 0.25f * paper.blueF())
                                          : QColor(0, 0, 0);
    struct Layer {
        double opacity, radius, offset;
    };
    for (const Layer& layer : {Layer{0.06, 3, 0.5}, Layer{0.03, 8, 2}}) {
        const int core = 8;
        const QPixmap tile = shadowTile(layer.radius, shadow, layer.opacity, core);
        const int pad = int(std::ceil(layer.radius * 2));
        const int edge = pad + core / 2;
        const QRect target = rect.translated(0, layer.offset).toAlignedRect().adjusted(-pad, -pad, pad, pad);
        const QMargins margins(edge, edge, edge, edge);
        qDrawBorderPixmap(&painter, target, margins, tile, tile.rect(), margins, QTileRules(), QDrawBorderPixmap::OpaqueCenter);
    }
}

bool ContextPDFView::drawPage(QPainter& painter, int pageIndex, const QRectF& rect)
{
    drawShadows(painter, rect);
    painter.fillRect(rect, m_pageBackground);
    const PageTheme theme = m_document->theme();
    const double scale = pixelScale();
    const PageRenderRequest request{pageIndex, theme, m_document->pixelSize(pageIndex, scale, scale)};
    QImage image = m_document->cachedRender(request);
    bool exact = !image.isNull();
    if (exact && theme.isEnabled())
        m_keys->setLatestKey(pageIndex, m_document->cacheKey(pageIndex, theme, request.pixelSize), theme);
    const bool failed = !exact && m_document->renderFailed(request);
    // In the part of the page in view, which at a high zoom may be far from its centre.
    if (failed)
        paintFailedPageNotice(painter, rect.intersected(QRectF(viewport()->rect())), m_pageBackground,
                              FailedPageNotice::forFailure(m_document->fileChanged()));
    if (!exact && !failed) {
        // Until the bitmap comes: the nearest size held, stretched, else the paper alone.
        image = m_document->nearestRender(pageIndex, theme, request.pixelSize.width());
        scheduleRenders();
    }
    if (!image.isNull()) {
        painter.save();
        if (!exact)
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect, image);
        painter.restore();
    }
    drawAnnotations(painter, pageIndex, rect);
    drawSelection(painter, pageIndex, rect);
    return exact;
}

std::vector<const ReaderAnnotation*> ContextPDFView::annotationsOnPage(int pageIndex) const
{
    std::vector<const ReaderAnnotation*> result;
    for (const Uuid& id : m_annotationOrder) {
        const auto it = m_annotationRecords.constFind(id);
        if (it != m_annotationRecords.constEnd() && it->pageIndex == pageIndex)
            result.push_back(&*it);
    }
    return result;
}

void ContextPDFView::drawAnnotations(QPainter& painter, int pageIndex, const QRectF&)
{
    const auto annotations = annotationsOnPage(pageIndex);
    if (annotations.empty())
        return;
    const PageTheme theme = m_document->theme();
    const bool dark = isDarkPalette(palette());
    const QTransform transform = pageToViewport(pageIndex);
    const double pointWidth = transform.map(QLineF(0, 0, 1, 0)).length();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const ReaderAnnotation* annotation : annotations) {
        QColor colour = annotationMarkColor(annotation->kind, annotation->color, dark);
        for (const ReaderAnnotationRect& r : annotation->rects) {
            const QRectF shown = transform.mapRect(QRectF(r.x, r.y, r.width, r.height)).normalized();
            if (shown.isEmpty())
                continue;
            if (annotation->kind == ReaderAnnotationKind::highlight) {
                QColor fill = colour;
                QRectF area = shown;
                if (!theme.isEnabled()) {
                    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
                } else {
                    const bool darkPaper = theme.isDark();
                    painter.setCompositionMode(darkPaper ? QPainter::CompositionMode_Screen
                                                         : QPainter::CompositionMode_Multiply);
                    fill.setAlphaF(darkPaper ? 0.45f : 1.0f);
                    area = area.width() >= area.height() ? area.adjusted(0, area.height() * 0.1, 0, -area.height() * 0.1)
                                                         : area.adjusted(area.width() * 0.1, 0, -area.width() * 0.1, 0);
                }
                painter.fillRect(area, fill);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            } else {
                const double width = std::max(1.0, pointWidth);
                painter.setPen(QPen(colour, width));
                const double y = annotation->kind == ReaderAnnotationKind::underline ? shown.bottom() - width / 2
                                                                                     : shown.center().y();
                painter.drawLine(QPointF(shown.left(), y), QPointF(shown.right(), y));
            }
        }
    }
    painter.restore();
}

void ContextPDFView::drawSelection(QPainter& painter, int pageIndex, const QRectF&)
{
    if (!m_anchor || !m_focus || *m_anchor == *m_focus)
        return;
    const auto [start, end] = std::minmax(*m_anchor, *m_focus);
    if (pageIndex < start.page || pageIndex > end.page)
        return;
    const TextPage* text = textPage(pageIndex);
    if (!text || text->isEmpty())
        return;
    const int begin = pageIndex == start.page ? start.caret : 0;
    const int stop = pageIndex == end.page ? end.caret : int(text->chars().size());
    if (stop <= begin)
        return;
    const TextSelection selection = text->selection(begin, stop - 1);
    const QTransform transform = pageToViewport(pageIndex);
    QColor colour = palette().color(QPalette::Highlight);
    colour.setAlphaF(0.35f);
    painter.save();
    painter.setCompositionMode(m_document->theme().isDark() ? QPainter::CompositionMode_Screen
                                                            : QPainter::CompositionMode_Multiply);
    for (const TextLineSpan& line : selection.lines)
        painter.fillRect(transform.mapRect(line.rect).normalized(), colour);
    painter.restore();
}

// --- Text and selection ------------------------------------------------------------------

const TextPage* ContextPDFView::textPage(int pageIndex) const
{
    if (!m_document || pageIndex < 0 || pageIndex >= pageCount())
        return nullptr;
    if (const auto it = m_textPages.constFind(pageIndex); it != m_textPages.constEnd())
        return it->get();
    // Pages' text is kept for the pages the reader works on; a long selection may need many.
    if (m_textPages.size() > 256)
        m_textPages.clear();
    auto text = std::make_shared<TextPage>(m_document->engine().textPage(pageIndex).value_or(TextPage()));
    m_textPages.insert(pageIndex, text);
    return text.get();
}

std::optional<ContextPDFView::TextPoint> ContextPDFView::caretAt(QPoint viewportPos) const
{
    const auto hit = pagePointAt(viewportPos, true);
    if (!hit)
        return std::nullopt;
    const TextPage* text = textPage(hit->first);
    if (!text)
        return std::nullopt;
    return TextPoint{hit->first, text->isEmpty() ? 0 : text->caretAt(hit->second)};
}

void ContextPDFView::selectText(int fromPage, int fromCaret, int toPage, int toCaret)
{
    m_anchor = TextPoint{fromPage, fromCaret};
    m_focus = TextPoint{toPage, toCaret};
    viewport()->update();
}

std::vector<ContextPDFView::SelectionLine> ContextPDFView::selectionsByLine() const
{
    std::vector<SelectionLine> lines;
    if (!m_anchor || !m_focus || *m_anchor == *m_focus)
        return lines;
    const auto [start, end] = std::minmax(*m_anchor, *m_focus);
    for (int page = start.page; page <= end.page; ++page) {
        const TextPage* text = textPage(page);
        if (!text || text->isEmpty())
            continue;
        const int begin = page == start.page ? start.caret : 0;
        const int stop = page == end.page ? end.caret : int(text->chars().size());
        if (stop <= begin)
            continue;
        const TextSelection selection = text->selection(begin, stop - 1);
        for (const TextLineSpan& span : selection.lines)
            lines.push_back({page, span.rect, span.text});
    }
    return lines;
}

bool ContextPDFView::hasSelection() const
{
    return m_anchor && m_focus && *m_anchor != *m_focus;
}

QString ContextPDFView::selectedText() const
{
    QStringList texts;
    for (const SelectionLine& line : selectionsByLine())
        texts.push_back(line.text);
    return texts.join(QLatin1Char('\n'));
}

void ContextPDFView::copySelection() const
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void ContextPDFView::clearSelection()
{
    if (!m_anchor && !m_focus)
        return;
    m_anchor.reset();
    m_focus.reset();
    viewport()->update();
}

void ContextPDFView::showMatch(const PdfMatch& match)
{
    if (!m_document || match.pageIndex < 0 || match.pageIndex >= pageCount() || match.selection.isEmpty())
        return;
    selectText(match.pageIndex, match.selection.first, match.pageIndex, match.selection.first + match.selection.count);
    if (m_mode != ReaderDisplayMode::continuousScroll)
        setPagedPage(match.pageIndex);
    // Into view only when not already fully visible: a third from the top.
    QRectF shown;
    for (const TextLineSpan& line : match.selection.lines)
        shown |= pageToViewport(match.pageIndex).mapRect(line.rect).normalized();
    if (!QRectF(viewport()->rect()).contains(shown)) {
        verticalScrollBar()->setValue(int(verticalScrollBar()->value() + shown.top() - viewport()->height() / 3.0));
        if (shown.left() < 0 || shown.right() > viewport()->width())
            horizontalScrollBar()->setValue(
                int(horizontalScrollBar()->value() + shown.center().x() - viewport()->width() / 2.0));
    }
    viewport()->update();
    viewChanged();
}

void ContextPDFView::createAnnotationsFromSelection(ReaderAnnotationKind kind, ReaderAnnotationColor color)
{
    if (!m_document || !hasSelection())
        return;
    const ReaderAnnotationColor used = effectiveColor(kind, color);
    std::map<int, std::pair<std::vector<ReaderAnnotationRect>, QStringList>> byPage;
    for (const SelectionLine& line : selectionsByLine()) {
        if (line.bounds.isEmpty())
            continue;
        auto& [rects, texts] = byPage[line.pageIndex];
        rects.push_back({line.bounds.x(), line.bounds.y(), line.bounds.width(), line.bounds.height()});
        if (const QString t = trimmed(line.text); !t.isEmpty())
            texts.push_back(t);
    }
    for (auto& [page, content] : byPage) {
        if (!m_callbacks.onCreateAnnotation)
            continue;
        const Date now = currentDate();
        ReaderAnnotation annotation;
        annotation.id = Uuid::random();
        annotation.bookID = m_bookID;
        annotation.pageIndex = page;
        annotation.kind = kind;
        annotation.color = used;
        annotation.rects = content.first;
        if (!content.second.isEmpty())
            annotation.selectedText = content.second.join(QLatin1Char(' '));
        annotation.createdAt = now;
        annotation.updatedAt = now;
        m_callbacks.onCreateAnnotation(annotation);
    }
    clearSelection();
}

std::optional<ReaderItemEditorDraft> ContextPDFView::makeAnnotationDraftFromSelection(ReaderAnnotationKind kind,
                                                                                      ReaderAnnotationColor color)
{
    if (!m_document || !hasSelection())
        return std::nullopt;
    // Every line of the selection on the first page that has one is marked.
    std::optional<int> page;
    std::vector<ReaderAnnotationRect> rects;
    QStringList texts;
    bool anyText = false;
    for (const SelectionLine& line : selectionsByLine()) {
        if (line.bounds.isEmpty())
            continue;
        if (page && line.pageIndex != *page)
            break;
        page = line.pageIndex;
        rects.push_back({line.bounds.x(), line.bounds.y(), line.bounds.width(), line.bounds.height()});
        anyText = anyText || !line.text.isNull();
        if (const QString t = trimmed(line.text); !t.isEmpty())
            texts.push_back(t);
    }
    if (!page)
        return std::nullopt;
    const Date now = currentDate();
    ReaderAnnotation annotation;
    annotation.id = Uuid::random();
    annotation.bookID = m_bookID;
    annotation.pageIndex = *page;
    annotation.kind = kind;
    annotation.color = effectiveColor(kind, color);
    annotation.rects = std::move(rects);
    if (anyText)
        annotation.selectedText = texts.join(QLatin1Char(' '));
    annotation.createdAt = now;
    annotation.updatedAt = now;
    clearSelection();
    return ReaderItemEditorDraft::annotation(std::move(annotation), true);
}

void ContextPDFView::presentEditorForSelection(ReaderAnnotationKind kind, ReaderAnnotationColor color)
{
    auto draft = makeAnnotationDraftFromSelection(kind, color);
    if (draft && m_callbacks.onPresentEditor)
        m_callbacks.onPresentEditor(*draft);
}

void ContextPDFView::applySelectionStyle(const QString& styleID)
{
    const auto choice = ReaderAnnotationStyleChoice::fromId(styleID);
    if (!choice)
        return;
    const auto [kind, color] = choice->applied();
    presentEditorForSelection(kind, color);
}

// --- Annotations and links ---------------------------------------------------------------

std::optional<ReaderAnnotation> ContextPDFView::annotationRecordAt(int pageIndex, QPointF pagePoint) const
{
    const auto annotations = annotationsOnPage(pageIndex);
    for (auto it = annotations.rbegin(); it != annotations.rend(); ++it) {
        for (const ReaderAnnotationRect& r : (*it)->rects) {
            if (QRectF(r.x, r.y, r.width, r.height).normalized().contains(pagePoint))
                return **it;
        }
    }
    return std::nullopt;
}

std::optional<PdfLink> ContextPDFView::linkAt(QPoint viewportPos) const
{
    const auto hit = pagePointAt(viewportPos, false);
    if (!hit)
        return std::nullopt;
    auto it = m_links.constFind(hit->first);
    if (it == m_links.constEnd()) {
        if (m_links.size() > 256)
            m_links.clear();
        it = m_links.insert(hit->first, m_document->engine().links(hit->first));
    }
    for (const PdfLink& link : *it)
        if (link.area.normalized().contains(hit->second))
            return link;
    return std::nullopt;
}

void ContextPDFView::activateLink(const PdfLink& link)
{
    if (link.pageIndex) {
        if (*link.pageIndex < 0 || *link.pageIndex >= pageCount())
            return;
        if (link.point)
            goToDestination(*link.pageIndex, *link.point);
        else
            goToPage(*link.pageIndex);
        return;
    }
    const QUrl url(link.uri, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Only web and mail links leave the reader; a file may not launch programs or open files.
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")
                          || scheme == QLatin1String("mailto")))
        QDesktopServices::openUrl(url);
}

// --- Input -------------------------------------------------------------------------------

void ContextPDFView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool paged = m_mode != ReaderDisplayMode::continuousScroll;
    if (paged && mods == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_PageDown:
            goToNextPage();
            return;
        case Qt::Key_Left:
        case Qt::Key_PageUp:
            goToPreviousPage();
            return;
        case Qt::Key_Space:
            if (event->modifiers() & Qt::ShiftModifier)
                goToPreviousPage();
            else
                goToNextPage();
            return;
        case Qt::Key_Home:
            goToPage(0);
            return;
        case Qt::Key_End:
            goToPage(pageCount() - 1);
            return;
        default:
            break;
        }
    }
    if (mods == Qt::NoModifier) {
        QScrollBar* v = verticalScrollBar();
        QScrollBar* h = horizontalScrollBar();
        const int page = std::max(scrollStep, viewport()->height() - scrollStep);
        switch (event->key()) {
        case Qt::Key_Down:
            v->setValue(v->value() + scrollStep);
            return;
        case Qt::Key_Up:
            v->setValue(v->value() - scrollStep);
            return;
        case Qt::Key_Right:
            h->setValue(h->value() + scrollStep);
            return;
        case Qt::Key_Left:
            h->setValue(h->value() - scrollStep);
            return;
        case Qt::Key_PageDown:
            v->setValue(v->value() + page);
            return;
        case Qt::Key_PageUp:
            v->setValue(v->value() - page);
            return;
        case Qt::Key_Space:
            v->setValue(v->value() + ((event->modifiers() & Qt::ShiftModifier) ? -page : page));
            return;
        case Qt::Key_Home:
            v->setValue(0);
            return;
        case Qt::Key_End:
            v->setValue(v->maximum());
            return;
        default:
            break;
        }
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void ContextPDFView::mousePressEvent(QMouseEvent* event)
{
    closeNotePreview();
    if (event->button() != Qt::LeftButton || !m_document) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (const auto hit = pagePointAt(pos, true); hit && annotationRecordAt(hit->first, hit->second)) {
        // A click on one of our annotations selects nothing; editing is in the context menu.
        m_suppressesNativeAnnotationEditor = true;
        clearSelection();
        return;
    }
    m_pressPos = pos;
    m_pressedLink = linkAt(pos);
    const auto caret = caretAt(pos);
    if ((event->modifiers() & Qt::ShiftModifier) && m_anchor) {
        m_focus = caret;
    } else {
        m_anchor = caret;
        m_focus = caret;
    }
    m_selecting = true;
    viewport()->update();
}

void ContextPDFView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        if ((pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
            m_pressedLink.reset();
        // Past the top or bottom edge the canvas scrolls along.
        if (pos.y() < 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() + pos.y() / 2 - 1);
        else if (pos.y() > viewport()->height())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + (pos.y() - viewport()->height()) / 2 + 1);
        if (const auto caret = caretAt(pos)) {
            m_focus = caret;
            viewport()->update();
        }
        return;
    }
    updateHover(pos);
}

void ContextPDFView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_suppressesNativeAnnotationEditor) {
        m_suppressesNativeAnnotationEditor = false;
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    if (m_pressedLink) {
        const PdfLink link = *m_pressedLink;
        m_pressedLink.reset();
        clearSelection();
        activateLink(link);
        return;
    }
    if (m_markupModeEnabled)
        createAnnotationsFromSelection(m_markupKind, m_markupColor);
}

void ContextPDFView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_document)
        return;
    const QPoint pos = event->position().toPoint();
    const auto hit = pagePointAt(pos, false);
    if (!hit)
        return;
    if (annotationRecordAt(hit->first, hit->second)) {
        m_suppressesNativeAnnotationEditor = true;
        return;
    }
    const TextPage* text = textPage(hit->first);
    if (!text)
        return;
    const auto at = text->charAt(hit->second);
    if (!at)
        return;
    const auto& chars = text->chars();
    const auto isWordChar = [&](int i) {
        const char32_t c = chars[std::size_t(i)].code;
        return QChar::isLetterOrNumber(c) || c == U'_' || c == U'\'' || c == U'\u2019';
    };
    const auto lineOf = [&](int i) {
        for (std::size_t l = 0; l < text->lines().size(); ++l) {
            const TextLine& line = text->lines()[l];
            if (i >= line.first && i < line.first + line.count)
                return int(l);
        }
        return -1;
    };
    int begin = *at;
    int end = *at;
    if (isWordChar(*at)) {
        const int line = lineOf(*at);
        while (begin > 0 && isWordChar(begin - 1) && lineOf(begin - 1) == line)
            --begin;
        while (end + 1 < int(chars.size()) && isWordChar(end + 1) && lineOf(end + 1) == line)
            ++end;
    }
    m_pressedLink.reset();
    m_selecting = false;
    selectText(hit->first, begin, hit->first, end + 1);
}

void ContextPDFView::wheelEvent(QWheelEvent* event)
{
    // No zoom by wheel: the reader's zoom commands are the one way to zoom.
    if (event->modifiers() & Qt::ControlModifier) {
        event->accept();
        return;
    }
    QScrollBar* v = verticalScrollBar();
    const int delta = event->angleDelta().y();
    if (m_mode != ReaderDisplayMode::continuousScroll && delta != 0) {
        // Paged modes turn the page at the end of the scroll.
        if (delta < 0 && v->value() >= v->maximum()) {
            if (stepTarget(1) < pageCount())
                goToNextPage();
            event->accept();
            return;
        }
        if (delta > 0 && v->value() <= v->minimum()) {
            const int before = m_pagedPage;
            goToPreviousPage();
            if (m_pagedPage != before)
                v->setValue(v->maximum());
            event->accept();
            return;
        }
    }
    QAbstractScrollArea::wheelEvent(event);
}

void ContextPDFView::updateHover(QPoint pos)
{
    if (!m_document) {
        viewport()->unsetCursor();
        return;
    }
    const auto hit = pagePointAt(pos, false);
    if (hit) {
        if (const auto record = annotationRecordAt(hit->first, hit->second);
            record && !trimmed(record->note).isEmpty()) {
            QRectF shown;
            for (const ReaderAnnotationRect& r : record->rects)
                shown |= pageToViewport(hit->first).mapRect(QRectF(r.x, r.y, r.width, r.height)).normalized();
            showNotePreview(*record, shown);
        } else {
            closeNotePreview();
        }
    } else {
        closeNotePreview();
    }
    if (linkAt(pos)) {
        viewport()->setCursor(Qt::PointingHandCursor);
        return;
    }
    if (hit) {
        const TextPage* text = textPage(hit->first);
        if (text && text->charAt(hit->second)) {
            viewport()->setCursor(Qt::IBeamCursor);
            return;
        }
    }
    viewport()->unsetCursor();
}

void ContextPDFView::showNotePreview(const ReaderAnnotation& record, const QRectF& viewportRect)
{
    if (m_previewedAnnotationID == record.id && m_notePreview)
        return;
    closeNotePreview();
    // The popover: a panel in the window colour around the note.
    auto* preview = new QFrame(viewport());
    preview->setObjectName(QStringLiteral("NotePreviewPopover"));
    preview->setFrameShape(QFrame::StyledPanel);
    preview->setAutoFillBackground(true);
    preview->setBackgroundRole(QPalette::Window);
    auto* note = new HighlightNotePreview(record.note, preview);
    note->move(1, 1);
    note->resize(note->sizeHint());
    preview->resize(note->size() + QSize(2, 2));
    QPoint at(int(viewportRect.left()), int(viewportRect.bottom()) + 4);
    at.setX(std::clamp(at.x(), 0, std::max(0, viewport()->width() - preview->width())));
    if (at.y() + preview->height() > viewport()->height())
        at.setY(std::max(0, int(viewportRect.top()) - preview->height() - 4));
    preview->move(at);
    preview->show();
    m_notePreview = preview;
    m_previewedAnnotationID = record.id;
}

void ContextPDFView::closeNotePreview()
{
    if (m_notePreview)
        m_notePreview->deleteLater();
    m_notePreview = nullptr;
    m_previewedAnnotationID.reset();
}

void ContextPDFView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    closeNotePreview();
}

bool ContextPDFView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave)
        closeNotePreview();
    return QAbstractScrollArea::viewportEvent(event);
}

void ContextPDFView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    focusCanvas();
}

bool ContextPDFView::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        if (m_activityChanged)
            m_activityChanged();
    }
    return QAbstractScrollArea::event(event);
}

void ContextPDFView::focusCanvas()
{
    QPointer<ContextPDFView> guard(this);
    QMetaObject::invokeMethod(
        this,
        [guard] {
            if (!guard || !guard->window()->isVisible())
                return;
            QWidget* focused = QApplication::focusWidget();
            // A text field keeps the focus while the user types in it; the reader's search
            // field only when the user chose it, not when the focus chain left it there.
            if (focused && focused != guard && focused->inherits("QLineEdit")) {
                if (!focused->inherits("qf::PDFSearchField") || focused->property("chosenByUser").toBool())
                    return;
            }
            if (focused && (focused->inherits("QTextEdit") || focused->inherits("QPlainTextEdit")))
                return;
            guard->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

bool ContextPDFView::isInActiveWindow() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive && isActiveWindow();
}

// --- Context menu ------------------------------------------------------------------------

std::vector<CanvasMenuItem> ContextPDFView::contextMenuItemsAt(QPoint viewportPos)
{
    std::optional<ReaderAnnotation> record;
    bool onSelection = false;
    if (const auto hit = pagePointAt(viewportPos, true)) {
        m_contextPageIndex = hit->first;
        m_contextPagePoint = hit->second;
        record = annotationRecordAt(hit->first, hit->second);
        if (!trimmed(selectedText()).isEmpty()) {
            for (const SelectionLine& line : selectionsByLine()) {
                if (line.pageIndex == hit->first && line.bounds.normalized().contains(hit->second)) {
                    onSelection = true;
                    break;
                }
            }
        }
    } else if (const auto page = currentPage()) {
        m_contextPageIndex = *page;
        m_contextPagePoint = m_document->geometry(*page).cropBox.center();
    }
    m_contextAnnotationID = record ? std::optional<Uuid>(record->id) : std::nullopt;
    CanvasMenuInput input;
    if (record)
        input.annotationKind = record->kind;
    input.onSelection = onSelection;
    input.pageBookmarked = m_bookmarkedPages.contains(m_contextPageIndex);
    input.canCopyLinkToPage = bool(m_callbacks.onCopyLocalLinkToPage);
    input.markupColor = m_markupColor;
    return canvasMenuItems(input);
}

QMenu* ContextPDFView::contextMenuAt(QPoint viewportPos)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ContextPDFViewMenu"));
    for (const CanvasMenuItem& item : contextMenuItemsAt(viewportPos)) {
        if (item.action == CanvasMenuAction::separator) {
            menu->addSeparator();
            continue;
        }
        QString text = item.title;
        text.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* action = menu->addAction(text);
        if (item.icon)
            action->setIcon(iconFor(item.icon->image(item.accessibilityDescription)));
        if (!item.styleID.isEmpty())
            action->setData(item.styleID);
        connect(action, &QAction::triggered, this, [this, item] { triggerMenuItem(item); });
    }
    return menu;
}

void ContextPDFView::triggerMenuItem(const CanvasMenuItem& item)
{
    switch (item.action) {
    case CanvasMenuAction::separator:
        return;
    case CanvasMenuAction::copy:
        copySelection();
        return;
    case CanvasMenuAction::editAnnotation:
        if (m_contextAnnotationID && m_callbacks.onPresentEditor) {
            const auto it = m_annotationRecords.constFind(*m_contextAnnotationID);
            if (it != m_annotationRecords.constEnd())
                m_callbacks.onPresentEditor(ReaderItemEditorDraft::annotation(*it, false));
        }
        return;
    case CanvasMenuAction::applySelectionStyle:
        applySelectionStyle(item.styleID);
        return;
    case CanvasMenuAction::editBookmark:
        presentBookmarkEditor();
        return;
    case CanvasMenuAction::copyLinkToPage:
        if (m_callbacks.onCopyLocalLinkToPage)
            m_callbacks.onCopyLocalLinkToPage(m_contextPageIndex);
        return;
    }
}

void ContextPDFView::presentBookmarkEditor()
{
    if (!m_callbacks.onPresentEditor)
        return;
    const auto it = m_bookmarkRecords.constFind(m_contextPageIndex);
    if (it != m_bookmarkRecords.constEnd()) {
        m_callbacks.onPresentEditor(ReaderItemEditorDraft::bookmark(*it, false));
        return;
    }
    PageBookmark bookmark;
    bookmark.id = Uuid::random();
    bookmark.bookID = m_bookID;
    bookmark.pageIndex = m_contextPageIndex;
    bookmark.createdAt = currentDate();
    m_callbacks.onPresentEditor(ReaderItemEditorDraft::bookmark(bookmark, true));
}

void ContextPDFView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = contextMenuAt(viewport()->mapFrom(this, event->pos()));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace qf
