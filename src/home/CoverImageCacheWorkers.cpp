// The cover cache's queues and the runners that serve them in rank order on its pool.

#include "CoverImageCache.h"

#include "CoverImageCacheInternal.h"

#include <algorithm>

namespace qf {

// Moves all the items under one lock, then starts runners once it is released, since startRunners
// takes the same mutex.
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

// Tops the runners up to the work they may take now, never beyond m_workers in all. While the
// workers are held it starts none, and the queues keep what they have.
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
        // With two workers, one runner and three items queued, min(2, 1 + 3) - 1 starts one more;
        // with two runners already going the result is 0.
        start = std::max(0, int(std::min<std::size_t>(std::size_t(m_workers), std::size_t(m_shared->runners) + queued))
                                - m_shared->runners);
        // Counted under the lock, before the pool has them, so that a second call does not start
        // runners for the same work again.
        m_shared->runners += start;
    }
    for (int i = 0; i < start; ++i) {
        // Each runner serves the queues in rank order until it finds nothing it may take. It
        // holds what it uses; what it posts to the cache dies with it.
        m_pool->start([shared = m_shared] {
            // One buffer for each runner, used for read after read, so that no two threads share
            // it.
            covercache::DecodeBuffer buffer;
            for (;;) {
                std::vector<Work> batch;
                Rank rank = Rank::firstProbes;
                std::function<void(Batch)> hook;
                {
                    QMutexLocker lock(&shared->mutex);
                    // The search begins at the first rank again for every batch, so work of an
                    // earlier rank queued meanwhile goes ahead of the rest. When the cache is gone
                    // or held, the loop is skipped, the batch stays empty and the runner ends.
                    for (std::size_t r = 0; r < shared->queues.size() && shared->alive && !shared->held; ++r) {
                        auto& queue = shared->queues[r];
                        if (queue.empty() || (Rank(r) == Rank::probes && !shared->bulkMayStart()))
                            continue;
                        // A turn is one decode alone or several probes up to probesPerTurn. From a
                        // queue of probe, probe, decode, the first turn takes the two probes and
                        // leaves the decode at the front for another turn.
                        while (!queue.empty() && (batch.empty() || (!queue.front().decode && batch.size() < covercache::probesPerTurn))) {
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
                        // Taken off the count under the same lock that found nothing to take: work
                        // queued after this sees one runner fewer and can start a new one, so it
                        // is not left waiting.
                        --shared->runners;
                        return;
                    }
                    if (rank == Rank::onScreen)
                        ++shared->onScreenRunning;
                    else if (rank == Rank::probes)
                        ++shared->bulkRunning;
                    else if (rank == Rank::firstProbes)
                        ++shared->firstProbesRunning;
                    // Copied under the lock but called outside it, so a hook that blocks holds up
                    // this runner and not the queues.
                    hook = shared->hook;
                }
                if (hook)
                    hook(rank == Rank::onScreen ? Batch::onScreen : rank == Rank::probes ? Batch::bulkProbes : Batch::other);
                std::vector<Result> results;
                results.reserve(batch.size());
                covercache::BatchFolders folders;
                for (const Work& item : batch) {
                    Result result;
                    result.key = item.key;
                    // Carried along with the result because reload() raises the entry's
                    // generation: a read begun before it can then be told from a later one.
                    result.generation = item.generation;
                    result.decode = item.decode;
                    covercache::readCover(folders.of(item.key.libraryRoot), item.key, item.decode, item.width, buffer, result.shape,
                              result.stamp, result.image);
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
                    // Only the runner that finds the list empty posts a delivery; results added
                    // before the list is emptied go with that one, which spares the owner a post
                    // per batch.
                    first = shared->arrived.empty();
                    for (Result& result : results)
                        shared->arrived.push_back(std::move(result));
                    shared->arrivedCount.store(int(shared->arrived.size()));
                }
                if (first)
                    shared->postToOwner([](CoverImageCache& cache) { cache.deliver(); });
            }
        });
    }
}

// A hold stops runners from taking more, but a batch already taken is still read and delivered.
void CoverImageCache::holdWorkers(bool hold)
{
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->held = hold;
    }
    // Runners that met the hold have ended, so letting go must start new ones for what is still
    // queued.
    if (!hold)
        startRunners();
}

// A runner that copied the old hook before the change may still call it after this returns.
void CoverImageCache::setWorkerHook(std::function<void(Batch)> hook)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->hook = std::move(hook);
}

// Includes runners handed to the pool that have not begun yet, as they are counted when started.
int CoverImageCache::busyWorkers() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->runners;
}

// Lists the waiting decodes in the order of rank, then of their queue. One that a runner has
// already taken is not among them.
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

}  // namespace qf
