/*
 * Keeps page images in one list ordered by last use, with two hashes of list iterators that find
 * an entry by key or by page. An entry must enter and leave the list, both hashes and the byte
 * total together. One mutex guards all of this and the clients' on-screen keys; the helpers ending
 * in Locked expect it to be held already. Inserting, changing the on-screen keys and releasing a
 * client each end in an eviction pass.
 */
#include "PageCache.h"

#include <algorithm>
#include <cstdlib>

namespace qf {

PageCache::PageCache(std::int64_t budgetBytes)
    : m_budget(budgetBytes)
{
}

std::int64_t PageCache::usedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_used;
}

int PageCache::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_byKey.size());
}

void PageCache::insert(const QString& key, int pageIndex, const QString& variant, const QImage& image)
{
    if (image.isNull())
        return;
    // Widened to 64 bits before multiplying; an image of 2000 by 3000 pixels counts as 24,000,000
    // bytes.
    const std::int64_t bytes = std::int64_t(image.width()) * image.height() * 4;
    std::lock_guard lock(m_mutex);
    // An entry under the same key is taken out first, using its own page and size, or its bytes
    // would be counted twice.
    if (auto it = m_byKey.find(key); it != m_byKey.end()) {
        Order::iterator entry = *it;
        m_used -= entry->bytes;
        m_byPage.remove(entry->pageIndex, entry);
        m_order.erase(entry);
        m_byKey.erase(it);
    }
    // The page's other sizes were only stand-ins until this one came (after a zoom); those a
    // view still has on screen stay.
    for (auto it = m_byPage.find(pageIndex); it != m_byPage.end() && it.key() == pageIndex;) {
        const Order::iterator other = *it;
        if (other->variant == variant && !isOnScreenLocked(other->key)) {
            m_used -= other->bytes;
            m_byKey.remove(other->key);
            it = m_byPage.erase(it);
            // The list entry goes last, since its key and size are read above.
            m_order.erase(other);
        } else {
            ++it;
        }
    }
    m_order.push_front(Entry{key, pageIndex, variant, image, bytes});
    m_byKey.insert(key, m_order.begin());
    m_byPage.insert(pageIndex, m_order.begin());
    m_used += bytes;
    evictLocked();
}

void PageCache::evictLocked()
{
    if (m_order.empty())
        return;
    // From the least recently used on; the newest entry stays even alone over budget, or it
    // would be rendered again forever, and so do the entries on screen.
    Order::iterator entry = std::prev(m_order.end());
    // With a budget of 100 and entries of 60, 30 and 40 from newest to oldest, dropping the 40
    // leaves 90 and ends the loop. If the 40 is on screen, the 30 goes instead, leaving exactly
    // 100.
    while (m_used > m_budget && entry != m_order.begin()) {
        // Taken before the erase, which invalidates the current iterator.
        const Order::iterator newer = std::prev(entry);
        if (!isOnScreenLocked(entry->key)) {
            m_used -= entry->bytes;
            m_byKey.remove(entry->key);
            m_byPage.remove(entry->pageIndex, entry);
            m_order.erase(entry);
        }
        entry = newer;
    }
}

bool PageCache::isOnScreenLocked(const QString& key) const
{
    return std::any_of(m_onScreen.begin(), m_onScreen.end(), [&](const auto& client) { return client.second.contains(key); });
}

void PageCache::keepOnScreen(const void* client, const std::vector<QString>& keys)
{
    std::lock_guard lock(m_mutex);
    QSet<QString>& held = m_onScreen[client];
    held = QSet<QString>(keys.begin(), keys.end());
    // Entries that left the screen may go now.
    evictLocked();
}

// A client must call this before it goes away, or its keys stay exempt from eviction. The pointer
// serves only as an identity and is not dereferenced.
void PageCache::releaseClient(const void* client)
{
    std::lock_guard lock(m_mutex);
    m_onScreen.erase(client);
    evictLocked();
}

QImage PageCache::find(const QString& key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_byKey.constFind(key);
    if (it == m_byKey.constEnd())
        return {};
    // Splicing moves the node without invalidating iterators, so both hashes stay correct.
    m_order.splice(m_order.begin(), m_order, *it);
    return m_order.front().image;
}

bool PageCache::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_byKey.contains(key);
}

QImage PageCache::nearest(int pageIndex, const QString& variant, int targetWidth) const
{
    std::lock_guard lock(m_mutex);
    QImage best;
    int bestDistance = 0;
    for (auto it = m_byPage.constFind(pageIndex); it != m_byPage.constEnd() && it.key() == pageIndex; ++it) {
        const Entry& entry = **it;
        if (entry.variant != variant)
            continue;
        const int distance = std::abs(entry.image.width() - targetWidth);
        // For a target of 800 with widths 700 and 900 held, both are 100 away and 900 is chosen.
        if (best.isNull() || distance < bestDistance
            || (distance == bestDistance && entry.image.width() > best.width())) {
            best = entry.image;
            bestDistance = distance;
        }
    }
    return best;
}

// On-screen keys survive, so the same pages are protected again once they are inserted anew.
void PageCache::clear()
{
    std::lock_guard lock(m_mutex);
    m_order.clear();
    m_byKey.clear();
    m_byPage.clear();
    m_used = 0;
}

}  // namespace qf
