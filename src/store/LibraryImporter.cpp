#include "store/LibraryImporter.h"

#include "store/FileMoves.h"
#include "store/FileScanner.h"
#include "store/LibraryAccess.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <sys/stat.h>

namespace qf {

namespace {

bool existsAt(const QString& path)
{
    struct stat info {};
    // A dangling symbolic link is something too: the copy must not go through it.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isFolder(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

QString parentFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

}  // namespace

std::vector<LibraryImporter::Item> LibraryImporter::plan(const QStringList& chosen, const QString& libraryDirectory,
                                                         LibraryImportSummary& summary)
{
    const QString library = standardizedPath(libraryDirectory);
    const QString libraryPrefix = library + QLatin1Char('/');
    std::vector<Item> items;

    for (const QString& location : chosen) {
        const QString standard = standardizedPath(location);
        if (isFolder(standard)) {
            struct Entry {
                QByteArray sortKey;
                QString path;
            };
            std::vector<Entry> entries;
            // A folder of the library itself: everything in it is skipped uncounted.
            const bool insideLibrary = (standard + QLatin1Char('/')).startsWith(libraryPrefix);
            walkFolder(standard, [&](const FolderEntry& entry) {
                if (!entry.validName) {
                    if (!insideLibrary)
                        ++summary.skippedNonBooks;  // cannot be named in the library
                    return;
                }
                entries.push_back({pathSortKey(entry.path), entry.path});
            });
            std::sort(entries.begin(), entries.end(),
                      [](const Entry& a, const Entry& b) { return a.sortKey < b.sortKey; });
            const QString folderPrefix = standard + QLatin1Char('/');
            const QString folderName = lastPathComponent(standard);
            for (const Entry& entry : entries) {
                const QString path = standardizedPath(entry.path);
                if (path.startsWith(libraryPrefix))
                    continue;  // already in the library
                const BookFileKind kind = bookFileKind(path);
                if (kind == BookFileKind::other) {
                    ++summary.skippedNonBooks;
                    continue;
                }
                const QString relative =
                    path.startsWith(folderPrefix) ? path.mid(folderPrefix.size()) : lastPathComponent(path);
                items.push_back({path, library + QLatin1Char('/') + folderName + QLatin1Char('/') + relative, kind});
            }
            continue;
        }
        if (standard.startsWith(libraryPrefix))
            continue;
        const BookFileKind kind = bookFileKind(standard);
        if (kind == BookFileKind::other) {
            ++summary.skippedNonBooks;
            continue;
        }
        items.push_back({standard, library + QLatin1Char('/') + lastPathComponent(standard), kind});
    }
    return items;
}

QString LibraryImporter::uniqueDestination(const QString& wanted, QSet<QString>& chosenDestinations)
{
    const QString folder = parentFolder(wanted);
    const QString name = lastPathComponent(wanted);
    const QString extension = pathExtension(name);
    const QString base = extension.isEmpty() ? name : name.chopped(extension.size() + 1);

    QString candidate = wanted;
    for (qint64 number = 2; existsAt(candidate) || chosenDestinations.contains(candidate); ++number) {
        QString numbered = base + QLatin1Char(' ') + QString::number(number);
        if (!extension.isEmpty())
            numbered += QLatin1Char('.') + extension;
        candidate = folder + QLatin1Char('/') + numbered;
    }
    chosenDestinations.insert(candidate);
    return candidate;
}

LibraryImportSummary LibraryImporter::importItems(const QStringList& chosen, const QString& libraryDirectory,
                                                  const Progress& progress)
{
    LibraryImportSummary summary;
    const std::vector<Item> items = plan(chosen, libraryDirectory, summary);
    const auto total = static_cast<std::int64_t>(items.size());
    QSet<QString> chosenDestinations;

    for (std::int64_t i = 0; i < total; ++i) {
        const Item& item = items[static_cast<std::size_t>(i)];
        if (progress)
            progress(i, total);
        if (!QDir().mkpath(parentFolder(item.destination))) {
            ++summary.failed;
            continue;
        }
        bool copied = false;
        // Another program may take the chosen name between the check and the copy;
        // the copy never replaces, so pick the next free name then.
        for (int attempt = 0; attempt < 8 && !copied; ++attempt) {
            const QString destination = uniqueDestination(item.destination, chosenDestinations);
            try {
                copyFileWithoutReplacing(item.source, destination);
                copied = true;
            } catch (const std::system_error& error) {
                if (error.code() != std::errc::file_exists)
                    break;
            }
        }
        if (!copied)
            ++summary.failed;
        else if (item.kind == BookFileKind::comingSoon)
            ++summary.comingSoon;
        else
            ++summary.imported;
    }
    if (progress)
        progress(total, total);
    return summary;
}

}  // namespace qf
