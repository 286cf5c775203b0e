#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>

namespace qf {

// Rendered thumbnails by key, bounded by count and by total byte cost; the least recently
// used entries go first.
class ThumbnailCache {
public:
    static constexpr std::int64_t defaultTotalCostLimit = 67'108'864;  // 64 MiB
    static constexpr std::int64_t defaultCountLimit = 160;

    explicit ThumbnailCache(std::int64_t totalCostLimit = defaultTotalCostLimit,
                            std::int64_t countLimit = defaultCountLimit);

    std::optional<QImage> find(const QString& key);
    // Replaces an entry with the same key.
    void insert(const QString& key, const QImage& image, std::int64_t cost);
    bool contains(const QString& key) const { return m_index.contains(key); }
    std::int64_t count() const { return static_cast<std::int64_t>(m_entries.size()); }
    std::int64_t totalCost() const { return m_totalCost; }
    std::int64_t totalCostLimit() const { return m_totalCostLimit; }
    std::int64_t countLimit() const { return m_countLimit; }

private:
    struct Entry {
        QString key;
        QImage image;
        std::int64_t cost = 0;
    };
    void remove(std::list<Entry>::iterator it);

    std::int64_t m_totalCostLimit;
    std::int64_t m_countLimit;
    std::int64_t m_totalCost = 0;
    std::list<Entry> m_entries;  // most recently used first
    QHash<QString, std::list<Entry>::iterator> m_index;
};

// A pending thumbnail request. Cancelling it drops a render that has not begun, and its
// answer never arrives.
class ThumbnailTicket {
public:
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

private:
    std::atomic<bool> m_cancelled{false};
};

class PDFThumbnailRenderer;
class PdfDocument;

// Thumbnails of one book's pages for the sidebar. Lives on the main thread; each document file
// gets one renderer with its own engine document, opened on first use and kept, whose renders
// run one at a time on the render pool. Going away, the store stops them and waits for none.
class PDFThumbnailStore : public QObject {
    Q_OBJECT

public:
    static constexpr double targetWidth = 316;
    static constexpr double targetHeight = 412;
    static constexpr double renderScale = 2;

    struct Result {
        QImage image;  // null when the page could not be rendered
        bool failed() const { return image.isNull(); }
    };
    using Callback = std::function<void(const Result&)>;

    explicit PDFThumbnailStore(QObject* parent = nullptr);
    ~PDFThumbnailStore() override;

    static QString cacheKey(const QString& documentID, std::int64_t pageIndex);
    // Bytes per row times height, at least 1.
    static std::int64_t cost(const QImage& image);

    // A cached image at once; otherwise none, and `done` gets the result later on the main
    // thread, unless the ticket is cancelled first. A render that has begun still fills the cache.
    std::optional<QImage> thumbnail(const QString& path, const QString& documentID, std::int64_t pageIndex,
                                    const std::shared_ptr<ThumbnailTicket>& ticket, Callback done);

    // Engine instances for that file come from here, for renderers started after the call:
    // instances of the document the reader already opened, which share its engine's caches,
    // in place of opening the file once more.
    using Opener = std::function<std::unique_ptr<PdfDocument>()>;
    void setOpener(const QString& path, Opener opener);

    ThumbnailCache& cache() { return m_cache; }
    std::size_t rendererCount() const { return m_renderers.size(); }
    // Renders that actually ran (not dropped as cancelled), for tests and benchmarks.
    std::int64_t renderCount() const { return m_renderCount; }

signals:
    // A page's thumbnail was cached.
    void thumbnailCached(const QString& key);

private:
    ThumbnailCache m_cache;
    // Shared with the render under way, which may outlive the store.
    std::unordered_map<std::string, std::shared_ptr<PDFThumbnailRenderer>> m_renderers;
    std::unordered_map<std::string, Opener> m_openers;
    std::int64_t m_renderCount = 0;
};

}  // namespace qf
