#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qf {

// A book's cover in one library: the library root and the book's identity fingerprint. Which
// file that is, the store alone says (SafePaths::tryCoverFile); the cache asks it on its workers.
struct CoverKey {
    QString libraryRoot;
    QString fingerprint;
    bool operator==(const CoverKey&) const = default;
};
size_t qHash(const CoverKey& key, size_t seed = 0) noexcept;

// Decoded cover images for every view that shows covers. Nothing here touches the file system
// on the main thread: files are found, measured and decoded on worker threads.
//  - `shape` tells what is known before the picture: whether the cover is an image and its
//    pixel size, read from the file's header (`probe`). Layouts size covers from it, so a
//    picture arriving later never moves anything.
//  - `lookup` gives the picture, or queues its decoding first in line. A picture decoded before
//    a frame is painted is given to that frame, even while its announcement is still queued.
//  - `prefetch` decodes ahead of scrolling; a newer list replaces the older one.
// Pictures are kept within a byte budget (least recently used first out); shapes are kept for
// every cover seen.
class CoverImageCache : public QObject {
    Q_OBJECT
public:
    struct Lookup {
        enum class State { pending, image, none };
        State state = State::pending;
        QImage image;
    };
    struct Shape {
        enum class State { unknown, none, image };
        State state = State::unknown;
        QSize size;  // the file's pixel size, for an image
        std::optional<double> aspectRatio() const;  // width / height
        bool operator==(const Shape&) const = default;
    };

    explicit CoverImageCache(std::int64_t byteBudget = defaultByteBudget, int decodeWidth = defaultDecodeWidth,
                             QObject* parent = nullptr);
    ~CoverImageCache() override;

    // The process's one cache, made on first use on the main thread.
    static CoverImageCache& shared();

    static constexpr std::int64_t defaultByteBudget = 96ll * 1024 * 1024;
    // Covers are decoded at most this many pixels wide: the home's 184-point cover at scale 2.
    static constexpr int defaultDecodeWidth = 368;

    // The picture, known to be missing, or pending (its decoding was queued).
    Lookup lookup(const CoverKey& key);
    // The same without queuing anything: pending when the picture is not decoded yet.
    Lookup cached(const CoverKey& key);
    Shape shape(const CoverKey& key) const;
    // Queues reading the shape of every key whose shape is not known yet, in the given order.
    void probe(const std::vector<CoverKey>& keys);
    // Decodes these covers ahead, nearest first; replaces the list of the last call.
    void prefetch(const std::vector<CoverKey>& keys);
    // The cover's file was written anew: its shape and picture are read again. Until then the
    // old ones stay.
    void reload(const CoverKey& key);
    // Checks every known file again (off the main thread); changed or new files are read anew.
    void revalidate();

    // Waits for queued work and delivers it (tests and benchmarks).
    void waitForIdle();
    // Waits for the workers only: their results stay undelivered until a lookup or the event
    // loop takes them (tests of what a frame shows).
    void waitForWorkers();

    std::int64_t byteBudget() const { return m_budget; }
    std::int64_t cachedBytes() const;

signals:
    // A decoding finished (picture or none).
    void imageReady(const qf::CoverKey& key);
    // These covers' shapes became known or changed.
    void shapesChanged(const QList<qf::CoverKey>& keys);

private:
    struct FileStamp {
        qint64 modified = -1;
        qint64 size = -1;
        bool operator==(const FileStamp&) const = default;
    };
    struct Entry {
        Shape shape;
        FileStamp stamp;
        std::uint32_t generation = 0;  // results of an older generation are dropped
        bool probing = false;
        bool decoding = false;
        bool urgent = false;  // a paint waits for the decoding
    };
    // Queues in the order the workers serve them.
    enum class Rank { firstProbes, urgent, probes, reload, prefetch };
    struct Work;
    struct Result;
    struct Shared;

    void enqueue(Rank rank, std::vector<Work> work);
    void queueDecode(const CoverKey& key, Entry& entry, Rank rank);
    void queueProbe(const CoverKey& key, Entry& entry, Rank rank);
    void take();
    void deliver();
    void apply(Result& result);

    std::int64_t m_budget;
    int m_decodeWidth;
    int m_workers;
    QHash<CoverKey, Entry> m_entries;
    QCache<CoverKey, QImage> m_images;  // cost in KiB
    QList<CoverKey> m_readyToAnnounce;
    QList<CoverKey> m_shapesToAnnounce;
    QThreadPool m_pool;
    std::shared_ptr<Shared> m_shared;
};

}  // namespace qf
