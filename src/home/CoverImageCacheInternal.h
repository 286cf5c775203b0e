#pragma once

// Internal to the cover cache's source files: the work and results its workers pass to the main
// thread, the state they share, and the reading of a cover's file on a worker.

#include "CoverImageCache.h"

#include "platform/core/ApplicationEnd.h"
#include "store/LibraryAccess.h"
#include "store/SafePaths.h"

#include <QMetaObject>
#include <QMutex>

#include <array>
#include <atomic>
#include <deque>

#include <sys/stat.h>

namespace qf {

struct CoverImageCache::Work {
    CoverKey key;
    std::uint32_t generation = 0;
    bool decode = false;  // the whole picture, else only its shape
    int width = 0;        // the decode width when it was queued
};

struct CoverImageCache::Result {
    CoverKey key;
    std::uint32_t generation = 0;
    bool decode = false;
    Shape shape;
    FileStamp stamp;
    std::optional<QImage> image;
};

// What the workers and the main thread share: the queues, and the results not yet taken.
// Workers only read files; every decision is the main thread's.
struct CoverImageCache::Shared {
    std::atomic<bool> alive{true};
    std::atomic<int> arrivedCount{0};
    QMutex mutex;
    std::array<std::deque<Work>, 5> queues;  // by Rank
    int runners = 0;
    int onScreenRunning = 0;  // workers decoding a cover on screen
    int bulkRunning = 0;      // workers reading bulk probes
    int firstProbesRunning = 0;  // workers reading the first screen's shapes
    bool held = false;
    std::vector<Result> arrived;
    std::function<void(Batch)> hook;
    // The cache until it goes. Workers post to it under the mutex, so none reaches a cache that
    // has gone: they may outlive it, cut at the application's end.
    CoverImageCache* owner = nullptr;

    // Runs `call` with the cache on the main thread, unless the cache or the application's end
    // has gone first.
    template <class F>
    void postToOwner(F&& call)
    {
        const ApplicationEnd::PostPermit permit;
        QMutexLocker lock(&mutex);
        if (!permit || !owner)
            return;
        QMetaObject::invokeMethod(
            owner, [cache = owner, call = std::forward<F>(call)]() mutable { call(*cache); }, Qt::QueuedConnection);
    }

    // The bulk of the probes keeps out of the way of the covers on screen: one worker at most,
    // and none while such a cover waits or is being decoded. The worker that decodes the last of
    // them takes the probes up next, so they never wait for long.
    bool bulkMayStart() const
    {
        return bulkRunning == 0 && onScreenRunning == 0 && queues[std::size_t(Rank::onScreen)].empty();
    }

    // The first screen's shapes are read alongside its first pictures; a picture is announced
    // only once they are known, so that what a view lays out for it does not move afterwards.
    bool firstShapesPending() const
    {
        return firstProbesRunning > 0 || !queues[std::size_t(Rank::firstProbes)].empty();
    }
};

namespace covercache {

// Probes a worker takes at once from one queue.
inline constexpr std::size_t probesPerTurn = 32;

inline CoverImageCache::FileStamp stampOf(const struct stat& info)
{
    return {qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000, qint64(info.st_size),
            std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
}

// The covers folder of each library a batch reaches, its real path resolved once a batch.
class BatchFolders {
public:
    const SafePaths::CoversFolder& of(const QString& libraryRoot)
    {
        if (!m_folder || m_root != libraryRoot) {
            m_root = libraryRoot;
            m_folder.emplace(DirectLibraryAccess(libraryRoot));
        }
        return *m_folder;
    }

private:
    QString m_root;
    std::optional<SafePaths::CoversFolder> m_folder;
};

// Where a runner decodes its covers, one after another. A picture at the store's size is a few
// megabytes, and in a new process most of a decode's time went to the system handing out fresh
// pages for each one; reused, only a runner's first decode pays for them. Freed when the runner
// ends.
struct DecodeBuffer {
    QImage whole;
};

// A descriptor of the regular file at `path` and its status, or -1 for anything else, opened
// without waiting on what else may lie there (a named pipe); its reads block as a plain file's
// do. The caller closes it.
int openCoverFile(const QString& path, struct stat& info);

// Whether `data` starts as a PNG file does.
bool isPNG(const QByteArray& data);

// The size of the image in `data`, and its picture when `into` is given: a PNG image is decoded
// into its buffer, any other format the toolkit reads into a picture of its own. An invalid size
// and no picture for data that is no image.
std::pair<QSize, QImage> readPicture(QByteArray& data, DecodeBuffer* into);

// Reads the cover's file on a worker: its shape, its stamp and, with `decode`, its picture at
// most `decodeWidth` wide. A missing file, a refused name or data that is no picture mean no cover.
void readCover(const SafePaths::CoversFolder& covers, const CoverKey& key, bool decode, int decodeWidth,
               DecodeBuffer& buffer, CoverImageCache::Shape& shape, CoverImageCache::FileStamp& stamp,
               std::optional<QImage>& picture);

}  // namespace covercache

}  // namespace qf
