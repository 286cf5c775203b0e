#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qf {

class Settings;

// One started access to a location. There is no sandbox on this platform: access is
// granted to every local file location and starting or stopping only keeps the counts,
// so that unbalanced starts and stops still show.
struct SecurityScopedAccess {
    QUrl url;
    bool didAccess = false;

    // Starts access at once; `didAccess` keeps whether it was granted.
    explicit SecurityScopedAccess(const QUrl& url);
    // Stops the access when it was granted; the value itself is unchanged, so each
    // started access is stopped once by its holder.
    void stop() const;

    struct Counts {
        std::int64_t starts = 0;  // granted starts
        std::int64_t stops = 0;
        bool operator==(const Counts&) const = default;
    };
    // Granted starts and stops of the whole process so far.
    static Counts counts();
};

struct ResolvedBookmark {
    QUrl url;
    bool isStale = false;  // the folder at the path is not the one bookmarked; save a fresh bookmark
    bool operator==(const ResolvedBookmark&) const = default;
};

// Bookmark data: a small serialised record of a location's absolute path and its file
// identity (left out where the file system offers none). Resolving finds the location at
// that path; another identity there, or one that cannot be read, makes it stale.
namespace BookmarkData {
// Absent when the URL is not a local file or nothing exists there.
std::optional<QByteArray> make(const QUrl& url);
// Absent when the data is not a bookmark record or nothing exists at its path.
std::optional<ResolvedBookmark> resolve(const QByteArray& data);
}  // namespace BookmarkData

// Named bookmarks kept in the user defaults under one key, as a dictionary from name to
// bookmark data. Every change writes the whole dictionary.
class BookmarkStore {
public:
    BookmarkStore(Settings& defaults, QString defaultsKey);

    Settings& defaults() const { return *m_defaults; }
    const QString& defaultsKey() const { return m_defaultsKey; }

    // save, saveAll and resolve look at the locations: the calls they make there block while a
    // slow or network folder does not answer. A caller on the main thread makes the data with
    // BookmarkData::make and resolves it with resolveData on another thread, and reads and
    // writes the defaults alone with data and keep.
    bool save(const QUrl& url, const QString& name) const;
    void saveAll(const std::vector<std::pair<QString, QUrl>>& bookmarks) const;
    std::optional<ResolvedBookmark> resolve(const QString& name) const;
    void remove(const QString& name) const;

    // The bookmark data kept under `name`, and keeping data under it: the defaults only.
    std::optional<QByteArray> data(const QString& name) const;
    void keep(const QString& name, const QByteArray& data) const;
    // What resolve gives for the data: none when it does not resolve or lies in a trash folder.
    static std::optional<ResolvedBookmark> resolveData(const QByteArray& data);

    // Whether the location lies inside a trash folder: the user's trash under the data
    // home, or a volume's ".Trash-<uid>" or ".Trash/<uid>".
    static bool isInTrash(const QUrl& url);

private:
    QVariantMap readDictionary() const;
    void writeDictionary(const QVariantMap& dictionary) const;

    Settings* m_defaults;
    QString m_defaultsKey;
};

}  // namespace qf
