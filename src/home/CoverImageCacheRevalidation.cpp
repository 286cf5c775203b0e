// The cover cache's second reads: a cover written anew, and a check of every known file's stamp.

#include "CoverImageCache.h"

#include "CoverImageCacheInternal.h"

#include <QFile>

namespace qf {

void CoverImageCache::reload(const CoverKey& key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;  // never asked for: read when it is
    Entry& entry = *it;
    ++entry.generation;
    entry.probing = false;
    entry.decoding = false;
    entry.stale = m_images.contains(key);
    if (entry.stale)
        queueDecode(key, entry, Rank::reload);
    else
        queueProbe(key, entry, Rank::reload);
    // A view that shows it has it read again at once, ahead of the bulk of the probes, also
    // while it still shows the old picture; or queued anew if its old decoding was still waiting.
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
    m_pool->start([shared = m_shared, known = std::move(known)] {
        QList<CoverKey> changed;
        covercache::BatchFolders folders;
        for (const auto& [key, stamp] : known) {
            if (!shared->alive)
                return;
            FileStamp now;
            if (const auto path = folders.of(key.libraryRoot).tryCoverFile(key.fingerprint)) {
                struct stat info {};
                if (::stat(QFile::encodeName(*path).constData(), &info) == 0 && S_ISREG(info.st_mode))
                    now = covercache::stampOf(info);
            }
            if (!(now == stamp))
                changed.push_back(key);
        }
        if (!changed.isEmpty())
            shared->postToOwner([changed](CoverImageCache& cache) {
                for (const CoverKey& key : changed)
                    cache.reload(key);
            });
    });
}

}  // namespace qf
