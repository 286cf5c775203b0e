#pragma once

#include <QHash>
#include <QSet>
#include <QImage>
#include <QString>

#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace qf {

// Rendered page bitmaps by key text, held up to a byte budget (4 bytes a pixel); the least
// recently used go first, except the bitmaps a view has on screen: those stay even when they
// alone exceed the budget, or a page shown would be evicted by its own neighbours and drawn
// again and again. Every bitmap also records its page and a variant tag (the theme), so that a
// page waiting for a new size can be shown stretched from the nearest size held.
// Thread-safe; returned images are shared copies.
class PageCache {
public:
    explicit PageCache(std::int64_t budgetBytes);

    std::int64_t budgetBytes() const { return m_budget; }
    std::int64_t usedBytes() const;
    int count() const;

    // Replaces the page's bitmaps of other sizes for the variant, except those on screen.
    void insert(const QString& key, int pageIndex, const QString& variant, const QImage& image);
    // The bitmap under the key (marking it recently used), or a null image.
    QImage find(const QString& key);
    bool contains(const QString& key) const;
    // Of the page's bitmaps for the variant, the one whose width is nearest to the target
    // (a larger one wins a tie); a null image when there is none. Does not mark it used.
    QImage nearest(int pageIndex, const QString& variant, int targetWidth) const;
    void clear();

    // The keys a client has on screen now (replacing its earlier ones), kept from eviction;
    // keys not cached yet are kept once they come.
    void keepOnScreen(const void* client, const std::vector<QString>& keys);
    void releaseClient(const void* client);

private:
    struct Entry {
        QString key;
        int pageIndex = 0;
        QString variant;
        QImage image;
        std::int64_t bytes = 0;
    };
    using Order = std::list<Entry>;

    void evictLocked();
    bool isOnScreenLocked(const QString& key) const;

    const std::int64_t m_budget;
    mutable std::mutex m_mutex;
    Order m_order;  // most recently used first
    QHash<QString, Order::iterator> m_byKey;
    QMultiHash<int, Order::iterator> m_byPage;
    std::int64_t m_used = 0;
    std::unordered_map<const void*, QSet<QString>> m_onScreen;
};

}  // namespace qf
