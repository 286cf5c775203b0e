#include "ThemedPDFDocument.h"

#include "platform/core/BackgroundWork.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <set>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qf {

// --- ThemedPageKeys --------------------------------------------------------------------

std::optional<double> ThemedPageKeys::drawnScale() const
{
    std::lock_guard lock(m_mutex);
    return m_drawnScale;
}

void ThemedPageKeys::setDrawnScale(double scale)
{
    std::lock_guard lock(m_mutex);
    m_drawnScale = scale;
}

std::optional<std::pair<QString, PageTheme>> ThemedPageKeys::latestKey(int pageIndex) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_latestKeys.constFind(pageIndex);
    if (it == m_latestKeys.constEnd())
        return std::nullopt;
    return *it;
}

void ThemedPageKeys::setLatestKey(int pageIndex, const QString& key, const PageTheme& theme)
{
    std::lock_guard lock(m_mutex);
    m_latestKeys.insert(pageIndex, {key, theme});
}

bool ThemedPageKeys::startPrefetch(const PrefetchRequest& request)
{
    std::lock_guard lock(m_mutex);
    if (m_lastPrefetch == request)
        return false;
    m_lastPrefetch = request;
    return true;
}

// --- Shared machinery ------------------------------------------------------------------

namespace {

// Renders of every document run on one pool; each document lets at most this many of its
// jobs run at once.
int renderThreads()
{
    return std::clamp(QThread::idealThreadCount(), 2, 6);
}

// The program's pool, never Qt's own: the application's end waits for it, and a render left
// running past it finds Qt's pool still there (themes convert and fill images on it).
void startRenderWork(std::function<void()> work)
{
    runInBackground(BackgroundWork::pageRendering, std::move(work));
}

QString variantOf(const PageTheme& theme)
{
    return rawValue(theme.mode) + QLatin1Char('|') + rawValue(theme.palette);
}

// Gives the heap's free pages back to the system. A book's engine objects and the scratch
// memory of its renders are many small blocks spread over every render thread's heap; once
// freed, the allocator keeps their pages resident, and what comes next would come on top of
// them. The walk over the heap takes tens of milliseconds after a long book: not on the main
// thread.
void releaseFreedHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Releases the heap's free pages when destroyed, on the render pool.
struct FreedMemoryRelease {
    FreedMemoryRelease() = default;
    FreedMemoryRelease(const FreedMemoryRelease&) = delete;
    FreedMemoryRelease& operator=(const FreedMemoryRelease&) = delete;
    ~FreedMemoryRelease() { startRenderWork(releaseFreedHeap); }
};

// What a client of display renders is told as each of its renders ends.
struct RenderCallbacks {
    std::function<void(int pageIndex)> drawn;
    std::function<void(int pageIndex)> failed;
};

// How long a book's renders must have stopped before its worker instances are let go: the
// pause of a reader who has stopped paging, not the gap between two steps of a scroll.
constexpr std::chrono::milliseconds quietBeforeRelease{1000};

}  // namespace

struct ThemedPDFDocument::Impl : std::enable_shared_from_this<Impl> {
    // First, so destroyed last: after the engine instances and the caches.
    FreedMemoryRelease releaseOnClose;
    QString path;
    QByteArray data;
    QString password;
    std::shared_ptr<const CancelFlag> stop;  // watched by mainEngine's reads: outlives it
    // Set as the book closes: every other instance's reads of the file fail from then on (a
    // render, a repair of a damaged file as an instance opens), and the prefetch stops drawing.
    std::shared_ptr<CancelFlag> closing = std::make_shared<CancelFlag>();
    CancelFlag prefetchStop;
    std::unique_ptr<PdfDocument> mainEngine;
    std::vector<PageGeometry> geometries;
    std::vector<QSizeF> shownSizes;
    std::vector<double> shownRatios;

    mutable std::mutex themeMutex;
    PageTheme theme;

    PageCache themed{themedCacheBudget};
    PageCache plain{plainCacheBudget};

    std::atomic<bool> closed{false};
    std::atomic<int> renders{0};

    // Engine instances for worker threads, lent one job at a time, the last one given back at
    // the end. Each instance loads the fonts and images of the pages it draws for itself (the
    // engine's caches know them per instance), so over a long book every instance would come
    // to hold its own copy of all of them: once the renders have stopped for a while, all but
    // the one that drew last are let go. That one keeps what the next render after a pause
    // would otherwise load again (the fonts, the glyphs drawn with them, and the file's page
    // tree), which made that render two to six times slower than one in a run.
    std::mutex engineMutex;
    std::vector<std::unique_ptr<PdfDocument>> idleEngines;
    bool engineLentSinceRelease = false;
    int enginesOpened = 0;

    struct Job {
        const void* client = nullptr;
        PageRenderRequest request;
        QString key;
        std::shared_ptr<CancelFlag> cancel;
        std::shared_ptr<const RenderCallbacks> done;
    };
    mutable std::mutex jobMutex;
    mutable std::condition_variable idle;
    std::deque<Job> pending;
    std::vector<Job> running;
    std::set<QString> failed;
    // The keys each client's latest request held: a failed page it still asks for is the same
    // ask (a repaint, a scroll within the view), not a new one.
    std::map<const void*, std::set<QString>> askedBy;
    int activeWorkers = 0;

    std::deque<std::function<void()>> prefetchQueue;
    bool prefetchRunning = false;

    // Counts the starts of render work, so that a wait for quiet sees work that came and went.
    std::uint64_t workStarts = 0;
    bool releaseWaiting = false;

    // Instances share the main instance's engine caches: one budget for the resources they
    // hold, and the drawn glyphs.
    std::unique_ptr<PdfDocument> openEngine() const { return mainEngine->clone(closing); }

    std::unique_ptr<PdfDocument> borrowEngine()
    {
        {
            std::lock_guard lock(engineMutex);
            engineLentSinceRelease = true;
            if (!idleEngines.empty()) {
                auto engine = std::move(idleEngines.back());
                idleEngines.pop_back();
                return engine;
            }
            ++enginesOpened;
        }
        return openEngine();
    }

    void returnEngine(std::unique_ptr<PdfDocument> engine)
    {
        if (!engine)
            return;
        std::lock_guard lock(engineMutex);
        idleEngines.push_back(std::move(engine));
    }

    QSize pixelSize(int pageIndex, double sx, double sy) const
    {
        if (pageIndex < 0 || pageIndex >= int(shownSizes.size()) || !(sx > 0) || !(sy > 0))
            return {};
        const QSizeF shown = shownSizes[std::size_t(pageIndex)];
        double w = shown.width() * sx;
        double h = shown.height() * sy;
        const double longest = std::max(w, h);
        if (longest > maxBitmapSide) {
            w *= maxBitmapSide / longest;
            h *= maxBitmapSide / longest;
        }
        return QSize(std::max(1, int(std::lround(w))), std::max(1, int(std::lround(h))));
    }

    QString key(int pageIndex, const PageTheme& t, QSize pixels) const
    {
        const int rotation = pageIndex >= 0 && pageIndex < int(geometries.size())
            ? geometries[std::size_t(pageIndex)].rotation
            : 0;
        return cacheKey(pageIndex, PageBox::crop, rotation, t, pixels);
    }

    // Renders one page bitmap on the calling thread; null on failure or cancellation.
    QImage render(const PdfDocument& engine, int pageIndex, const PageTheme& t, QSize pixels, CancelFlag* cancel)
    {
        if (pageIndex < 0 || pageIndex >= int(geometries.size()) || pixels.isEmpty())
            return {};
        const QSizeF display = geometries[std::size_t(pageIndex)].displaySize(PageBox::crop);
        if (!(display.width() > 0) || !(display.height() > 0))
            return {};
        PdfRenderOptions options;
        options.box = PageBox::crop;
        options.scaleX = pixels.width() / display.width();
        options.scaleY = pixels.height() / display.height();
        options.size = pixels;
        options.annotations = true;
        options.cancel = cancel;
        if (t.isEnabled()) {
            // The content is themed, then the file's own annotations go over it: highlights
            // blended as the theme's paper asks, the others drawn by the engine.
            if (t.mode == PageThemeMode::monochrome) {
                options.greyContent = true;
                options.recolour = [t](QImage content) { return t.paperAndInkFromGrey(content); };
            } else {
                options.recolour = [t](QImage content) {
                    t.filterOpaquePage(content);
                    return content;
                };
            }
            options.markupBlend = t.isDark() ? PdfMarkupBlend::screen : PdfMarkupBlend::multiply;
            options.highlightAlpha = t.isDark() ? 0.45 : 1.0;
        }
        QImage image = engine.renderPage(pageIndex, options);
        if (image.isNull())
            return {};
        if (cancel && cancel->isCancelled())
            return {};
        renders.fetch_add(1, std::memory_order_relaxed);
        return image;
    }

    PageCache& cacheFor(const PageTheme& t) { return t.isEnabled() ? themed : plain; }

    // Whether a failed render may come from what the instance read of the file. A bitmap larger
    // than any this document makes fails for its size (the engine refuses it, or the memory is
    // not there) before anything of the file is read; opening the whole document again would
    // change nothing.
    static bool mayBeADamagedRead(const PageRenderRequest& request)
    {
        return request.pixelSize.width() <= maxBitmapSide && request.pixelSize.height() <= maxBitmapSide;
    }

    void startWorkersLocked()
    {
        while (activeWorkers < renderThreads() && !pending.empty()) {
            ++activeWorkers;
            noteWorkStartLocked();
            startRenderWork([self = shared_from_this()] { self->workLoop(); });
        }
    }

    void noteWorkStartLocked()
    {
        ++workStarts;
        idle.notify_all();  // a wait for quiet ends
    }

    // Called as the last render work ends: once nothing has started for a while, the worker
    // instances but the warm one go, with their copies of the book's fonts and images, and the
    // heap's free pages go back to the system with them.
    void releaseWhenQuietLocked()
    {
        if (activeWorkers != 0 || prefetchRunning || closed || releaseWaiting)
            return;
        {
            std::lock_guard lock(engineMutex);
            if (!engineLentSinceRelease)
                return;
        }
        releaseWaiting = true;
        startRenderWork([self = shared_from_this()] { self->waitForQuietAndRelease(); });
    }

    void waitForQuietAndRelease()
    {
        std::unique_lock lock(jobMutex);
        for (;;) {
            const std::uint64_t starts = workStarts;
            if (!idle.wait_for(lock, quietBeforeRelease, [&] { return closed || workStarts != starts; }))
                break;
            // A closed book lets go of everything as it is destroyed; work still running
            // schedules the next wait as it ends; work that came and went meanwhile did not.
            if (closed || activeWorkers != 0 || prefetchRunning) {
                releaseWaiting = false;
                return;
            }
        }
        releaseWaiting = false;
        lock.unlock();
        std::vector<std::unique_ptr<PdfDocument>> released;
        {
            std::lock_guard engines(engineMutex);
            if (idleEngines.size() > 1) {
                std::unique_ptr<PdfDocument> warm = std::move(idleEngines.back());
                idleEngines.pop_back();
                released.swap(idleEngines);
                idleEngines.push_back(std::move(warm));
            }
            engineLentSinceRelease = false;
        }
        // The heap's free pages go back only with the instances' memory: the warm instance's
        // next render would fault in again the scratch memory its last one freed, which made
        // that render a third slower.
        if (released.empty())
            return;
        released.clear();
        releaseFreedHeap();
    }

    void workLoop()
    {
        std::unique_ptr<PdfDocument> engine;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(jobMutex);
                if (pending.empty() || closed) {
                    // The engine goes back before the count drops: a release that follows
                    // finds it among the idle ones.
                    returnEngine(std::move(engine));
                    --activeWorkers;
                    releaseWhenQuietLocked();
                    lock.unlock();
                    idle.notify_all();
                    return;
                }
                job = std::move(pending.front());
                pending.pop_front();
                running.push_back(job);
            }
            PageCache& cache = cacheFor(job.request.theme);
            bool ok = cache.contains(job.key);
            if (!ok) {
                if (!engine)
                    engine = borrowEngine();
                QImage image;
                if (engine)
                    image = render(*engine, job.request.pageIndex, job.request.theme, job.request.pixelSize,
                                   job.cancel.get());
                if (!image.isNull()) {
                    cache.insert(job.key, job.request.pageIndex, variantOf(job.request.theme), image);
                    ok = true;
                } else if (!job.cancel->isCancelled() && mayBeADamagedRead(job.request)) {
                    // An instance that failed may keep what it made of a damaged read (a
                    // repaired table, a broken page): the next try reads the file afresh.
                    engine.reset();
                }
            }
            std::shared_ptr<const RenderCallbacks> done;
            {
                std::lock_guard lock(jobMutex);
                // The client may have handed in a new callback, or none, meanwhile.
                const auto it = std::find_if(running.begin(), running.end(),
                                             [&](const Job& j) { return j.cancel == job.cancel; });
                done = it->done;
                running.erase(it);
                if (!ok && !job.cancel->isCancelled())
                    failed.insert(job.key);
            }
            if (job.cancel->isCancelled() || !done || closed)
                continue;
            if (const auto& report = ok ? done->drawn : done->failed)
                report(job.request.pageIndex);
        }
    }

    void submitPrefetch(std::function<void()> work)
    {
        std::lock_guard lock(jobMutex);
        prefetchQueue.push_back(std::move(work));
        if (prefetchRunning)
            return;
        prefetchRunning = true;
        noteWorkStartLocked();
        startRenderWork([self = shared_from_this()] { self->prefetchLoop(); });
    }

    void prefetchLoop()
    {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(jobMutex);
                if (prefetchQueue.empty() || closed) {
                    prefetchQueue.clear();
                    prefetchRunning = false;
                    releaseWhenQuietLocked();
                    lock.unlock();
                    idle.notify_all();
                    return;
                }
                work = std::move(prefetchQueue.front());
                prefetchQueue.pop_front();
            }
            work();
        }
    }
};

// --- Opening ---------------------------------------------------------------------------

ThemedPDFDocument::ThemedPDFDocument(std::shared_ptr<Impl> impl)
    : d(std::move(impl))
{
}

ThemedPDFDocument::~ThemedPDFDocument()
{
    d->closed = true;
    d->closing->cancel();
    d->prefetchStop.cancel();
    std::lock_guard lock(d->jobMutex);
    d->pending.clear();
    d->prefetchQueue.clear();
    for (const auto& job : d->running)
        job.cancel->cancel();
    d->idle.notify_all();  // a wait for quiet ends
}

ThemedPDFDocument::OpenResult ThemedPDFDocument::open(const QString& path, const QString& password,
                                                      std::shared_ptr<const CancelFlag> stop)
{
    PdfOpenResult opened = PdfDocument::open(path, password, stop.get());
    OpenResult result = finishOpen(std::move(opened), path, {}, password, stop);
    // Stopped while the pages were measured: whatever they gave is not the book.
    if (stop && stop->isCancelled())
        return {PdfOpenStatus::damaged, nullptr};
    return result;
}

ThemedPDFDocument::OpenResult ThemedPDFDocument::openData(const QByteArray& data, const QString& password,
                                                          const QString& sourceName)
{
    return finishOpen(PdfDocument::openData(data, password, sourceName), {}, data, password);
}

ThemedPDFDocument::OpenResult ThemedPDFDocument::finishOpen(PdfOpenResult opened, QString path, QByteArray data,
                                                            QString password, std::shared_ptr<const CancelFlag> stop)
{
    if (opened.status != PdfOpenStatus::ok)
        return {opened.status, nullptr};
    auto impl = std::make_shared<Impl>();
    impl->path = std::move(path);
    impl->data = std::move(data);
    impl->password = std::move(password);
    impl->stop = std::move(stop);
    impl->mainEngine = std::move(opened.document);
    const std::vector<std::optional<PageGeometry>> read = impl->mainEngine->pageGeometries();
    const int count = impl->mainEngine->pageCount();
    impl->geometries.reserve(std::size_t(count));
    impl->shownSizes.reserve(std::size_t(count));
    impl->shownRatios.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        // A page the engine cannot read still takes its place, as an empty page.
        PageGeometry geometry = std::size_t(i) < read.size() && read[std::size_t(i)] ? *read[std::size_t(i)]
                                                                                     : PageGeometry{};
        QSizeF shown = geometry.displaySize(PageBox::crop);
        double ratio = 1;
        if (!(shown.width() >= 1) || !(shown.height() >= 1) || !std::isfinite(shown.width())
            || !std::isfinite(shown.height())) {
            geometry = PageGeometry{};
            shown = geometry.displaySize(PageBox::crop);
        }
        const double longest = std::max(shown.width(), shown.height());
        if (longest > maxPageSide) {
            ratio = maxPageSide / longest;
            shown = QSizeF(std::max(1.0, shown.width() * ratio), std::max(1.0, shown.height() * ratio));
        }
        impl->geometries.push_back(geometry);
        impl->shownSizes.push_back(shown);
        impl->shownRatios.push_back(ratio);
    }
    return {PdfOpenStatus::ok, std::shared_ptr<ThemedPDFDocument>(new ThemedPDFDocument(std::move(impl)))};
}

int ThemedPDFDocument::pageCount() const
{
    return int(d->geometries.size());
}

PageGeometry ThemedPDFDocument::geometry(int pageIndex) const
{
    if (pageIndex < 0 || pageIndex >= pageCount())
        return {};
    return d->geometries[std::size_t(pageIndex)];
}

QSizeF ThemedPDFDocument::pageSize(int pageIndex) const
{
    if (pageIndex < 0 || pageIndex >= pageCount())
        return {};
    return d->shownSizes[std::size_t(pageIndex)];
}

double ThemedPDFDocument::shownRatio(int pageIndex) const
{
    if (pageIndex < 0 || pageIndex >= pageCount())
        return 1;
    return d->shownRatios[std::size_t(pageIndex)];
}

PageTheme ThemedPDFDocument::theme() const
{
    std::lock_guard lock(d->themeMutex);
    return d->theme;
}

void ThemedPDFDocument::setTheme(const PageTheme& theme)
{
    std::lock_guard lock(d->themeMutex);
    d->theme = theme;
}

const PdfDocument& ThemedPDFDocument::engine() const
{
    return *d->mainEngine;
}

std::unique_ptr<PdfDocument> ThemedPDFDocument::openInstance() const
{
    return d->openEngine();
}

bool ThemedPDFDocument::fileChanged() const
{
    return d->mainEngine->fileChanged();
}

std::function<std::unique_ptr<PdfDocument>()> ThemedPDFDocument::opener() const
{
    return [impl = d]() -> std::unique_ptr<PdfDocument> { return impl->openEngine(); };
}

// --- Keys and sizes --------------------------------------------------------------------

QString ThemedPDFDocument::cacheKey(int pageIndex, PageBox box, int rotation, const PageTheme& theme, QSize pixels)
{
    const int boxValue = box == PageBox::media ? 0 : 1;
    return QStringLiteral("%1|%2|%3|%4|%5|%6x%7")
        .arg(pageIndex)
        .arg(boxValue)
        .arg(rotation)
        .arg(rawValue(theme.mode), rawValue(theme.palette))
        .arg(pixels.width())
        .arg(pixels.height());
}

QString ThemedPDFDocument::cacheKey(int pageIndex, const PageTheme& theme, QSize pixels) const
{
    return d->key(pageIndex, theme, pixels);
}

QSize ThemedPDFDocument::pixelSize(int pageIndex, double scaleX, double scaleY) const
{
    return d->pixelSize(pageIndex, scaleX, scaleY);
}

// --- Themed bitmaps --------------------------------------------------------------------

QImage ThemedPDFDocument::themedImage(int pageIndex, const PageTheme& theme, double scaleX, double scaleY,
                                      ThemedPageKeys* keys, const PdfDocument& engine, CancelFlag* cancel)
{
    const QSize pixels = d->pixelSize(pageIndex, scaleX, scaleY);
    if (pixels.isEmpty() || !theme.isEnabled())
        return {};
    const QString key = d->key(pageIndex, theme, pixels);
    if (QImage cached = d->themed.find(key); !cached.isNull()) {
        if (keys)
            keys->setLatestKey(pageIndex, key, theme);
        return cached;
    }
    QImage image = d->render(engine, pageIndex, theme, pixels, cancel);
    if (image.isNull())
        return {};
    d->themed.insert(key, pageIndex, variantOf(theme), image);
    if (keys)
        keys->setLatestKey(pageIndex, key, theme);
    return image;
}

QImage ThemedPDFDocument::cachedImage(int pageIndex, ThemedPageKeys& keys)
{
    const PageTheme current = theme();
    const auto latest = keys.latestKey(pageIndex);
    if (!latest || latest->second != current)
        return {};
    return d->themed.find(latest->first);
}

std::vector<int> ThemedPDFDocument::prefetchOrder(int around, int lower, int upper)
{
    std::vector<int> order;
    if (upper < lower)
        return order;
    order.reserve(std::size_t(upper - lower + 1));
    for (int distance = 0; int(order.size()) < upper - lower + 1; ++distance) {
        if (distance == 0) {
            if (around >= lower && around <= upper)
                order.push_back(around);
            continue;
        }
        if (around + distance >= lower && around + distance <= upper)
            order.push_back(around + distance);
        if (around - distance >= lower && around - distance <= upper)
            order.push_back(around - distance);
        if (distance > upper - lower + std::abs(around) + 1)
            break;
    }
    return order;
}

void ThemedPDFDocument::prefetch(int around, int radius, double scale, const std::shared_ptr<ThemedPageKeys>& keys)
{
    if (!keys)
        return;
    const PageTheme current = theme();
    if (const auto drawn = keys->drawnScale())
        scale = *drawn;
    if (!current.isEnabled() || !(scale > 0) || pageCount() == 0)
        return;
    const int lower = std::max(around - radius, 0);
    const int upper = std::min(around + radius, pageCount() - 1);
    if (upper < lower)
        return;
    if (!keys->startPrefetch({lower, upper, scale, current}))
        return;
    const std::vector<int> order = prefetchOrder(around, lower, upper);
    std::weak_ptr<Impl> weak = d;
    std::weak_ptr<ThemedPageKeys> weakKeys = keys;
    d->submitPrefetch([weak, weakKeys, order, scale, current]() {
        std::shared_ptr<Impl> impl = weak.lock();
        if (!impl || impl->closed)
            return;
        std::unique_ptr<PdfDocument> engine;
        for (int page : order) {
            {
                std::lock_guard lock(impl->themeMutex);
                if (impl->theme != current)
                    break;  // a theme change ends the run
            }
            if (impl->closed)
                break;
            // One uniform factor for both axes, so the bitmap keeps the page's shape.
            const QSize pixels = impl->pixelSize(page, scale, scale);
            if (pixels.isEmpty())
                continue;
            const QString key = impl->key(page, current, pixels);
            if (!impl->themed.contains(key)) {
                if (!engine)
                    engine = impl->borrowEngine();
                if (!engine)
                    break;
                QImage image = impl->render(*engine, page, current, pixels, &impl->prefetchStop);
                if (image.isNull())
                    continue;
                impl->themed.insert(key, page, variantOf(current), image);
            }
            if (const auto keys = weakKeys.lock())
                keys->setLatestKey(page, key, current);
        }
        impl->returnEngine(std::move(engine));
    });
}

// --- Display renders -------------------------------------------------------------------

QImage ThemedPDFDocument::cachedRender(const PageRenderRequest& request)
{
    return d->cacheFor(request.theme).find(d->key(request.pageIndex, request.theme, request.pixelSize));
}

QImage ThemedPDFDocument::nearestRender(int pageIndex, const PageTheme& theme, int targetWidth) const
{
    const PageCache& cache = theme.isEnabled() ? d->themed : d->plain;
    return cache.nearest(pageIndex, variantOf(theme), targetWidth);
}

bool ThemedPDFDocument::renderFailed(const PageRenderRequest& request) const
{
    std::lock_guard lock(d->jobMutex);
    return d->failed.count(d->key(request.pageIndex, request.theme, request.pixelSize)) != 0;
}

void ThemedPDFDocument::requestRenders(const void* client, const std::vector<PageRenderRequest>& requests,
                                       std::function<void(int pageIndex)> done,
                                       std::function<void(int pageIndex)> failed)
{
    auto sharedDone = std::make_shared<const RenderCallbacks>(RenderCallbacks{std::move(done), std::move(failed)});
    std::vector<QString> shownPlain, shownThemed;
    for (const PageRenderRequest& request : requests)
        if (request.onScreen)
            (request.theme.isEnabled() ? shownThemed : shownPlain)
                .push_back(d->key(request.pageIndex, request.theme, request.pixelSize));
    d->plain.keepOnScreen(client, shownPlain);
    d->themed.keepOnScreen(client, shownThemed);
    std::lock_guard lock(d->jobMutex);
    d->pending.erase(std::remove_if(d->pending.begin(), d->pending.end(),
                                    [client](const Impl::Job& job) { return job.client == client; }),
                     d->pending.end());
    std::set<QString> wanted;
    std::vector<Impl::Job> jobs;
    const std::set<QString> asked = std::exchange(d->askedBy[client], {});
    for (const PageRenderRequest& request : requests) {
        const QString key = d->key(request.pageIndex, request.theme, request.pixelSize);
        if (!wanted.insert(key).second || d->cacheFor(request.theme).contains(key))
            continue;
        // A render that failed is tried again once the page is asked for again (what failed may
        // have passed): when the client's last request did not hold it. A view asks on every
        // scroll and repaint for all it shows; a page that keeps failing while it stays in view
        // is tried once, not once per repaint.
        if (d->failed.count(key)) {
            if (asked.count(key))
                continue;
            d->failed.erase(key);
        }
        const auto sameKey = [&](const Impl::Job& job) { return job.key == key && !job.cancel->isCancelled(); };
        // Already on its way for another view (running, or queued and not yet taken by a worker):
        // rendering it twice would only race for the same cache entry.
        if (std::any_of(d->running.begin(), d->running.end(), sameKey)
            || std::any_of(d->pending.begin(), d->pending.end(), sameKey))
            continue;
        jobs.push_back({client, request, key, std::make_shared<CancelFlag>(), sharedDone});
    }
    for (Impl::Job& job : d->running) {
        if (job.client == client && !wanted.count(job.key))
            job.cancel->cancel();
        else if (job.client == client)
            job.done = sharedDone;
    }
    d->askedBy[client] = std::move(wanted);
    // The client's jobs go before other clients' pending ones: it is the view being looked at.
    d->pending.insert(d->pending.begin(), jobs.begin(), jobs.end());
    d->startWorkersLocked();
}

void ThemedPDFDocument::renderBeforeHandOver(const PageRenderRequest& request, CancelFlag* cancel)
{
    const QString key = d->key(request.pageIndex, request.theme, request.pixelSize);
    PageCache& cache = d->cacheFor(request.theme);
    if (cache.contains(key))
        return;
    const QImage image = d->render(*d->mainEngine, request.pageIndex, request.theme, request.pixelSize, cancel);
    if (image.isNull()) {
        // A stopped render is no failure of the page.
        if (cancel && cancel->isCancelled())
            return;
        std::lock_guard lock(d->jobMutex);
        d->failed.insert(key);
        return;
    }
    cache.insert(key, request.pageIndex, variantOf(request.theme), image);
}

void ThemedPDFDocument::cancelRenders(const void* client)
{
    d->plain.releaseClient(client);
    d->themed.releaseClient(client);
    std::lock_guard lock(d->jobMutex);
    d->askedBy.erase(client);
    d->pending.erase(std::remove_if(d->pending.begin(), d->pending.end(),
                                    [client](const Impl::Job& job) { return job.client == client; }),
                     d->pending.end());
    for (Impl::Job& job : d->running) {
        if (job.client == client) {
            job.cancel->cancel();
            job.done.reset();
        }
    }
}

PageCache& ThemedPDFDocument::themedCache()
{
    return d->themed;
}

PageCache& ThemedPDFDocument::plainCache()
{
    return d->plain;
}

int ThemedPDFDocument::renderCount() const
{
    return d->renders.load(std::memory_order_relaxed);
}

int ThemedPDFDocument::idleWorkerInstances() const
{
    std::lock_guard lock(d->engineMutex);
    return int(d->idleEngines.size());
}

int ThemedPDFDocument::workerInstancesOpened() const
{
    std::lock_guard lock(d->engineMutex);
    return d->enginesOpened;
}

void ThemedPDFDocument::waitForIdle() const
{
    std::unique_lock lock(d->jobMutex);
    d->idle.wait(lock, [this] { return d->activeWorkers == 0 && !d->prefetchRunning; });
}

}  // namespace qf
