#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <chrono>
#include <cstdint>
#include <functional>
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
//    picture arriving later never moves anything. Covers are the store's PNG files, read by a
//    path of their own; a file of any other format the toolkit reads shows too, and data that
//    is no image is no cover.
//  - `cached` gives the picture if it is decoded. A picture decoded before a frame is painted is
//    given to that frame, even while its announcement is still queued.
//  - `request` says which covers a view has on screen and which lie near it. On-screen covers
//    are decoded first, those of the view that moved last first; a decoding that no view wants
//    any more (its tile was scrolled away) is dropped before it starts, so what the user stopped
//    on never waits behind what they scrolled past. Nor behind the shapes of the whole library:
//    those read on one worker at most, and pause while covers on screen wait.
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
    // What tells a cover's file from the one read before: a file put in its place (renamed over
    // it) is another file even with the same size and time.
    struct FileStamp {
        qint64 modified = -1;
        qint64 size = -1;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const FileStamp&) const = default;
    };

    explicit CoverImageCache(std::int64_t byteBudget = defaultByteBudget, int decodeWidth = 2 * coverPointWidth,
                             QObject* parent = nullptr);
    ~CoverImageCache() override;

    // The process's one cache, made on first use on the main thread.
    static CoverImageCache& shared();

    static constexpr std::int64_t defaultByteBudget = 96ll * 1024 * 1024;
    // The widest a cover is drawn, in points: the home's covers.
    static constexpr int coverPointWidth = 184;
    // Covers are decoded at most this many pixels wide: the widest cover on the densest of the
    // screens with these device pixel ratios (scale 2 when none is known).
    static int decodeWidthFor(const QList<double>& devicePixelRatios);
    // The decode width for the application's screens now.
    static int decodeWidthForScreens();

    int decodeWidth() const { return m_decodeWidth; }
    // A wider decode width has the pictures decoded narrower than it (and than their files) read
    // again; they show as they are until then. A narrower one keeps the pictures it has.
    void setDecodeWidth(int width);

    // A decoded cover brought down to at most `width` pixels wide (its aspect kept), premultiplied.
    static QImage scaledForDisplay(QImage image, int width);

    // The picture, known to be missing, or pending (not decoded yet). Queues nothing.
    Lookup cached(const CoverKey& key);
    Shape shape(const CoverKey& key) const;
    // Queues reading the shape of every key whose shape is not known yet, in the given order.
    // The first few of a call go ahead of everything; the rest take one worker at most, and only
    // while no cover on screen waits to be decoded or is being decoded.
    void probe(const std::vector<CoverKey>& keys);
    // The covers `view` shows now, and those near them, nearest first; replaces what the view
    // asked for before. Covers on screen are decoded before the near ones, and those of the most
    // recently changed request before the others. A view that is destroyed wants nothing.
    void request(const QObject* view, std::vector<CoverKey> onScreen, std::vector<CoverKey> near = {});
    // The cover's file was written anew: its shape and picture are read again. Until then the
    // old ones stay.
    void reload(const CoverKey& key);
    // Checks every known file again (off the main thread); changed or new files are read anew.
    void revalidate();

    // Waits for queued work and delivers it (tests and benchmarks).
    void waitForIdle();
    // Waits for the workers only: their results stay undelivered until a paint or the event
    // loop takes them (tests of what a frame shows).
    void waitForWorkers();
    // While held, workers start nothing new, so the queue can be seen as it stands (tests).
    void holdWorkers(bool hold);
    // The covers waiting to be decoded, in the order the workers will take them (tests).
    std::vector<CoverKey> queuedDecodes() const;
    // What a worker is about to read.
    enum class Batch { onScreen, bulkProbes, other };
    // Called on a worker before it reads each batch; it may block there, keeping the worker busy
    // (tests). A hook that blocks must be let go before the cache is destroyed.
    void setWorkerHook(std::function<void(Batch)> hook);
    // Workers started and not yet idle (tests).
    int busyWorkers() const;

    std::int64_t byteBudget() const { return m_budget; }
    std::int64_t cachedBytes() const;

signals:
    // A decoding finished (picture or none).
    void imageReady(const qf::CoverKey& key);
    // These covers' shapes became known or changed.
    void shapesChanged(const QList<qf::CoverKey>& keys);

private:
    struct Entry {
        Shape shape;
        FileStamp stamp;
        std::uint32_t generation = 0;  // results of an older generation are dropped
        bool probing = false;
        bool decoding = false;  // queued or on a worker
        bool stale = false;     // the picture held is of a file since written anew
    };
    // What one view asked for; `turn` orders views by their latest change, newest first.
    struct ViewRequest {
        std::vector<CoverKey> onScreen;
        std::vector<CoverKey> near;
        std::uint64_t turn = 0;
    };
    // Queues in the order the workers serve them, except that the bulk of the probes (`probes`)
    // take one worker at most and wait while covers on screen are queued or being decoded.
    enum class Rank { firstProbes, onScreen, probes, reload, near };
    struct Work;
    struct Result;
    struct Shared;

    // Starts nothing more and waits for the running work until `deadline`: the application's end.
    // False when some was still running then; it is not waited for again.
    bool stopWorkers(std::chrono::steady_clock::time_point deadline);
    void enqueue(Rank rank, std::vector<Work> work);
    void startRunners();
    void queueDecode(const CoverKey& key, Entry& entry, Rank rank);
    void queueProbe(const CoverKey& key, Entry& entry, Rank rank);
    // Builds the on-screen and near queues anew from what the views want now.
    void requeueViews();
    void take();
    void deliver();
    void apply(Result& result);

    std::int64_t m_budget;
    int m_decodeWidth;
    int m_workers;
    QHash<CoverKey, Entry> m_entries;
    QHash<const QObject*, ViewRequest> m_views;
    std::uint64_t m_turn = 0;
    QCache<CoverKey, QImage> m_images;  // cost in KiB
    QList<CoverKey> m_readyToAnnounce;
    QList<CoverKey> m_shapesToAnnounce;
    // Left to end with the process when the end cut its work: its threads still use it.
    std::unique_ptr<QThreadPool> m_pool = std::make_unique<QThreadPool>();
    bool m_workersLeft = false;
    std::shared_ptr<Shared> m_shared;
};

}  // namespace qf
