#include "PDFThumbnailStore.h"

#include "pdf/PDFPageRenderer.h"
#include "pdf/PdfDocument.h"

#include <QPointer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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

// One document's renders, one after the other on a thread of its own. The engine document is
// opened there on the first render that is not cancelled, and only ever used there.
class PDFThumbnailRenderer {
public:
    struct Job {
        std::int64_t pageIndex = 0;
        std::shared_ptr<ThumbnailTicket> ticket;
        // Called on the renderer's thread; `ran` is false when the job was dropped unrendered.
        std::function<void(QImage image, bool ran)> finished;
    };

    PDFThumbnailRenderer(QString path, PDFThumbnailStore::Opener opener)
        : m_path(std::move(path))
        , m_opener(std::move(opener))
        , m_thread([this] { run(); })
    {
    }

    ~PDFThumbnailRenderer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_jobs.clear();
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void enqueue(Job job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_stopping)
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            if (job.ticket->isCancelled()) {
                job.finished({}, false);
                continue;
            }
            if (!m_document)  // stays empty on failure; the next job tries again
                m_document = m_opener ? m_opener() : PdfDocument::open(m_path).document;
            if (!m_document || job.pageIndex < 0 || job.pageIndex >= m_document->pageCount()) {
                job.finished({}, true);
                continue;
            }
            if (job.ticket->isCancelled()) {
                job.finished({}, false);
                continue;
            }
            job.finished(PDFPageRenderer::render(*m_document, job.pageIndex, PageBox::media,
                                                 QSizeF(PDFThumbnailStore::targetWidth,
                                                        PDFThumbnailStore::targetHeight),
                                                 PDFThumbnailStore::renderScale),
                         true);
        }
    }

    QString m_path;
    PDFThumbnailStore::Opener m_opener;
    std::unique_ptr<PdfDocument> m_document;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;  // last: starts once everything above exists
};

PDFThumbnailStore::PDFThumbnailStore(QObject* parent)
    : QObject(parent)
{
}

// The renderers join their threads here, while the store can still receive their answers.
PDFThumbnailStore::~PDFThumbnailStore()
{
    m_renderers.clear();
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
        renderer = std::make_unique<PDFThumbnailRenderer>(path, opener == m_openers.end() ? Opener() : opener->second);
    }

    QPointer<PDFThumbnailStore> self(this);
    renderer->enqueue({pageIndex, ticket, [self, key, ticket, done = std::move(done)](QImage image, bool ran) {
                           QMetaObject::invokeMethod(
                               self.data(),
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
                               },
                               Qt::QueuedConnection);
                       }});
    return std::nullopt;
}

}  // namespace qf
