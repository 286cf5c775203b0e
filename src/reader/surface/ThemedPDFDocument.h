#pragma once

#include "PageCache.h"
#include "PageTheme.h"

#include "pdf/PdfDocument.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qf {

// What one view of a document last drew and prefetched: the pixel scale of its latest
// themed draw, the cache key it last looked up or stored per page (with the theme it was
// made for), and its last prefetch. Each canvas keeps its own, so another view of the same
// document (thumbnails) never changes them. Thread-safe.
class ThemedPageKeys {
public:
    std::optional<double> drawnScale() const;
    void setDrawnScale(double scale);
    // The latest key of a page, and the theme it was made for.
    std::optional<std::pair<QString, PageTheme>> latestKey(int pageIndex) const;
    void setLatestKey(int pageIndex, const QString& key, const PageTheme& theme);

    struct PrefetchRequest {
        int lower = 0;
        int upper = 0;
        double scale = 0;
        PageTheme theme;
        bool operator==(const PrefetchRequest&) const = default;
    };
    // Records the request and answers true, or answers false when it repeats the last one.
    bool startPrefetch(const PrefetchRequest& request);

private:
    mutable std::mutex m_mutex;
    std::optional<double> m_drawnScale;
    QHash<int, std::pair<QString, PageTheme>> m_latestKeys;
    std::optional<PrefetchRequest> m_lastPrefetch;
};

// One page bitmap wanted by a view: the page at a pixel size under a theme.
struct PageRenderRequest {
    int pageIndex = 0;
    PageTheme theme;
    QSize pixelSize;
    // The page is on the view's screen: its bitmap stays cached while the view shows it.
    bool onScreen = false;

    bool operator==(const PageRenderRequest&) const = default;
};

// A book opened for reading, shared by the canvas, the coordinator and the thumbnails.
// Pages are rendered on worker threads only, each with an engine instance of its own; the
// main-thread instance answers text and links. Page bitmaps are kept in two caches with
// byte budgets: plain renders (theme off, the file's annotations drawn by the engine) and
// themed renders (rendered without the file's annotations, filtered, then the annotations
// drawn over them as the theme asks).
class ThemedPDFDocument {
public:
    // Budgets of the two bitmap caches.
    static constexpr std::int64_t themedCacheBudget = 419430400;  // 400 MiB
    // The pages on screen and their neighbours at 2 device pixels per point (a Letter page is
    // 7.4 MiB there), and pages just read; pages on screen are kept beyond it.
    static constexpr std::int64_t plainCacheBudget = 64ll << 20;
    // No side of a page bitmap is larger.
    static constexpr int maxBitmapSide = 6000;
    // Pages larger than this many points on a side are shown scaled down to it.
    static constexpr double maxPageSide = 14400;

    struct OpenResult {
        PdfOpenStatus status = PdfOpenStatus::damaged;
        std::shared_ptr<ThemedPDFDocument> document;
    };
    // Opens a book; slow for long books (reads every page's geometry): call it off the
    // main thread. Once `stop` is set (from any thread), the open ends as damaged whatever the
    // engine was doing with the file, and the main engine instance's reads of it fail; the
    // document keeps the flag.
    static OpenResult open(const QString& path, const QString& password = QString(),
                           std::shared_ptr<const CancelFlag> stop = {});
    // `sourceName`: the file the bytes were read from, for the messages about it.
    static OpenResult openData(const QByteArray& data, const QString& password = QString(),
                               const QString& sourceName = QString());

    ~ThemedPDFDocument();
    ThemedPDFDocument(const ThemedPDFDocument&) = delete;
    ThemedPDFDocument& operator=(const ThemedPDFDocument&) = delete;

    int pageCount() const;
    // The engine's geometry of a page (a plain US Letter page for one it cannot read).
    PageGeometry geometry(int pageIndex) const;
    // The page as shown, in points: the crop box's display size, absurd sizes capped.
    QSizeF pageSize(int pageIndex) const;
    // Shown points per display point of the engine's geometry: 1 unless capped.
    double shownRatio(int pageIndex) const;

    PageTheme theme() const;
    // Clears nothing: keys carry the theme, so an earlier theme's bitmaps are found again.
    void setTheme(const PageTheme& theme);

    // The engine instance of the main thread, for text and links. Main thread only.
    const PdfDocument& engine() const;
    // A fresh engine instance for another thread, or null when it cannot be opened.
    std::unique_ptr<PdfDocument> openInstance() const;
    // The same as a function that outlives nothing but itself (it holds the file's source).
    std::function<std::unique_ptr<PdfDocument>()> opener() const;
    // Whether the book's file changed since it was opened (PdfDocument::fileChanged): pages
    // not drawn by then fail, and no instance opens. Looks at the file now. Any thread.
    bool fileChanged() const;

    // The cache key text: "page|box|rotation|mode|palette|WxH".
    static QString cacheKey(int pageIndex, PageBox box, int rotation, const PageTheme& theme, QSize pixels);
    QString cacheKey(int pageIndex, const PageTheme& theme, QSize pixels) const;
    // The bitmap size of a page at a pixel scale (device pixels per point, per axis), each
    // side rounded and at least 1; the larger side capped at maxBitmapSide by one uniform
    // factor, so the bitmap keeps the page's aspect ratio.
    QSize pixelSize(int pageIndex, double scaleX, double scaleY) const;

    // The themed bitmap of a page for a theme and pixel scale, from the cache or rendered
    // now on the calling thread (never the main thread) with the given engine instance;
    // a null image on failure or cancellation. Records the key in `keys` when given.
    QImage themedImage(int pageIndex, const PageTheme& theme, double scaleX, double scaleY, ThemedPageKeys* keys,
                       const PdfDocument& engine, CancelFlag* cancel = nullptr);
    // The page's themed bitmap a view last looked up or stored, when made for the current
    // theme and still cached; else a null image.
    QImage cachedImage(int pageIndex, ThemedPageKeys& keys);
    // Renders the themed pages around a page ahead of time on this document's serial
    // prefetch queue, nearest first (of two at one distance, the later page first). Uses
    // the view's drawn scale when it has one. Nothing with the theme off, a scale that is
    // not positive, no pages, or a request equal to the view's last one.
    void prefetch(int around, int radius, double scale, const std::shared_ptr<ThemedPageKeys>& keys);

    // Display renders. The exact bitmap for a request, or a null image.
    QImage cachedRender(const PageRenderRequest& request);
    // The page's held bitmap under that theme nearest in width, or a null image.
    QImage nearestRender(int pageIndex, const PageTheme& theme, int targetWidth) const;
    // The last render of this page at this size failed: the page says so until it is asked for
    // again (requestRenders tries it once more).
    bool renderFailed(const PageRenderRequest& request) const;
    // Replaces the client's wanted renders, in priority order: pending ones no longer
    // wanted are dropped, running ones are cancelled. The bitmaps of requests on screen are
    // kept from eviction until the client's next request or cancelRenders. `done` is called on a worker thread
    // with the page index after each successful render, `failed` after each render that failed
    // (not one cancelled). A request whose render failed is tried
    // again only when it is asked for again: when the client's previous request (since its last
    // cancelRenders) did not hold it.
    void requestRenders(const void* client, const std::vector<PageRenderRequest>& requests,
                        std::function<void(int pageIndex)> done, std::function<void(int pageIndex)> failed = {});
    void cancelRenders(const void* client);
    // Renders a display request now on the calling thread with the main engine instance, and
    // keeps the bitmap (or the failure) as a requested render would be kept. Only while no other
    // thread uses the document: the worker that opened it renders the first page before
    // handing it over, with the memory and engine state the opening left warm. `cancel` stops it.
    void renderBeforeHandOver(const PageRenderRequest& request, CancelFlag* cancel = nullptr);

    PageCache& themedCache();
    PageCache& plainCache();
    // Renders made so far (for tests and benchmarks).
    int renderCount() const;
    // Blocks until no render or prefetch of this document runs or waits (tests, benchmarks).
    void waitForIdle() const;
    // Engine instances kept for worker threads between renders; once the renders have
    // stopped for a second, all but the one that rendered last go (tests).
    int idleWorkerInstances() const;
    // Engine instances opened for worker threads so far (tests).
    int workerInstancesOpened() const;

    // The order prefetch visits pages: nearest first, of two at one distance the later.
    static std::vector<int> prefetchOrder(int around, int lower, int upper);

private:
    struct Impl;
    explicit ThemedPDFDocument(std::shared_ptr<Impl> impl);
    static OpenResult finishOpen(PdfOpenResult opened, QString path, QByteArray data, QString password,
                                 std::shared_ptr<const CancelFlag> stop = {});

    std::shared_ptr<Impl> d;
};

}  // namespace qf
