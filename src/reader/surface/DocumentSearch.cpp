/*
 * Runs a search as a background job and brings its matches back to the search object through
 * queued calls. start() gives the job a generation number and a cancel flag; the job opens or
 * reuses the document, reads it page by page and posts batches through the mailbox. deliver() then
 * passes on only batches of the current generation. Mailbox and worker are shared with the job, so
 * they outlive the search object if a job is still running when it is destroyed.
 */
#include "DocumentSearch.h"

#include "pdf/PdfDocument.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThreadPool>

#include <mutex>

namespace qf {

// Lets the worker post to the search object while it lives, and never after.
struct DocumentSearch::Mailbox {
    // Guards both fields below. The destructor takes it too, so the receiver can't disappear
    // between the null check and the queued call in post().
    std::mutex mutex;
    DocumentSearch* receiver = nullptr;
    std::shared_ptr<CancelFlag> cancel;  // of the search last started

    void post(std::uint64_t generation, std::vector<PdfMatch> matches, bool finished)
    {
        std::lock_guard lock(mutex);
        if (!receiver)
            return;
        // The receiver is also the context of the call, so Qt discards calls still queued when it
        // is destroyed.
        QMetaObject::invokeMethod(
            receiver,
            [receiver = receiver, generation, matches = std::move(matches), finished]() mutable {
                receiver->deliver(generation, std::move(matches), finished);
            },
            Qt::QueuedConnection);
    }
};

// Touched only by the jobs, which run one after another.
struct DocumentSearch::Worker {
    std::unique_ptr<PdfDocument> document;
    std::uint64_t documentKey = 0;
    bool hasKey = false;
};

namespace {

QThreadPool& searchPool()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        // One thread runs the jobs of all searches in turn, which is why Worker needs no lock. The
        // pool is never deleted; its destructor would wait for a running job.
        created->setMaxThreadCount(1);
        return created;
    }();
    return *pool;
}

}  // namespace

DocumentSearch::DocumentSearch(Executor executor, QObject* parent)
    : QObject(parent),
      m_executor(std::move(executor)),
      m_mailbox(std::make_shared<Mailbox>()),
      m_worker(std::make_shared<Worker>())
{
    m_mailbox->receiver = this;
    if (!m_executor)
        m_executor = [](std::function<void()> job) { searchPool().start(std::move(job)); };
}

DocumentSearch::~DocumentSearch()
{
    std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->receiver = nullptr;
    if (m_mailbox->cancel)
        m_mailbox->cancel->cancel();
}

void DocumentSearch::cancel()
{
    // The flag stops the job, but batches it has already queued still arrive; the new generation
    // makes deliver() drop them.
    ++m_generation;
    m_running = false;
    std::lock_guard lock(m_mailbox->mutex);
    if (m_mailbox->cancel)
        m_mailbox->cancel->cancel();
    m_mailbox->cancel.reset();
}

void DocumentSearch::start(Opener opener, std::uint64_t documentKey, const QString& query)
{
    // Must come before the generation is read, since it raises it: after generation 4 the new job
    // carries 5.
    cancel();
    const std::uint64_t generation = m_generation;
    auto flag = std::make_shared<CancelFlag>();
    {
        std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->cancel = flag;
    }
    m_running = true;
    m_executor([mailbox = m_mailbox, worker = m_worker, opener = std::move(opener), documentKey, query, generation,
                flag] {
        if (flag->isCancelled())
            return;
        // A document that failed to open is tried again by the next search, even under the same
        // key.
        if (!worker->hasKey || worker->documentKey != documentKey || !worker->document) {
            worker->document = opener ? opener() : nullptr;
            worker->documentKey = documentKey;
            worker->hasKey = true;
        }
        std::vector<PdfMatch> batch;
        bool delivered = false;
        QElapsedTimer sinceDelivery;
        sinceDelivery.start();
        if (worker->document && !query.isEmpty()) {
            const int count = worker->document->pageCount();
            for (int page = 0; page < count && !flag->isCancelled(); ++page) {
                const auto text = worker->document->textPage(page, flag.get());
                if (!text)
                    continue;
                for (TextSelection& selection : text->find(query))
                    batch.push_back({page, std::move(selection)});
                if (!batch.empty() && (!delivered || sinceDelivery.elapsed() >= 100)) {
                    mailbox->post(generation, std::move(batch), false);
                    // A moved-from vector has no defined content, so it is cleared before it is
                    // filled again.
                    batch.clear();
                    delivered = true;
                    sinceDelivery.restart();
                }
            }
        }
        if (flag->isCancelled())
            return;
        // Sent even without matches or without a document, because only this message ends the
        // running state.
        mailbox->post(generation, std::move(batch), true);
    });
}

void DocumentSearch::deliver(std::uint64_t generation, std::vector<PdfMatch> matches, bool finished)
{
    if (generation != m_generation)
        return;
    // Reset before the callbacks, so a search started from one of them stays marked as running.
    if (finished)
        m_running = false;
    if (!matches.empty() && onMatches)
        onMatches(std::move(matches));
    if (finished && onFinished)
        onFinished();
}

}  // namespace qf
