#pragma once

#include "pdf/PdfTextSearch.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qf {

class PdfDocument;

// Finds a text in a document off the main thread, page by page through the PDF layer, and
// hands the matches to the main thread as they are found: the first batch as soon as it
// exists, later ones at most every 100 ms, the rest at the end. Starting a search cancels
// the running one, whose late results are dropped. The worker keeps its own engine instance
// of the document between searches of the same document.
class DocumentSearch : public QObject {
    Q_OBJECT

public:
    using Opener = std::function<std::unique_ptr<PdfDocument>()>;
    // Runs one job away from the main thread; jobs must run one after another.
    using Executor = std::function<void(std::function<void()>)>;

    // Without an executor the search runs on a private thread of its own.
    explicit DocumentSearch(Executor executor = {}, QObject* parent = nullptr);
    ~DocumentSearch() override;

    // documentKey names the document the opener opens; the same key reuses the worker's instance.
    virtual void start(Opener opener, std::uint64_t documentKey, const QString& query);
    virtual void cancel();
    virtual bool isRunning() const { return m_running; }

    // Main thread: a batch of matches, in document order, of the search last started.
    std::function<void(std::vector<PdfMatch>)> onMatches;
    // Main thread: the search last started has searched every page.
    std::function<void()> onFinished;

private:
    struct Mailbox;
    struct Worker;
    void deliver(std::uint64_t generation, std::vector<PdfMatch> matches, bool finished);

    Executor m_executor;
    std::shared_ptr<Mailbox> m_mailbox;
    std::shared_ptr<Worker> m_worker;
    std::uint64_t m_generation = 0;
    bool m_running = false;
};

}  // namespace qf
