#include "PDFThumbnailStore.h"

#include "pdf/PDFPageRenderer.h"
#include "pdf/PdfDocument.h"
#include "platform/core/ApplicationEnd.h"
#include "platform/core/BackgroundWork.h"

#include <QPointer>

#include <deque>
#include <mutex>
#include <utility>

namespace qf {

ThumbnailCache::ThumbnailCache(std::int64_t totalCostLimit, std::int64_t countLimit)
    : m_totalCostLimit(totalCostLimit)
    , m_countLimit(countLimit)
{
}

std::optional<QImage> ThumbnailCache::find(const QString& key)
{
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return std::nullopt;
    m_entries.splice(m_entries.begin(), m_entries, it.value());
    return m_entries.front().image;
}

void ThumbnailCache::remove(std::list<Entry>::iterator it)
{
    m_totalCost -= it->cost;
    m_index.remove(it->key);
    m_entries.erase(it);
}

void ThumbnailCache::insert(const QString& key, const QImage& image, std::int64_t cost)
{
    if (const auto it = m_index.constFind(key); it != m_index.constEnd())
        remove(it.value());
    m_entries.push_front({key, image, cost});
    m_index.insert(key, m_entries.begin());
    m_totalCost += cost;
    while (!m_entries.empty() && (count() > m_countLimit || m_totalCost > m_totalCostLimit))
        remove(std::prev(m_entries.end()));
}

// One document's renders, one after the other on the render pool. The engine document is opened
// there on the first render that is not cancelled, and only ever used there. The store never
// waits for a render: one under way when it goes (a damaged file's repair as the instance opens,
// a read from a folder that stopped answering) is stopped and left to end by itself, holding
// what it uses.
class PDFThumbnailRenderer : public std::enable_shared_from_this<PDFThumbnailRenderer> {
public:
    struct Job {
        std::int64_t pageIndex = 0;
        std::shared_ptr<ThumbnailTicket> ticket;
        // Called on the render pool; `ran` is false when the job was dropped unrendered.
        std::function<void(QImage image, bool ran)> finished;
    };

    PDFThumbnailRenderer(QString path, PDFThumbnailStore::Opener opener)
        : m_path(std::move(path))
        , m_opener(std::move(opener))
    {
    }

    void enqueue(Job job)
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_jobs.push_back(std::move(job));
        if (std::exchange(m_running, true))
            return;
        runInBackground(BackgroundWork::pageRendering, [self = shared_from_this()] { self->run(); });
    }

    // Drops the jobs not begun, and stops the one under way at its next read of the file: the
    // instance's reads fail (one the reader lent stops as the book closes), and a drawing stops.
    void stop()
    {
        std::deque<Job> dropped;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            dropped.swap(m_jobs);
            if (m_drawing)
                m_drawing->cancel();
        }
        m_openStop->cancel();
    }

private:
    void run()
    {
        for (;;) {
            Job job;
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping || m_jobs.empty()) {
                    m_running = false;
                    return;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            if (job.ticket->isCancelled()) {
                job.finished({}, false);
                continue;
            }
            if (!m_document)  // stays empty on failure; the next job tries again
                m_document = m_opener ? m_opener() : PdfDocument::open(m_path, QString(), m_openStop.get()).document;
            if (!m_document || job.pageIndex < 0 || job.pageIndex >= m_document->pageCount()) {
                job.finished({}, true);
                continue;
            }
            if (job.ticket->isCancelled()) {
                job.finished({}, false);
                continue;
            }
            // A drawing that runs out of time sets its flag: one of its own each.
            const auto drawing = std::make_shared<CancelFlag>();
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    drawing->cancel();
                m_drawing = drawing;
            }
            QImage image = PDFPageRenderer::render(*m_document, job.pageIndex, PageBox::media,
                                                   QSizeF(PDFThumbnailStore::targetWidth, PDFThumbnailStore::targetHeight),
                                                   PDFThumbnailStore::renderScale, PDFPageRenderer::defaultTimeLimit,
                                                   nullptr, drawing.get());
            {
                std::lock_guard lock(m_mutex);
                m_drawing.reset();
            }
            job.finished(std::move(image), true);
        }
    }

    const QString m_path;
    const PDFThumbnailStore::Opener m_opener;
    const std::shared_ptr<CancelFlag> m_openStop = std::make_shared<CancelFlag>();
    std::unique_ptr<PdfDocument> m_document;  // the running job's only
    std::mutex m_mutex;
    std::deque<Job> m_jobs;
    std::shared_ptr<CancelFlag> m_drawing;  // the drawing under way
    bool m_running = false;
    bool m_stopping = false;
};

PDFThumbnailStore::PDFThumbnailStore(QObject* parent)
    : QObject(parent)
{
}

PDFThumbnailStore::~PDFThumbnailStore()
{
    for (auto& [path, renderer] : m_renderers)
        renderer->stop();
}

void PDFThumbnailStore::setOpener(const QString& path, Opener opener)
{
    m_openers[path.toStdString()] = std::move(opener);
}

QString PDFThumbnailStore::cacheKey(const QString& documentID, std::int64_t pageIndex)
{
    return documentID + QLatin1Char('-') + QString::number(pageIndex);
}

std::int64_t PDFThumbnailStore::cost(const QImage& image)
{
    const std::int64_t bytes = static_cast<std::int64_t>(image.bytesPerLine()) * image.height();
    return bytes < 2 ? 1 : bytes;
}

std::optional<QImage> PDFThumbnailStore::thumbnail(const QString& path, const QString& documentID,
                                                   std::int64_t pageIndex,
                                                   const std::shared_ptr<ThumbnailTicket>& ticket, Callback done)
{
    const QString key = cacheKey(documentID, pageIndex);
    if (auto cached = m_cache.find(key))
        return cached;

    auto& renderer = m_renderers[path.toStdString()];
    if (!renderer) {
        const auto opener = m_openers.find(path.toStdString());
        renderer = std::make_shared<PDFThumbnailRenderer>(path, opener == m_openers.end() ? Opener() : opener->second);
    }

    QPointer<PDFThumbnailStore> self(this);
    // The answer is posted to the main thread, where the store may be gone by then.
    renderer->enqueue({pageIndex, ticket, [self, key, ticket, done = std::move(done)](QImage image, bool ran) {
                           ApplicationEnd::postToApplication(
                               [self, key, ticket, done, image = std::move(image), ran] {
                                   if (!self)
                                       return;
                                   if (ran)
                                       ++self->m_renderCount;
                                   if (!image.isNull()) {
                                       self->m_cache.insert(key, image, cost(image));
                                       emit self->thumbnailCached(key);
                                   }
                                   if (!ticket->isCancelled() && done)
                                       done(Result{image});
                               });
                       }});
    return std::nullopt;
}

}  // namespace qf
