/*
 * Remembers file locations as named bookmarks in the settings. Saving turns a URL into compact
 * JSON with its cleaned path and, where there is one, its identity; resolving checks that
 * something is still at that path, compares identities and turns away trash folders. Each change
 * reads the whole dictionary, alters it and writes it back, so changes under one key must not
 * overlap. Granted accesses are counted apart from this, for the whole process.
 */
#include "platform/core/BookmarkStore.h"

#include "platform/core/BookmarkIdentity.h"
#include "platform/core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QStringList>

#include <atomic>

#include <sys/stat.h>

namespace qf {

namespace {

// Atomic because the totals are shared by the whole process, whichever thread starts or stops an
// access.
std::atomic<std::int64_t> g_starts{0};
std::atomic<std::int64_t> g_stops{0};

const QString kPathKey = QStringLiteral("path");
const QString kIdentityKey = QStringLiteral("identity");

bool isDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Like the identity, a symbolic link counts itself and is not followed.
bool existsAt(const QString& path)
{
    // Any lstat failure counts as nothing there, a folder on the way that may not be searched
    // included.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QStringList components(const QString& cleanAbsolutePath)
{
    return cleanAbsolutePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

}  // namespace

SecurityScopedAccess::SecurityScopedAccess(const QUrl& url)
    : url(url)
    , didAccess(url.isLocalFile())
{
    if (didAccess)
        ++g_starts;
}

void SecurityScopedAccess::stop() const
{
    // A copy carries didAccess too, so stopping both the copy and the original counts two stops
    // for one start.
    if (didAccess)
        ++g_stops;
}

SecurityScopedAccess::Counts SecurityScopedAccess::counts()
{
    // The two loads are not one snapshot: a start or stop on another thread may fall between them.
    return {g_starts.load(), g_stops.load()};
}

std::optional<QByteArray> BookmarkData::make(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    // Cleaning is done on the text alone: "/a/b/../c/" becomes "/a/c". It also drops a trailing
    // slash, which would make lstat follow a symbolic link to a folder.
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (!QDir::isAbsolutePath(path) || !existsAt(path))
        return std::nullopt;
    QJsonObject record;
    record.insert(kPathKey, path);
    // Some file systems (FUSE mounts, for one) offer no identity: the record then keeps the
    // path alone, so the location is still remembered.
    if (const std::optional<QString> identity = bookmarkIdentity(path))
        record.insert(kIdentityKey, *identity);
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

std::optional<ResolvedBookmark> BookmarkData::resolve(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject record = document.object();
    const QJsonValue path = record.value(kPathKey);
    const QJsonValue identity = record.value(kIdentityKey);
    // A missing identity is accepted, since make leaves it out where there is none; an identity of
    // another JSON type rejects the record.
    if (!path.isString() || !(identity.isString() || identity.isUndefined()) || !QDir::isAbsolutePath(path.toString()))
        return std::nullopt;
    if (!existsAt(path.toString()))
        return std::nullopt;
    // Without a saved identity the comparison is between absent values: the bookmark stays fresh
    // while the file system still offers none, and turns stale once it offers one.
    const std::optional<QString> saved =
        identity.isString() ? std::optional<QString>(identity.toString()) : std::nullopt;
    // An identity that cannot be confirmed counts as changed: saving again records what is there now.
    return ResolvedBookmark{QUrl::fromLocalFile(path.toString()), bookmarkIdentity(path.toString()) != saved};
}

// The settings are held by pointer and not owned, so they must outlive the store.
BookmarkStore::BookmarkStore(Settings& defaults, QString defaultsKey)
    : m_defaults(&defaults)
    , m_defaultsKey(std::move(defaultsKey))
{
}

// Keeps every entry whose value is bookmark data and drops only the others, so that one
// foreign value under the key never makes the next save erase the other bookmarks.
QVariantMap BookmarkStore::readDictionary() const
{
    const QVariant stored = m_defaults->value(m_defaultsKey);
    // A missing value or one of another type reads as an empty dictionary, and the next write
    // replaces it.
    if (stored.typeId() != QMetaType::QVariantMap)
        return {};
    QVariantMap dictionary = stored.toMap();
    for (auto it = dictionary.begin(); it != dictionary.end();) {
        if (it.value().typeId() == QMetaType::QByteArray)
            ++it;
        else
            it = dictionary.erase(it);
    }
    return dictionary;
}

void BookmarkStore::writeDictionary(const QVariantMap& dictionary) const
{
    m_defaults->setValue(m_defaultsKey, dictionary);
}

bool BookmarkStore::save(const QUrl& url, const QString& name) const
{
    const std::optional<QByteArray> made = BookmarkData::make(url);
    if (!made)
        return false;
    keep(name, *made);
    return true;
}

void BookmarkStore::saveAll(const std::vector<std::pair<QString, QUrl>>& bookmarks) const
{
    QVariantMap dictionary = readDictionary();
    // A location that gives no data is skipped, and what was kept under its name before stays.
    // When a name comes twice, the last one that gives data wins.
    for (const auto& [name, url] : bookmarks)
        if (const std::optional<QByteArray> data = BookmarkData::make(url))
            dictionary.insert(name, *data);
    writeDictionary(dictionary);
}

std::optional<ResolvedBookmark> BookmarkStore::resolve(const QString& name) const
{
    const std::optional<QByteArray> kept = data(name);
    return kept ? resolveData(*kept) : std::nullopt;
}

std::optional<QByteArray> BookmarkStore::data(const QString& name) const
{
    const QVariantMap dictionary = readDictionary();
    const auto entry = dictionary.constFind(name);
    if (entry == dictionary.constEnd())
        return std::nullopt;
    return entry.value().toByteArray();
}

void BookmarkStore::keep(const QString& name, const QByteArray& data) const
{
    QVariantMap dictionary = readDictionary();
    dictionary.insert(name, data);
    writeDictionary(dictionary);
}

std::optional<ResolvedBookmark> BookmarkStore::resolveData(const QByteArray& data)
{
    std::optional<ResolvedBookmark> resolved = BookmarkData::resolve(data);
    // The trash check uses the path in the record, so a bookmark made before its folder was moved
    // to the trash fails earlier, when nothing is left at the old path.
    if (!resolved || isInTrash(resolved->url))
        return std::nullopt;
    return resolved;
}

void BookmarkStore::remove(const QString& name) const
{
    QVariantMap dictionary = readDictionary();
    // Removing an unknown name writes nothing.
    if (dictionary.remove(name) == 0)
        return;
    writeDictionary(dictionary);
}

bool BookmarkStore::isInTrash(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const QStringList parts = components(QDir::cleanPath(url.toLocalFile()));

    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // With no data home the path below would become "/Trash", a folder that has nothing to do with
    // the user's trash.
    if (!dataHome.isEmpty()) {
        const QStringList trash = components(QDir::cleanPath(dataHome + QStringLiteral("/Trash")));
        // Comparing whole components keeps a sibling such as "Trash2" from matching "Trash". The
        // trash folder itself counts as inside.
        if (parts.size() >= trash.size() && std::equal(trash.begin(), trash.end(), parts.begin()))
            return true;
    }
    // A volume may be mounted anywhere, so the trash names are looked for at every depth.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // The prefix is 7 characters long: ".Trash-1000" leaves "1000" and matches, while
        // ".Trash-old" and a bare ".Trash-" do not.
        if (part.startsWith(QLatin1String(".Trash-")) && isDigits(part.mid(7)))
            return true;
        // ".Trash" counts only with a numeric folder right after it, as in ".Trash/1000"; the
        // bound check covers a path that ends in ".Trash".
        if (part == QLatin1String(".Trash") && i + 1 < parts.size() && isDigits(parts[i + 1]))
            return true;
    }
    return false;
}

}  // namespace qf
