#include "CoverImageCache.h"

#include "store/LibraryAccess.h"
#include "store/SafePaths.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMetaObject>
#include <QMutex>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <deque>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {

size_t qHash(const CoverKey& key, size_t seed) noexcept
{
    return qHashMulti(seed, key.libraryRoot, key.fingerprint);
}

std::optional<double> CoverImageCache::Shape::aspectRatio() const
{
    if (state != State::image || size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    return double(size.width()) / double(size.height());
}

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

namespace {

constexpr std::size_t probesPerTurn = 32;

// Halves a 32-bit image by averaging each 2 × 2 block (an odd last row or column is dropped).
// Averaging premultiplied pixels is exact, and on a cover at the store's size it costs a few
// instructions a pixel where the toolkit's smooth scaling of the whole picture costs tens.
QImage halved(const QImage& image)
{
    const int width = image.width() / 2;
    const int height = image.height() / 2;
    QImage half(width, height, image.format());
    if (half.isNull())
        return {};
    // Each pixel's four 8-bit channels spread into 16-bit lanes, so four pixels add up in one word.
    const auto spread = [](std::uint32_t p) {
        return std::uint64_t(p & 0x00FF00FFu) | (std::uint64_t(p & 0xFF00FF00u) << 24);
    };
    for (int y = 0; y < height; ++y) {
        const auto* top = reinterpret_cast<const std::uint32_t*>(image.constScanLine(2 * y));
        const auto* bottom = reinterpret_cast<const std::uint32_t*>(image.constScanLine(2 * y + 1));
        auto* out = reinterpret_cast<std::uint32_t*>(half.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint64_t sum = spread(top[2 * x]) + spread(top[2 * x + 1]) + spread(bottom[2 * x])
                + spread(bottom[2 * x + 1]) + 0x0002000200020002ull;
            const std::uint64_t mean = (sum >> 2) & 0x00FF00FF00FF00FFull;
            out[x] = std::uint32_t(mean & 0x00FF00FFu) | std::uint32_t((mean >> 24) & 0xFF00FF00u);
        }
    }
    return half;
}

}  // namespace

QImage CoverImageCache::scaledForDisplay(QImage image, int width)
{
    if (image.isNull() || image.width() <= width)
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.hasAlphaChannel())
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    else if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_RGB32);
    // The height of the whole picture's aspect, which a halved odd edge would round otherwise.
    const int height = std::max(1, int(double(image.height()) * width / image.width() + 0.5));
    // Halved while still at least twice as wide as wanted, then smoothly scaled the rest of the
    // way: the same area average as scaling at once, for a fraction of the work.
    while (image.width() / 2 >= width && image.height() / 2 >= height)
        image = halved(image);
    if (image.size() != QSize(width, height))
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // In place where the picture is its own (an opaque one only changes its format's name).
    return std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

namespace {

qint64 modifiedMs(const struct stat& info)
{
    return qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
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

// A regular file's stamp and its first `limit` bytes (all of it for -1), from one open that does
// not block: something other than a file (a pipe) in a cover's place must not hold a worker.
struct FileBytes {
    qint64 modified = -1;
    qint64 size = -1;
    QByteArray data;
};

std::optional<FileBytes> readFileStart(const QString& path, qint64 limit)
{
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0)
        return std::nullopt;
    const auto closing = qScopeGuard([handle] { ::close(handle); });
    struct stat info {};
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    FileBytes file{modifiedMs(info), qint64(info.st_size), {}};
    const qint64 wanted = limit < 0 ? file.size : std::min(limit, file.size);
    file.data.resize(qsizetype(wanted));
    qint64 read = 0;
    while (read < wanted) {
        const ssize_t got = ::read(handle, file.data.data() + read, std::size_t(wanted - read));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        read += got;
    }
    file.data.truncate(qsizetype(read));
    return file;
}

// Where a runner decodes its covers, one after another. A picture at the store's size is a few
// megabytes, and in a new process most of a decode's time went to the system handing out fresh
// pages for each one; reused, only a runner's first decode pays for them. Freed when the runner
// ends.
struct DecodeBuffer {
    QImage whole;
};

// The size of the PNG image in `data`, and its picture when `into` is given (decoded into it).
std::pair<QSize, QImage> readPNG(QByteArray& data, DecodeBuffer* into)
{
    // Other data is told apart by its first bytes, before the PNG reader complains of it.
    if (!data.startsWith("\x89PNG\r\n\x1a\n"))
        return {};
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);  // the store writes PNG files only
    const QSize size = reader.size();
    if (!into)
        return {size, QImage()};
    // The reader writes into a picture of the same size and format in place.
    if (!reader.read(&into->whole))
        return {size, QImage()};
    return {size, into->whole};
}

// The bytes a probe reads: the store's covers have their header chunks well within them.
constexpr qint64 headerBytes = 4096;

// The store names the file; a missing file, a refused name or data that is not a PNG image all
// mean no cover. One open and one read of the file (a probe reads its start only): the stamp
// comes from the open file, and the reader is told the format rather than guessing it. Runs on
// a worker.
void readCover(const SafePaths::CoversFolder& covers, const CoverKey& key, bool decode, int decodeWidth,
               DecodeBuffer& buffer, CoverImageCache::Shape& shape, qint64& modified, qint64& fileSize, std::optional<QImage>& picture)
{
    shape = {CoverImageCache::Shape::State::none, {}};
    const std::optional<QString> path = covers.tryCoverFile(key.fingerprint);
    if (!path)
        return;
    std::optional<FileBytes> file = readFileStart(*path, decode ? -1 : headerBytes);
    if (!file)
        return;
    auto [size, image] = readPNG(file->data, decode ? &buffer : nullptr);
    // A header longer than the start read: the whole file then.
    if (!decode && !size.isValid() && file->data.size() < file->size) {
        file = readFileStart(*path, -1);
        if (!file)
            return;
        std::tie(size, image) = readPNG(file->data, nullptr);
    }
    modified = file->modified;
    fileSize = file->size;
    if (!decode) {
        if (size.isValid() && !size.isEmpty())
            shape = {CoverImageCache::Shape::State::image, size};
        return;
    }
    if (image.isNull())
        return;
    shape = {CoverImageCache::Shape::State::image, size.isValid() ? size : image.size()};
    picture = CoverImageCache::scaledForDisplay(std::move(image), decodeWidth);
}

}  // namespace

CoverImageCache::CoverImageCache(std::int64_t byteBudget, int decodeWidth, QObject* parent)
    : QObject(parent)
    , m_budget(byteBudget)
    , m_decodeWidth(decodeWidth)
    , m_workers(std::max(1, std::min(2, QThread::idealThreadCount())))
    , m_images(qsizetype(std::max<std::int64_t>(1, byteBudget / 1024)))
    , m_shared(std::make_shared<Shared>())
{
    m_pool.setMaxThreadCount(m_workers + 1);  // one more for revalidation
}

CoverImageCache::~CoverImageCache()
{
    m_shared->alive = false;
    m_pool.clear();
    m_pool.waitForDone();
}

namespace {

CoverImageCache* sharedCache = nullptr;

QList<double> screenPixelRatios()
{
    QList<double> ratios;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (const QScreen* screen : QGuiApplication::screens())
            ratios.push_back(screen->devicePixelRatio());
    }
    return ratios;
}

// The shared cache goes with the application object's children, after that object's end has
// deleted Qt's own pool, which a picture being scaled on a worker still uses: its workers end
// first, as the application's end begins.
void stopSharedCacheAtApplicationEnd()
{
    if (sharedCache)
        sharedCache->stopWorkers(std::chrono::seconds(2));
}

}  // namespace

CoverImageCache& CoverImageCache::shared()
{
    static CoverImageCache* cache = [] {
        sharedCache = new CoverImageCache(defaultByteBudget, decodeWidthForScreens(),
                                          QCoreApplication::instance());
        if (QCoreApplication::instance())
            qAddPostRoutine(stopSharedCacheAtApplicationEnd);
        // Decoded for the screens there are: a screen added, or one made denser, may want more.
        if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            const auto follow = [] { sharedCache->setDecodeWidth(decodeWidthForScreens()); };
            const auto watch = [follow](QScreen* screen) {
                QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, sharedCache, follow);
                QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, sharedCache, follow);
            };
            for (QScreen* screen : QGuiApplication::screens())
                watch(screen);
            QObject::connect(gui, &QGuiApplication::screenAdded, sharedCache, [watch, follow](QScreen* screen) {
                watch(screen);
                follow();
            });
        }
        return sharedCache;
    }();
    return *cache;
}

int CoverImageCache::decodeWidthFor(const QList<double>& devicePixelRatios)
{
    double densest = 0;
    for (const double ratio : devicePixelRatios) {
        if (std::isfinite(ratio) && ratio > densest)
            densest = ratio;
    }
    if (densest <= 0)
        densest = 2;
    return std::max(coverPointWidth, int(std::ceil(coverPointWidth * densest - 0.001)));
}

int CoverImageCache::decodeWidthForScreens()
{
    return decodeWidthFor(screenPixelRatios());
}

void CoverImageCache::setDecodeWidth(int width)
{
    width = std::max(1, width);
    if (width == m_decodeWidth)
        return;
    const bool wider = width > m_decodeWidth;
    m_decodeWidth = width;
    if (!wider)
        return;
    bool queued = false;
    for (const CoverKey& key : m_images.keys()) {
        const QImage* image = m_images.object(key);
        auto entry = m_entries.find(key);
        if (!image || entry == m_entries.end() || image->width() >= width
            || entry->shape.size.width() <= image->width())
            continue;
        // As for a cover written anew: the old picture stays until the new one comes.
        ++entry->generation;
        entry->probing = false;
        entry->decoding = false;
        queueDecode(key, *entry, Rank::reload);
        queued = true;
    }
    if (queued)
        requeueViews();
}

void CoverImageCache::stopWorkers(std::chrono::milliseconds limit)
{
    m_shared->alive = false;
    m_pool.clear();
    if (!m_pool.waitForDone(int(limit.count())))
        qWarning("Cover workers were still running at the end; they are not waited for.");
}

void CoverImageCache::enqueue(Rank rank, std::vector<Work> work)
{
    if (work.empty())
        return;
    {
        QMutexLocker lock(&m_shared->mutex);
        auto& queue = m_shared->queues[std::size_t(rank)];
        for (Work& item : work)
            queue.push_back(std::move(item));
    }
    startRunners();
}

void CoverImageCache::startRunners()
{
    int start = 0;
    {
        QMutexLocker lock(&m_shared->mutex);
        if (m_shared->held)
            return;
        // Bulk probes need one worker at most, and none until the covers on screen are done:
        // the worker that decodes the last of those goes on with them.
        std::size_t queued = 0;
        for (std::size_t rank = 0; rank < m_shared->queues.size(); ++rank) {
            const auto& queue = m_shared->queues[rank];
            if (Rank(rank) != Rank::probes)
                queued += queue.size();
            else if (!queue.empty() && m_shared->bulkMayStart())
                queued += 1;
        }
        start = std::max(0, int(std::min<std::size_t>(std::size_t(m_workers), std::size_t(m_shared->runners) + queued))
                                - m_shared->runners);
        m_shared->runners += start;
    }
    for (int i = 0; i < start; ++i) {
        // Each runner serves the queues in rank order until it finds nothing it may take. The
        // cache waits for its workers before it goes, and a call posted to it dies with it.
        m_pool.start([this, shared = m_shared] {
            DecodeBuffer buffer;
            for (;;) {
                std::vector<Work> batch;
                Rank rank = Rank::firstProbes;
                std::function<void(Batch)> hook;
                {
                    QMutexLocker lock(&shared->mutex);
                    for (std::size_t r = 0; r < shared->queues.size() && shared->alive && !shared->held; ++r) {
                        auto& queue = shared->queues[r];
                        if (queue.empty() || (Rank(r) == Rank::probes && !shared->bulkMayStart()))
                            continue;
                        while (!queue.empty() && (batch.empty() || (!queue.front().decode && batch.size() < probesPerTurn))) {
                            const bool decode = queue.front().decode;
                            batch.push_back(std::move(queue.front()));
                            queue.pop_front();
                            if (decode)
                                break;
                        }
                        rank = Rank(r);
                        break;
                    }
                    if (batch.empty()) {
                        --shared->runners;
                        return;
                    }
                    if (rank == Rank::onScreen)
                        ++shared->onScreenRunning;
                    else if (rank == Rank::probes)
                        ++shared->bulkRunning;
                    else if (rank == Rank::firstProbes)
                        ++shared->firstProbesRunning;
                    hook = shared->hook;
                }
                if (hook)
                    hook(rank == Rank::onScreen ? Batch::onScreen : rank == Rank::probes ? Batch::bulkProbes : Batch::other);
                std::vector<Result> results;
                results.reserve(batch.size());
                BatchFolders folders;
                for (const Work& item : batch) {
                    Result result;
                    result.key = item.key;
                    result.generation = item.generation;
                    result.decode = item.decode;
                    readCover(folders.of(item.key.libraryRoot), item.key, item.decode, item.width, buffer, result.shape,
                              result.stamp.modified, result.stamp.size, result.image);
                    results.push_back(std::move(result));
                }
                bool first = false;
                {
                    QMutexLocker lock(&shared->mutex);
                    if (rank == Rank::onScreen)
                        --shared->onScreenRunning;
                    else if (rank == Rank::probes)
                        --shared->bulkRunning;
                    else if (rank == Rank::firstProbes)
                        --shared->firstProbesRunning;
                    first = shared->arrived.empty();
                    for (Result& result : results)
                        shared->arrived.push_back(std::move(result));
                    shared->arrivedCount.store(int(shared->arrived.size()));
                }
                if (first)
                    QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
            }
        });
    }
}

CoverImageCache::Lookup CoverImageCache::cached(const CoverKey& key)
{
    // A picture decoded since the last delivery belongs to this frame already.
    if (m_shared->arrivedCount.load(std::memory_order_relaxed) > 0)
        take();
    if (QImage* image = m_images.object(key))
        return {Lookup::State::image, *image};
    const auto it = m_entries.constFind(key);
    if (it != m_entries.constEnd() && it->shape.state == Shape::State::none)
        return {Lookup::State::none, {}};
    return {Lookup::State::pending, {}};
}

CoverImageCache::Shape CoverImageCache::shape(const CoverKey& key) const
{
    auto it = m_entries.constFind(key);
    return it == m_entries.cend() ? Shape{} : it->shape;
}

void CoverImageCache::queueDecode(const CoverKey& key, Entry& entry, Rank rank)
{
    entry.decoding = true;
    enqueue(rank, {Work{key, entry.generation, true, m_decodeWidth}});
}

void CoverImageCache::queueProbe(const CoverKey& key, Entry& entry, Rank rank)
{
    entry.probing = true;
    enqueue(rank, {Work{key, entry.generation, false, m_decodeWidth}});
}

void CoverImageCache::probe(const std::vector<CoverKey>& keys)
{
    // The first covers of the list are the first on screen: they go ahead of everything.
    constexpr std::size_t firstCount = 48;
    std::vector<Work> first;
    std::vector<Work> rest;
    if (m_entries.capacity() < m_entries.size() + qsizetype(keys.size()))
        m_entries.reserve(m_entries.size() + qsizetype(keys.size()));
    for (const CoverKey& key : keys) {
        Entry& entry = m_entries[key];
        // Also while its picture is queued: that decoding may yet be dropped.
        if (entry.shape.state != Shape::State::unknown || entry.probing)
            continue;
        entry.probing = true;
        (first.size() < firstCount ? first : rest).push_back(Work{key, entry.generation, false, m_decodeWidth});
    }
    enqueue(Rank::firstProbes, std::move(first));
    enqueue(Rank::probes, std::move(rest));
}

void CoverImageCache::request(const QObject* view, std::vector<CoverKey> onScreen, std::vector<CoverKey> near)
{
    auto it = m_views.find(view);
    if (it == m_views.end()) {
        it = m_views.insert(view, {});
        connect(view, &QObject::destroyed, this, [this, view] {
            if (m_views.remove(view))
                requeueViews();
        });
    }
    if (it->onScreen != onScreen || it->near != near) {
        it->onScreen = std::move(onScreen);
        it->near = std::move(near);
        it->turn = ++m_turn;
    } else {
        // The same covers as before: only one that is neither kept nor on its way (its picture
        // was pushed out of the budget) needs asking for again.
        const auto settled = [this](const CoverKey& key) {
            if (m_images.contains(key))
                return true;
            const auto entry = m_entries.constFind(key);
            return entry != m_entries.cend() && (entry->decoding || entry->shape.state == Shape::State::none);
        };
        if (std::all_of(it->onScreen.begin(), it->onScreen.end(), settled)
            && std::all_of(it->near.begin(), it->near.end(), settled))
            return;
    }
    requeueViews();
}

void CoverImageCache::requeueViews()
{
    std::vector<const ViewRequest*> views;
    views.reserve(std::size_t(m_views.size()));
    for (const ViewRequest& view : std::as_const(m_views))
        views.push_back(&view);
    std::sort(views.begin(), views.end(), [](const ViewRequest* a, const ViewRequest* b) { return a->turn > b->turn; });
    {
        QMutexLocker lock(&m_shared->mutex);
        auto& onScreenQueue = m_shared->queues[std::size_t(Rank::onScreen)];
        auto& nearQueue = m_shared->queues[std::size_t(Rank::near)];
        auto& reloadQueue = m_shared->queues[std::size_t(Rank::reload)];
        // What no worker has taken yet is given up, then asked for again if still wanted.
        for (const auto* queue : {&onScreenQueue, &nearQueue}) {
            for (const Work& work : *queue) {
                auto entry = m_entries.find(work.key);
                if (entry != m_entries.end() && entry->generation == work.generation)
                    entry->decoding = false;
            }
        }
        onScreenQueue.clear();
        nearQueue.clear();
        QSet<CoverKey> queued;
        const auto want = [&](const CoverKey& key, bool onScreen) {
            if (queued.contains(key) || m_images.contains(key))
                return;
            Entry& entry = m_entries[key];
            if (entry.shape.state == Shape::State::none)
                return;
            if (entry.decoding) {
                // A worker has it, or it waits for a reload behind every probe: a cover on
                // screen goes first.
                if (!onScreen)
                    return;
                const auto reload = std::find_if(reloadQueue.begin(), reloadQueue.end(),
                                                 [&](const Work& work) { return work.decode && work.key == key; });
                if (reload == reloadQueue.end())
                    return;
                reloadQueue.erase(reload);
            }
            entry.decoding = true;
            queued.insert(key);
            (onScreen ? onScreenQueue : nearQueue).push_back(Work{key, entry.generation, true, m_decodeWidth});
        };
        for (const ViewRequest* view : views)
            for (const CoverKey& key : view->onScreen)
                want(key, true);
        for (const ViewRequest* view : views)
            for (const CoverKey& key : view->near)
                want(key, false);
    }
    startRunners();
}

void CoverImageCache::reload(const CoverKey& key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;  // never asked for: read when it is
    Entry& entry = *it;
    ++entry.generation;
    entry.probing = false;
    entry.decoding = false;
    if (m_images.contains(key))
        queueDecode(key, entry, Rank::reload);
    else
        queueProbe(key, entry, Rank::reload);
    // A view that shows it has it read again at once, or queued anew if its old decoding was
    // still waiting.
    requeueViews();
}

void CoverImageCache::revalidate()
{
    std::vector<std::pair<CoverKey, FileStamp>> known;
    known.reserve(std::size_t(m_entries.size()));
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->shape.state != Shape::State::unknown)
            known.emplace_back(it.key(), it->stamp);
    }
    if (known.empty())
        return;
    m_pool.start([this, shared = m_shared, known = std::move(known)] {
        QList<CoverKey> changed;
        BatchFolders folders;
        for (const auto& [key, stamp] : known) {
            if (!shared->alive)
                return;
            FileStamp now;
            if (const auto path = folders.of(key.libraryRoot).tryCoverFile(key.fingerprint)) {
                struct stat info {};
                if (::stat(QFile::encodeName(*path).constData(), &info) == 0 && S_ISREG(info.st_mode))
                    now = {modifiedMs(info), qint64(info.st_size)};
            }
            if (!(now == stamp))
                changed.push_back(key);
        }
        if (!changed.isEmpty())
            QMetaObject::invokeMethod(
                this,
                [this, changed] {
                    for (const CoverKey& key : changed)
                        reload(key);
                },
                Qt::QueuedConnection);
    });
}

void CoverImageCache::take()
{
    std::vector<Result> results;
    {
        QMutexLocker lock(&m_shared->mutex);
        results.swap(m_shared->arrived);
        m_shared->arrivedCount.store(0);
    }
    for (Result& result : results)
        apply(result);
}

void CoverImageCache::apply(Result& result)
{
    auto it = m_entries.find(result.key);
    if (it == m_entries.end() || it->generation != result.generation)
        return;  // read before the file was written anew
    Entry& entry = *it;
    if (result.decode) {
        entry.decoding = false;
        if (result.image) {
            const qsizetype kib = std::max<qsizetype>(1, result.image->sizeInBytes() / 1024);
            m_images.insert(result.key, new QImage(std::move(*result.image)), kib);
        } else {
            m_images.remove(result.key);
        }
        m_readyToAnnounce.push_back(result.key);
    } else {
        entry.probing = false;
    }
    entry.stamp = result.stamp;
    if (!(entry.shape == result.shape)) {
        entry.shape = result.shape;
        m_shapesToAnnounce.push_back(result.key);
    }
}

void CoverImageCache::deliver()
{
    take();
    bool firstShapesPending = false;
    {
        QMutexLocker lock(&m_shared->mutex);
        firstShapesPending = m_shared->firstShapesPending() && !m_shared->held;
    }
    if (!firstShapesPending)
        take();  // the first shapes, arrived meanwhile, go out before the pictures
    const QList<CoverKey> shapes = std::exchange(m_shapesToAnnounce, {});
    if (!shapes.isEmpty())
        emit shapesChanged(shapes);
    if (firstShapesPending)
        return;  // their arrival delivers again, with these pictures
    const QList<CoverKey> ready = std::exchange(m_readyToAnnounce, {});
    for (const CoverKey& key : ready)
        emit imageReady(key);
}

void CoverImageCache::waitForIdle()
{
    for (;;) {
        m_pool.waitForDone();
        QCoreApplication::processEvents();
        deliver();
        QMutexLocker lock(&m_shared->mutex);
        const bool queued = std::any_of(m_shared->queues.begin(), m_shared->queues.end(),
                                        [](const auto& queue) { return !queue.empty(); });
        if ((!queued || m_shared->held) && m_shared->runners == 0 && m_shared->arrived.empty()
            && m_pool.activeThreadCount() == 0)
            return;
    }
}

void CoverImageCache::waitForWorkers()
{
    m_pool.waitForDone();
}

void CoverImageCache::holdWorkers(bool hold)
{
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->held = hold;
    }
    if (!hold)
        startRunners();
}

void CoverImageCache::setWorkerHook(std::function<void(Batch)> hook)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->hook = std::move(hook);
}

int CoverImageCache::busyWorkers() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->runners;
}

std::vector<CoverKey> CoverImageCache::queuedDecodes() const
{
    std::vector<CoverKey> keys;
    QMutexLocker lock(&m_shared->mutex);
    for (const auto& queue : m_shared->queues)
        for (const Work& work : queue)
            if (work.decode)
                keys.push_back(work.key);
    return keys;
}

std::int64_t CoverImageCache::cachedBytes() const
{
    return std::int64_t(m_images.totalCost()) * 1024;
}

}  // namespace qf
