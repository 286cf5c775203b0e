#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <memory>
#include <optional>

namespace qf {

// Decoded cover images for every view that shows covers. Covers are never decoded while
// painting: a miss queues the file for decoding on a worker thread and `imageReady` tells when
// it is there. Entries are keyed by path, modification time and size, kept within a byte budget
// (least recently used first out), and a file that is missing or not an image is remembered as
// such until `revalidate`.
class CoverImageCache : public QObject {
    Q_OBJECT
public:
    struct Lookup {
        enum class State { pending, image, none };
        State state = State::pending;
        QImage image;
    };

    explicit CoverImageCache(std::int64_t byteBudget = defaultByteBudget, int decodeWidth = defaultDecodeWidth,
                             QObject* parent = nullptr);
    ~CoverImageCache() override;

    // The process's one cache, made on first use on the main thread.
    static CoverImageCache& shared();

    static constexpr std::int64_t defaultByteBudget = 96ll * 1024 * 1024;
    // Covers are decoded at most this many pixels wide: the home's 184-point cover at scale 2.
    static constexpr int defaultDecodeWidth = 368;

    // The cover at `path`: its image, known to be missing, or pending (decoding was queued).
    Lookup lookup(const QString& path);
    // The aspect ratio (width / height) of a decoded cover, when known.
    std::optional<double> aspectRatio(const QString& path) const;

    // Checks every known file again (off the main thread); changed or new files are decoded anew.
    void revalidate();
    // Waits for queued work (tests and benchmarks).
    void waitForIdle();

    std::int64_t byteBudget() const { return m_budget; }
    std::int64_t cachedBytes() const;

signals:
    void imageReady(const QString& path);

private:
    struct Key {
        qint64 modified = -1;
        qint64 size = -1;
        bool operator==(const Key&) const = default;
    };
    struct Result;
    void queue(const QString& path);
    void finish(const Result& result);

    std::int64_t m_budget;
    int m_decodeWidth;
    QCache<QString, QImage> m_images;     // cost in KiB
    QHash<QString, Key> m_keys;           // key of the decoded or refused file
    QHash<QString, QSize> m_sizes;        // decoded size, kept after eviction for layout
    QSet<QString> m_missing;
    QSet<QString> m_pending;
    QThreadPool m_pool;
    std::shared_ptr<bool> m_alive;
};

}  // namespace qf
