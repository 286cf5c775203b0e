// The reading canvas's drawing: the page theme and colours, render requests and prefetch, and the
// paint of pages with their shadows, bitmaps, annotations and selection.

#include "ContextPDFView.h"

#include "FailedPageNotice.h"
#include "ReaderAnnotationStyle.h"
#include "ReaderColors.h"
#include "platform/core/ApplicationEnd.h"

#include <qdrawutil.h>
#include <QCoreApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace qf {

namespace {

// A square of shadow, blurred, for nine-slice drawing around a page.
QPixmap shadowTile(double radius, const QColor& color, double opacity, int core)
{
    // The key holds every argument that shapes the tile. An argument added later must join it, or
    // a tile made for another value would be returned.
    const QString key = QStringLiteral("qf-shadow-%1-%2-%3-%4").arg(radius).arg(color.rgba()).arg(opacity).arg(core);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    // Room for the blur on each side of the solid square: radius 3 with a core of 8 gives a pad of
    // 6 and a side of 20; radius 8 gives 16 and 40.
    const int pad = int(std::ceil(radius * 2));
    const int side = core + 2 * pad;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Alpha as floats, blurred by three box passes each way (close to a Gaussian).
    std::vector<float> alpha(std::size_t(side * side), 0.f);
    for (int y = pad; y < pad + core; ++y)
        for (int x = pad; x < pad + core; ++x)
            alpha[std::size_t(y * side + x)] = 1.f;
    // The box's half width. Radius 3 gives 2, a window of 5 pixels; radius 8 gives 5, a window of
    // 11. Three passes spread the square by 6 and 15 pixels, which the pads of 6 and 16 hold, so
    // the blur is not cut off at the tile's edge.
    const int box = std::max(1, int(std::lround(radius / 1.5)));
    std::vector<float> line(static_cast<std::size_t>(side), 0.f);
    for (int pass = 0; pass < 3; ++pass) {
        for (int horizontal = 0; horizontal < 2; ++horizontal) {
            for (int a = 0; a < side; ++a) {
                for (int b = 0; b < side; ++b) {
                    float sum = 0;
                    // The window stops at the tile's edge, but the sum is still divided by the
                    // full width, so whatever lies outside counts as transparent.
                    for (int k = std::max(0, b - box); k <= std::min(side - 1, b + box); ++k)
                        sum += horizontal ? alpha[std::size_t(a * side + k)] : alpha[std::size_t(k * side + a)];
                    line[std::size_t(b)] = sum / float(2 * box + 1);
                }
                // Written back only when the whole row or column is done: the sums above must read
                // values this pass has not yet changed.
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
            // Opacity is applied after the blur: full alpha at opacity 0.06 becomes 15 of 255.
            const int a = std::clamp(int(std::lround(alpha[std::size_t(y * side + x)] * opacity * 255)), 0, 255);
            // The image's format is premultiplied, so the colour must be scaled by its alpha
            // before it is stored.
            row[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), a));
        }
    }
    cached = QPixmap::fromImage(image);
    // The cache may drop the tile at any time; the copy returned here does not depend on it.
    QPixmapCache::insert(key, cached);
    return cached;
}

}  // namespace

// --- Theme -------------------------------------------------------------------------------

std::optional<PageTheme> ContextPDFView::documentTheme() const
{
    if (!m_document)
        return std::nullopt;
    return m_document->theme();
}

// The theme lives in the document, and each render request carries it. A change therefore needs
// new bitmaps as well as a repaint, and applyPageBackgrounds() asks for both.
void ContextPDFView::setDocumentTheme(const PageTheme& theme)
{
    if (!m_document)
        return;
    m_document->setTheme(theme);
    applyPageBackgrounds();
}

// A repaint is enough: the paper is filled beneath the bitmap, and the shadow's colour worked out
// from it, each time a page is painted.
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
    // Until the first page has been shown, a prefetch would compete with its render. Only the
    // latest call is held; firstPageShown() sends it on.
    if (!m_hasShownPage) {
        m_heldPrefetch = PrefetchArguments{aroundPage, radius, pixelScaleValue};
        return;
    }
    m_document->prefetch(aroundPage, radius, pixelScaleValue, m_keys);
}

// Ends the hold on all renders but the first. It is reached after the first paint with an exact
// bitmap, or from requestRenders() when that page has failed. Later calls only stop the timer.
void ContextPDFView::firstPageShown()
{
    m_firstPageWait.stop();
    if (m_hasShownPage)
        return;
    m_hasShownPage = true;
    scheduleRenders();
    // The exchange empties the held prefetch as it is taken, so it cannot be sent twice.
    if (const auto held = std::exchange(m_heldPrefetch, std::nullopt); held && m_document)
        m_document->prefetch(held->around, held->radius, held->scale, m_keys);
}

// --- Rendering ---------------------------------------------------------------------------

void ContextPDFView::scheduleRenders()
{
    // A running timer is left alone, so many calls make one request. Restarting it would let
    // steady scrolling put the request off again and again.
    if (m_document && !m_renderTimer.isActive())
        m_renderTimer.start();
}

// Builds one ordered list for the document: the visible pages, those nearest the middle of the
// view first, then neighbours not already listed. Until the first page is shown the list is cut to
// a single page.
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
    // The sort is stable, so pages at the same height, such as the two of a spread, keep the order
    // pagesIn() gave them. It reads each page's rectangle unchecked and relies on pagesIn() naming
    // only pages that are laid out.
    std::stable_sort(pages.begin(), pages.end(), [&](int a, int b) {
        const auto distance = [&](int p) { return std::abs(m_layout.pages[std::size_t(p)]->center().y() - centre.y()); };
        return distance(a) < distance(b);
    });
    std::vector<PageRenderRequest> requests;
    // Theme and pixel size must be worked out just as in drawPage(), which looks the bitmap up by
    // the same values. A size that differed would leave it without an exact match.
    for (int page : pages)
        requests.push_back({page, theme, m_document->pixelSize(page, scale, scale), true});
    if (!m_hasShownPage && !requests.empty()) {
        // A failed page never gives the exact bitmap that paintEvent() waits for, so the hold ends
        // here. firstPageShown() sets m_hasShownPage, and the neighbours below are then added in
        // this same call.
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
        // With pages 4 and 5 in view of a long document the range starts as 3 to 6, or as 2 to 7
        // in twoPages. The loop below can only widen it.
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
    // The view may be gone before a render comes back. The callbacks hold this pointer and test it
    // inside the posted call, just before use.
    QPointer<ContextPDFView> guard(this);
    // A page that failed is painted again, saying why it shows no content.
    const auto failed = [guard](int page) {
        ApplicationEnd::postToApplication([guard, page] {
            if (const auto rect = guard ? guard->pageRectInViewport(page) : std::nullopt)
                guard->viewport()->update(rect->toAlignedRect());
        });
    };
    m_document->requestRenders(this, requests, [guard](int page) {
        ApplicationEnd::postToApplication([guard, page] {
            if (guard)
                guard->pageRendered(page);
        });
    }, failed);
}

void ContextPDFView::pageRendered(int page)
{
    // The page may have left the layout since it was asked for; then nothing is repainted, but the
    // signal still goes out. The margin repaints some of the shadow around the page too.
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
    // Into document coordinates, where the layout's rectangles are. The margin brings in a page
    // that lies just outside the area but whose shadow reaches into it.
    const QRectF visible = QRectF(event->rect()).translated(scrollOffset()).adjusted(-12, -12, 12, 12);
    bool paintedBitmap = false;
    for (int page : m_layout.pagesIn(visible)) {
        const QRectF rect = m_layout.pages[std::size_t(page)]->translated(-scrollOffset());
        // drawPage() must stand first: with paintedBitmap on the left, || would skip drawing every
        // page after the first one that had its bitmap.
        paintedBitmap = drawPage(painter, page, rect) || paintedBitmap;
    }
    if (paintedBitmap && !m_hasPaintedPage) {
        m_hasPaintedPage = true;
        // After this paint reaches the screen: the other pages, then the owner's work.
        QMetaObject::invokeMethod(
            this,
            [this, generation = m_documentGeneration] {
                // The document may have been replaced between the paint and this queued call. The
                // generation taken at the paint then differs, and the new document's first page is
                // not marked as shown.
                if (generation == m_documentGeneration)
                    firstPageShown();
                emit firstPagePainted();
            },
            Qt::QueuedConnection);
    }
}

void ContextPDFView::drawShadows(QPainter& painter, const QRectF& rect)
{
    // Light paper casts a shadow of a quarter of its own colour, so white gives a dark grey and
    // cream a brownish one. Paper with a luminance of 0.5 or less gets plain black.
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
        // Moved down by the layer's offset and grown by the tile's padding, so that the edge of
        // the tile's square falls on the edge of the page and the blur lies outside it.
        const QRect target = rect.translated(0, layer.offset).toAlignedRect().adjusted(-pad, -pad, pad, pad);
        const QMargins margins(edge, edge, edge, edge);
        qDrawBorderPixmap(&painter, target, margins, tile, tile.rect(), margins, QTileRules(), QDrawBorderPixmap::OpaqueCenter);
    }
}

// Paints from the bottom up: shadows, paper, bitmap or notice, annotations, selection. The paper
// covers the shadow under the page, so the order matters. Returns true only for a bitmap of the
// exact size and theme; a stretched one or a failure notice does not count as the first page
// painted.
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
    // A failed page gets its notice and no new request from here. Asking again would loop, since
    // each failure repaints the page.
    const bool failed = !exact && m_document->renderFailed(request);
    // In the part of the page in view, which at a high zoom may be far from its centre.
    if (failed)
        paintFailedPageNotice(painter, rect.intersected(QRectF(viewport()->rect())), m_pageBackground,
                              FailedPageNotice::forFailure(m_document->fileChanged()));
    if (!exact && !failed) {
        // Until the bitmap comes: the nearest size held, stretched, else the paper alone.
        image = m_document->nearestRender(pageIndex, theme, request.pixelSize.width());
        // The paint itself asks for what it lacks. Several pages missing in one paint still start
        // the timer only once.
        scheduleRenders();
    }
    if (!image.isNull()) {
        painter.save();
        // Only a stretched bitmap needs smoothing.
        if (!exact)
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect, image);
        painter.restore();
    }
    drawAnnotations(painter, pageIndex, rect);
    drawSelection(painter, pageIndex, rect);
    return exact;
}

// In the order of m_annotationOrder, so later ones are drawn over earlier ones; ids without a
// record are passed over. The pointers lead into m_annotationRecords and must not be kept across a
// change to it.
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
    // The length of one page unit in viewport pixels. Taking the length of a mapped line keeps it
    // right on turned pages, where a horizontal unit comes out vertical.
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
                    // Multiply can only darken and would hardly show on dark paper, so there
                    // Screen lightens instead, at less than full strength to keep the text
                    // readable.
                    const bool darkPaper = theme.isDark();
                    painter.setCompositionMode(darkPaper ? QPainter::CompositionMode_Screen
                                                         : QPainter::CompositionMode_Multiply);
                    fill.setAlphaF(darkPaper ? 0.45f : 1.0f);
                    // Trims a tenth off each long side of the mark: one 200 wide and 20 high is
                    // filled 16 high. A mark taller than wide, as on a turned page, is trimmed
                    // left and right.
                    area = area.width() >= area.height() ? area.adjusted(0, area.height() * 0.1, 0, -area.height() * 0.1)
                                                         : area.adjusted(area.width() * 0.1, 0, -area.width() * 0.1, 0);
                }
                painter.fillRect(area, fill);
                // Back to normal at once, because the next annotation may be a line, which must
                // not be blended.
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            } else {
                // One page unit thick, but never under a pixel, so the line does not fade out at a
                // low zoom.
                const double width = std::max(1.0, pointWidth);
                painter.setPen(QPen(colour, width));
                // An underline is raised by half its width to stay inside the rectangle: with the
                // bottom at 100 and a width of 2 it covers 98 to 100. Other kinds run through the
                // middle.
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
    // A selection dragged backwards has its focus before its anchor. minmax returns references
    // here, which is sound because both values live in members; temporaries would leave them
    // dangling.
    const auto [start, end] = std::minmax(*m_anchor, *m_focus);
    if (pageIndex < start.page || pageIndex > end.page)
        return;
    const TextPage* text = textPage(pageIndex);
    if (!text || text->isEmpty())
        return;
    // Carets stand between characters. From page 2, caret 5 to page 4, caret 3, page 2 is marked
    // from character 5 on, page 3 whole, and page 4 for characters 0 to 2.
    const int begin = pageIndex == start.page ? start.caret : 0;
    const int stop = pageIndex == end.page ? end.caret : int(text->chars().size());
    if (stop <= begin)
        return;
    // selection() takes the last character itself, not the caret after it, hence the minus one.
    // The check above ensures there is at least one character.
    const TextSelection selection = text->selection(begin, stop - 1);
    const QTransform transform = pageToViewport(pageIndex);
    QColor colour = palette().color(QPalette::Highlight);
    colour.setAlphaF(0.35f);
    painter.save();
    // Blended over the finished page, so the text shows through: Screen on a dark theme, Multiply
    // otherwise.
    painter.setCompositionMode(m_document->theme().isDark() ? QPainter::CompositionMode_Screen
                                                            : QPainter::CompositionMode_Multiply);
    for (const TextLineSpan& line : selection.lines)
        painter.fillRect(transform.mapRect(line.rect).normalized(), colour);
    painter.restore();
}

}  // namespace qf
