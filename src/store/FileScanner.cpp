/*
 * Walks a folder tree and turns it into a sorted list of book files, with counts of what was
 * passed over. walkFolder lists one folder at a time and hands entries to callbacks, and scan
 * classifies each by its path, takes a file identity while the folder is still open, and sorts
 * once the walk is over. Names that are not valid UTF-8 travel as raw bytes, since a QString could
 * not give them back unchanged. A folder that cannot be opened is skipped without an error, so a
 * result may be incomplete.
 */
#include "store/FileScanner.h"

#include "store/BookFileKind.h"
#include "store/FileIdentity.h"
#include "store/LibraryAccess.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {

// Strict check: besides malformed sequences it refuses overlong forms, surrogates and values above
// U+10FFFF, which QString::fromUtf8 would replace, so that the path no longer named the file.
// Empty input is valid.
bool isValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        char32_t value = 0;
        char32_t minimum = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, value = c & 0x1F, minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, value = c & 0x0F, minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, value = c & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // The lead byte and its `extra` followers must all fit: a two-byte lead as the last byte
        // gives 1 <= 1 and is refused, which keeps p[i] below inside the input.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            // Each follower adds six bits: C3 A9 starts as 0x03 and becomes 0xC0 | 0x29 = 0xE9.
            value = (value << 6) | (p[i] & 0x3F);
        }
        // `minimum` catches overlong forms: C0 80 decodes to 0, below 0x80.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

// Composed and decomposed spellings of the same text get one key. Comparing the UTF-8 bytes orders
// by code point.
QByteArray pathSortKey(const QString& path)
{
    return path.normalized(QString::NormalizationForm_C).toUtf8();
}

namespace {

// The sort key from a path's UTF-8 bytes: ASCII needs no normalisation.
QByteArray sortKeyOf(const QByteArray& utf8, const QString& path)
{
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80)
            return qf::pathSortKey(path);
    return utf8;
}

// A double near today's times steps by about 0.24 microseconds, so the last nanosecond digits are
// rounded.
double modificationTime(const struct stat& info)
{
    return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

}  // namespace

bool pathLess(const QString& a, const QString& b)
{
    return pathSortKey(a) < pathSortKey(b);
}

// Depth first with an explicit stack, so deep trees use no call recursion. An entry's dirfd and
// name are valid only during the callback, because both belong to the open listing. Folders with
// valid names are entered but not passed to `visit`; a folder with an undecodable name is passed
// to it and not entered.
void walkFolder(const QString& root, const std::function<void(const FolderEntry&)>& visit,
                const std::function<void(const FolderEntry&)>& visitTemporary)
{
    const QString rootText = standardizedPath(root);
    std::vector<QByteArray> pending{QFile::encodeName(rootText)};
    bool isRoot = true;
    while (!pending.empty()) {
        const QByteArray folder = std::move(pending.back());
        pending.pop_back();
        // Below the root a folder must still be a folder when opened (not a link put there since).
        const int dirfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW));
        isRoot = false;
        if (dirfd < 0)
            continue;  // unreadable or vanished: its entries are simply missing
        // From here closedir also closes dirfd, even when a callback throws. When fdopendir fails
        // the descriptor is still ours to close.
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(dirfd), &::closedir);
        if (!dir) {
            ::close(dirfd);
            continue;
        }
        std::vector<QByteArray> subfolders;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name(entry->d_name);
            if (name.empty() || name.front() == '.') {
                // Hidden, ".", "..": only our own left-over temporaries are reported.
                struct stat info {};
                if (visitTemporary && isOwnTemporaryName(name) && isValidUtf8(name)
                    && ::fstatat(dirfd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
                    FolderEntry temporary;
                    temporary.bytes = folder + '/' + QByteArray(name.data(), static_cast<qsizetype>(name.size()));
                    temporary.path = QString::fromUtf8(temporary.bytes);
                    temporary.dirfd = dirfd;
                    temporary.name = entry->d_name;
                    temporary.size = static_cast<std::int64_t>(info.st_size);
                    temporary.modifiedAt = modificationTime(info);
                    visitTemporary(temporary);
                }
                continue;
            }
            // The entry's type from the listing spares a stat of every folder and special
            // entry; only regular files (for their size) and unknown types are asked.
            bool isFolder = entry->d_type == DT_DIR;
            std::int64_t size = 0;
            double modifiedAt = 0;
            // Some file systems leave the type unknown, so the stat below decides between folder,
            // regular file and the rest.
            if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(dirfd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;  // vanished or unreadable
                isFolder = S_ISDIR(info.st_mode);
                if (!isFolder && !S_ISREG(info.st_mode))
                    continue;
                size = static_cast<std::int64_t>(info.st_size);
                modifiedAt = modificationTime(info);
            } else if (!isFolder) {
                continue;  // symbolic links, devices, sockets: never followed
            }
            FolderEntry visited;
            visited.dirfd = dirfd;
            visited.name = entry->d_name;
            visited.isFolder = isFolder;
            visited.size = size;
            visited.modifiedAt = modifiedAt;
            QByteArray childPath = folder;
            childPath += '/';
            childPath += QByteArray(name.data(), static_cast<qsizetype>(name.size()));
            // `path` stays empty here; only `bytes` names the entry.
            if (!isValidUtf8(name)) {
                visited.validName = false;
                visited.bytes = std::move(childPath);
                visit(visited);
                continue;
            }
            if (isFolder) {
                subfolders.push_back(std::move(childPath));
                continue;
            }
            visited.path = QString::fromUtf8(childPath);
            visited.bytes = std::move(childPath);
            visit(visited);
        }
        // Pushed in reverse because the stack is taken from its end: for a, b, c the next folder
        // opened is a, and its whole subtree is walked before b. Waiting until the listing ends
        // keeps the path list apart from the folder being read.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
            pending.push_back(std::move(*it));
    }
}

namespace {

struct Found {
    QByteArray sortKey;
    LibraryFileScanner::File file;
};

}  // namespace

LibraryFileScanner::Result LibraryFileScanner::scan(const QString& root) const
{
    Result result;
    std::vector<Found> found;
    const auto temporary = [&](const FolderEntry& entry) {
        result.temporaries.push_back({entry.path, entry.modifiedAt});
    };
    walkFolder(root, [&](const FolderEntry& entry) {
        // Asked for each entry visited; the exception leaves through walkFolder and the partial
        // result is dropped.
        if (stopRequested && stopRequested())
            throw Stopped{};
        if (!entry.validName) {
            ++result.ignoredCount;
            result.undecodable.push_back({entry.bytes, entry.isFolder});
            return;
        }
        switch (bookFileKind(entry.path)) {
        case BookFileKind::supported:
            // The identity is taken now, relative to the open folder, and only for supported
            // files; it may be absent without the file being left out.
            found.push_back({sortKeyOf(entry.bytes, entry.path),
                             File{entry.path, entry.size, fileIdentity(entry.dirfd, entry.name), entry.modifiedAt}});
            break;
        case BookFileKind::comingSoon:
            ++result.comingSoonCount;
            break;
        case BookFileKind::other:
            ++result.ignoredCount;
            break;
        }
    }, temporary);

    // readdir promises no order, so sorting makes the result repeatable. The keys were built once
    // per file, where pathLess would normalise both paths at every comparison.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.sortKey < b.sortKey; });
    std::sort(result.undecodable.begin(), result.undecodable.end(),
              [](const Undecodable& a, const Undecodable& b) { return a.path < b.path; });
    result.pdfs.reserve(found.size());
    for (Found& entry : found)
        result.pdfs.push_back(std::move(entry.file));
    return result;
}

}  // namespace qf
