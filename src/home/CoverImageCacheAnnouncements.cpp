// The cover cache's results: taken from the workers on the main thread, kept within the budget,
// and announced, the first screen's shapes before its pictures.

#include "CoverImageCache.h"

#include "CoverImageCacheInternal.h"

#include <algorithm>
#include <utility>

namespace qf {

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
        entry.stale = false;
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

}  // namespace qf
