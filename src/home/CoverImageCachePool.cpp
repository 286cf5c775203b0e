// The cover cache's workers: the process's one cache, its pool and that pool's end (by the
// application's one deadline), and the waits of tests and benchmarks.

#include "CoverImageCache.h"

#include "CoverImageCacheInternal.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include "platform/core/ApplicationEnd.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qf {

namespace {

CoverImageCache* sharedCache = nullptr;

int millisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return int(std::clamp<std::int64_t>(left.count(), 0, std::numeric_limits<int>::max()));
}

// The caches there are, on the main thread. Their workers end by the application's one
// deadline: a picture being scaled on one still uses Qt's own pool, which the application
// object's end deletes.
struct LiveCaches {
    std::mutex mutex;
    std::vector<CoverImageCache*> caches;
    bool registered = false;
    // The pools of caches that went with workers left running, kept until the process ends.
    std::vector<std::unique_ptr<QThreadPool>> left;
};

LiveCaches& liveCaches()
{
    static auto* live = new LiveCaches;
    return *live;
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
    m_shared->owner = this;
    m_pool->setMaxThreadCount(m_workers + 1);  // one more for revalidation
    LiveCaches& live = liveCaches();
    std::lock_guard lock(live.mutex);
    live.caches.push_back(this);
    if (!std::exchange(live.registered, true))
        ApplicationEnd::registerWork("cover reads", [](std::chrono::steady_clock::time_point deadline) {
            std::vector<CoverImageCache*> caches;
            {
                std::lock_guard lock(liveCaches().mutex);
                caches = liveCaches().caches;
            }
            bool ended = true;
            for (CoverImageCache* cache : caches)
                ended = cache->stopWorkers(deadline) && ended;
            return ended;
        });
}

CoverImageCache::~CoverImageCache()
{
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->alive = false;
        m_shared->owner = nullptr;
    }
    m_pool->clear();
    // Workers the end left running are not waited for again, nor any past its deadline: they
    // hold what they use, and end with the process. Before the end, a cache waits for its own.
    bool ended = false;
    if (!m_workersLeft) {
        if (const auto deadline = ApplicationEnd::deadline())
            ended = m_pool->waitForDone(millisecondsUntil(*deadline));
        else
            ended = m_pool->waitForDone();
    }
    LiveCaches& live = liveCaches();
    std::lock_guard lock(live.mutex);
    std::erase(live.caches, this);
    if (!ended)
        live.left.push_back(std::move(m_pool));
}

CoverImageCache& CoverImageCache::shared()
{
    static CoverImageCache* cache = [] {
        sharedCache = new CoverImageCache(defaultByteBudget, decodeWidthForScreens(),
                                          QCoreApplication::instance());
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

bool CoverImageCache::stopWorkers(std::chrono::steady_clock::time_point deadline)
{
    m_shared->alive = false;
    m_pool->clear();
    if (m_workersLeft || !m_pool->waitForDone(millisecondsUntil(deadline)))
        m_workersLeft = true;
    return !m_workersLeft;
}

void CoverImageCache::waitForIdle()
{
    for (;;) {
        m_pool->waitForDone();
        QCoreApplication::processEvents();
        deliver();
        QMutexLocker lock(&m_shared->mutex);
        const bool queued = std::any_of(m_shared->queues.begin(), m_shared->queues.end(),
                                        [](const auto& queue) { return !queue.empty(); });
        if ((!queued || m_shared->held) && m_shared->runners == 0 && m_shared->arrived.empty()
            && m_pool->activeThreadCount() == 0)
            return;
    }
}

void CoverImageCache::waitForWorkers()
{
    m_pool->waitForDone();
}

}  // namespace qf
