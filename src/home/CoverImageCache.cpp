// The cover cache's lookups and what it is asked for: the shapes to read, and the covers each view
// shows or lies near, queued in the order the workers serve them.

#include "CoverImageCache.h"

#include "CoverImageCacheInternal.h"

#include <QSet>

#include <algorithm>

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
            if (queued.contains(key))
                return;
            // A picture held is wanted again only when its file was written anew since.
            if (m_images.contains(key) && !m_entries.value(key).stale)
                return;
            Entry& entry = m_entries[key];
            if (entry.shape.state == Shape::State::none)
                return;
            if (entry.decoding) {
                // A worker has it, or it waits for a reload behind every probe: a cover on
                // screen goes first, whether it shows a placeholder or its old picture.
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

}  // namespace qf
