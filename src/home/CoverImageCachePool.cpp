// The cover cache's workers: the process's one cache, its pool and that pool's end, and the
// waits of tests and benchmarks.

#include "CoverImageCache.h"

#include "CoverImageCacheInternal.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <algorithm>

namespace qf {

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

void CoverImageCache::stopWorkers(std::chrono::milliseconds limit)
{
    m_shared->alive = false;
    m_pool.clear();
    if (!m_pool.waitForDone(int(limit.count())))
        qWarning("Cover workers were still running at the end; they are not waited for.");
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

}  // namespace qf
