/*
 * Copies chosen files and folders into the library folder and gathers what happened to them in one
 * summary. Planning comes first: it walks the chosen items, records the refused ones and lists the
 * rest with a source, a wanted destination and a kind. The import loop then takes that list in
 * order, makes each destination folder, settles a free name and copies. The summary passes through
 * both phases, so planning refusals stand before copy failures in its lists. A failed item becomes
 * a sentence for the user and the loop goes on; a requested stop ends it early.
 */
#include "store/LibraryImporter.h"

#include "store/FileMoves.h"
#include "store/FileNames.h"
#include "store/FileScanner.h"
#include "store/LibraryAccess.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include <sys/stat.h>

namespace qf {

namespace {

// An lstat that fails for another reason than a missing file also reads as "nothing there". A name
// too long for the disk therefore ends the search in uniqueDestination, and the copy then reports
// the real error.
bool existsAt(const QString& path)
{
    struct stat info {};
    // A dangling symbolic link is something too: the copy must not go through it.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Follows symbolic links, unlike existsAt: a chosen link to a folder is walked as a folder.
bool isFolder(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

QString parentFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // One test covers both a path without a slash (-1) and a file directly under the root (0):
    // "/a.pdf" gives "/", while "/lib/a.pdf" gives "/lib".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString undecodableFileReason()
{
    return QStringLiteral("Its name is not valid UTF-8 text. Rename the file, then add it again.");
}

// Why a copy failed, from the error of the file operation.
QString copyFailureReason(const std::system_error& error, const QString& source)
{
    // The cases are errno numbers; the category of the error code is not looked at.
    switch (error.code().value()) {
    case ENAMETOOLONG:
        return QStringLiteral("Its name or folder path is too long for the disk that holds the library. Give it a "
                              "shorter name, then add it again.");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("The disk that holds the library is full. Free some space, then add it again.");
    case ENOENT:
        // A name that is not UTF-8 reaches us with replacement characters: it names no file.
        if (lastPathComponent(source).contains(QChar::ReplacementCharacter))
            return undecodableFileReason();
        return QStringLiteral("It could not be found. It may have been moved or deleted.");
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("Quirefold may not read it, or may not write into the library folder. Check the "
                              "permissions, then add it again.");
    case EINVAL:
        return QStringLiteral("It is not a regular file.");
    // Seen by the user only after importItems has used up its attempts, since it answers this
    // error with another name until then.
    case EEXIST:
        return QStringLiteral("Other files kept taking the names chosen for its copy. Add it again.");
    case EIO:
        return QStringLiteral("The disk could not be read or written. Check the disk, then add it again.");
    default:
        return QString::fromLocal8Bit(error.what()) + u'.';
    }
}

QString folderFailureReason(const std::error_code& error, const QString& folder)
{
    // makeFolder sets not_a_directory itself when the path turns out not to be a folder, so that
    // case gets this wording too.
    if (error == std::errc::file_exists || error == std::errc::not_a_directory)
        return QStringLiteral("The folder “%1” could not be made in the library because a file of that name is in "
                              "the way. Rename that file, then add it again.")
            .arg(lastPathComponent(folder));
    if (error == std::errc::filename_too_long)
        return QStringLiteral("The name of its folder “%1” is too long for the disk that holds the library. Give the "
                              "folder a shorter name, then add it again.")
            .arg(lastPathComponent(folder));
    // Both texts go in with a single arg call, so a folder whose name contains "%2" is not
    // mistaken for the second placeholder.
    return QStringLiteral("The folder “%1” could not be made in the library: %2.")
        .arg(lastPathComponent(folder), QString::fromLocal8Bit(error.message()));
}

// Makes missing parents as well and succeeds when the folder is already there, so it can be called
// again for each item of the same folder. The isFolder check confirms the result before anything
// is copied into it.
bool makeFolder(const QString& folder, std::error_code& error)
{
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (!error && !isFolder(folder))
        error = std::make_error_code(std::errc::not_a_directory);
    return !error;
}

}  // namespace

QStringList LibraryImportSummary::notAddedLines(qsizetype shownAtMost) const
{
    QStringList lines;
    const auto line = [](const QString& file, const QString& reason) {
        return QStringLiteral("“%1” was not added. %2").arg(file, reason);
    };
    const auto failedCount = static_cast<qsizetype>(notAdded.size());
    const auto count = failedCount + static_cast<qsizetype>(nonBooks.size());
    // One index runs over both lists, the failed ones first. With 3 failed, 4 non-books and a
    // limit of 5, the lines are the 3 failed, nonBooks[0] and nonBooks[1], then "2 more were not
    // added."
    for (qsizetype i = 0; i < std::min(count, shownAtMost); ++i) {
        if (i < failedCount) {
            const NotAdded& file = notAdded[std::size_t(i)];
            lines << line(file.file, file.reason);
        } else {
            lines << line(nonBooks[std::size_t(i - failedCount)], nonBookReason());
        }
    }
    if (const qsizetype more = count - shownAtMost; more == 1)
        lines << QStringLiteral("1 more was not added.");
    else if (more > 1)
        lines << QStringLiteral("%1 more were not added.").arg(more);
    return lines;
}

QString LibraryImportSummary::nonBookReason()
{
    return QStringLiteral("It is not a book: only PDFs and other book formats such as EPUB are added.");
}

// Makes no folder and copies nothing. Two items may get the same destination here;
// uniqueDestination settles that later. Files already in the library are left out without being
// counted.
std::vector<LibraryImporter::Item> LibraryImporter::plan(const QStringList& chosen, const QString& libraryDirectory,
                                                         LibraryImportSummary& summary)
{
    const QString library = standardizedPath(libraryDirectory);
    // The closing slash keeps a sibling apart: with the library at "/lib", "/lib2/a.pdf" does not
    // match "/lib/".
    const QString libraryPrefix = library + QLatin1Char('/');
    std::vector<Item> items;

    for (const QString& location : chosen) {
        const QString standard = standardizedPath(location);
        // A chosen path that does not exist is not a folder either, so it is planned as a file and
        // its absence shows up as a copy error.
        if (isFolder(standard)) {
            struct Entry {
                QByteArray sortKey;
                QString path;
            };
            std::vector<Entry> entries;
            struct Undecodable {
                QByteArray bytes;
                bool isFolder = false;
            };
            std::vector<Undecodable> undecodable;
            // A folder of the library itself: everything in it is skipped uncounted.
            const bool insideLibrary = (standard + QLatin1Char('/')).startsWith(libraryPrefix);
            // The walk only collects. Sorting afterwards makes the order of the copies and of the
            // reported lines independent of the order in which the walk meets the entries.
            walkFolder(standard, [&](const FolderEntry& entry) {
                if (!entry.validName) {
                    if (!insideLibrary)
                        undecodable.push_back({entry.bytes, entry.isFolder});
                    return;
                }
                entries.push_back({pathSortKey(entry.path), entry.path});
            });
            std::sort(entries.begin(), entries.end(),
                      [](const Entry& a, const Entry& b) { return a.sortKey < b.sortKey; });
            const QString folderPrefix = standard + QLatin1Char('/');
            const QString folderName = lastPathComponent(standard);

            // Names that cannot be held as text cannot be named in the library either.
            std::sort(undecodable.begin(), undecodable.end(),
                      [](const Undecodable& a, const Undecodable& b) { return a.bytes < b.bytes; });
            const QByteArray folderBytes = QFile::encodeName(folderPrefix);
            for (const Undecodable& entry : undecodable) {
                // The prefix is cut off as raw bytes, before decoding, because the name itself
                // does not survive the conversion to text. In a chosen "/in/Papers", only the part
                // after "/in/Papers/" is decoded, and bad bytes show as replacement characters.
                const QString shown = folderName + QLatin1Char('/')
                                      + QString::fromUtf8(entry.bytes.startsWith(folderBytes)
                                                              ? entry.bytes.mid(folderBytes.size())
                                                              : entry.bytes);
                if (entry.isFolder) {
                    ++summary.failed;
                    summary.notAdded.push_back(
                        {shown, QStringLiteral("This folder’s name is not valid UTF-8 text, so the files in it were "
                                               "not added. Rename the folder, then add it again.")});
                } else if (bookFileKind(shown) == BookFileKind::other) {
                    ++summary.skippedNonBooks;
                    summary.nonBooks.push_back(shown);
                } else {
                    ++summary.failed;
                    summary.notAdded.push_back({shown, undecodableFileReason()});
                }
            }

            for (const Entry& entry : entries) {
                const QString path = standardizedPath(entry.path);
                // Checked for each file because the chosen folder may be a parent of the library,
                // which the walk would then enter.
                if (path.startsWith(libraryPrefix))
                    continue;  // already in the library
                const BookFileKind kind = bookFileKind(path);
                const QString relative =
                    path.startsWith(folderPrefix) ? path.mid(folderPrefix.size()) : lastPathComponent(path);
                if (kind == BookFileKind::other) {
                    ++summary.skippedNonBooks;
                    summary.nonBooks.push_back(folderName + QLatin1Char('/') + relative);
                    continue;
                }
                // Subfolders are kept below the chosen folder's name: choosing "/in/Papers" with
                // the library at "/lib" sends "/in/Papers/ml/a.pdf" to "/lib/Papers/ml/a.pdf".
                items.push_back({path, library + QLatin1Char('/') + folderName + QLatin1Char('/') + relative, kind});
            }
            continue;
        }
        if (standard.startsWith(libraryPrefix))
            continue;
        const BookFileKind kind = bookFileKind(standard);
        if (kind == BookFileKind::other) {
            ++summary.skippedNonBooks;
            summary.nonBooks.push_back(lastPathComponent(standard));
            continue;
        }
        // A file chosen by itself goes directly into the library folder, without its old parent's
        // name.
        items.push_back({standard, library + QLatin1Char('/') + lastPathComponent(standard), kind});
    }
    return items;
}

// The same set must be passed for the whole import. A name is reserved even if its copy then
// fails, so a repeated call with the same wanted path moves on to another name.
QString LibraryImporter::uniqueDestination(const QString& wanted, QSet<QString>& chosenDestinations)
{
    const QString folder = parentFolder(wanted);
    const QString name = lastPathComponent(wanted);
    const QString extension = pathExtension(name);
    // The extra 1 is the dot: "a.pdf" has the extension "pdf", so 4 characters go and "a" remains.
    const QString base = extension.isEmpty() ? name : name.chopped(extension.size() + 1);
    const QString dotExtension = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    const qsizetype limit = nameLimitIn(folder);
    // The suffix is kept whole; a name so long that even it does not fit is left as it is
    // and fails with the file system's error.
    auto named = [&](const QString& suffix) {
        const QString fitted = fittedName(base, suffix, limit);
        return folder + QLatin1Char('/') + (fitted.isEmpty() ? base + suffix : fitted);
    };

    // The limit is compared with UTF-8 bytes, not characters: an "é" stored as one character
    // counts as two.
    QString candidate = name.toUtf8().size() > limit ? named(dotExtension) : wanted;
    // Each candidate is built from the original base, so numbers do not pile up: with "a.pdf" and
    // "a 2.pdf" taken, the next is "a 3.pdf", not "a 2 2.pdf".
    for (qint64 number = 2; existsAt(candidate) || chosenDestinations.contains(candidate); ++number)
        candidate = named(QLatin1Char(' ') + QString::number(number) + dotExtension);
    chosenDestinations.insert(candidate);
    return candidate;
}

LibraryImportSummary LibraryImporter::importItems(const QStringList& chosen, const QString& libraryDirectory,
                                                  const Progress& progress, const std::atomic<bool>* stop)
{
    // Without a flag the import cannot be stopped. Relaxed order is enough because no other data
    // is read on the strength of the flag.
    const auto stopRequested = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    LibraryImportSummary summary;
    const std::vector<Item> items = plan(chosen, libraryDirectory, summary);
    // Counts planned items only; files refused during planning do not enter the progress total.
    const auto total = static_cast<std::int64_t>(items.size());
    const QString libraryPrefix = standardizedPath(libraryDirectory) + QLatin1Char('/');
    QSet<QString> chosenDestinations;

    for (std::int64_t i = 0; i < total; ++i) {
        if (stopRequested())
            return summary;
        const Item& item = items[static_cast<std::size_t>(i)];
        // Reports the items dealt with before this one: three items give 0, 1 and 2 of 3 here, and
        // 3 of 3 after the loop.
        if (progress)
            progress(i, total);
        // Named as the user will find it in the library.
        const QString shown = item.destination.startsWith(libraryPrefix) ? item.destination.mid(libraryPrefix.size())
                                                                         : lastPathComponent(item.source);
        // Raises the counter and adds the entry together, so failed stays equal to the length of
        // notAdded, as planning also keeps it.
        const auto notAdded = [&](const QString& reason) {
            ++summary.failed;
            summary.notAdded.push_back({shown, reason});
        };
        const QString folder = parentFolder(item.destination);
        // A folder that cannot be made fails this item only. Other items meant for it try again
        // and are each reported.
        if (std::error_code error; !makeFolder(folder, error)) {
            notAdded(folderFailureReason(error, folder));
            continue;
        }
        bool copied = false;
        std::optional<QString> failure;
        // Another program may take the chosen name between the check and the copy;
        // the copy never replaces, so pick the next free name then.
        for (int attempt = 0; attempt < 8 && !copied; ++attempt) {
            // Asked anew on each attempt: the name that was just lost is reserved in the set, so
            // the next call cannot return it.
            const QString destination = uniqueDestination(item.destination, chosenDestinations);
            try {
                copyFileWithoutReplacing(item.source, destination, stop);
                copied = true;
            } catch (const std::system_error& error) {
                // Stopped at quit: the file is not one that could not be added.
                if (error.code() == std::errc::operation_canceled)
                    return summary;
                failure = copyFailureReason(error, item.source);
                // Only a taken name is worth another try; another name would not cure a full disk
                // or an unreadable source.
                if (error.code() != std::errc::file_exists)
                    break;
            }
        }
        // Tests copied rather than failure, because a success on a later attempt leaves the reason
        // of the earlier one set.
        if (!copied)
            notAdded(failure.value_or(QStringLiteral("It could not be copied.")));
        else if (item.kind == BookFileKind::comingSoon)
            ++summary.comingSoon;
        else
            ++summary.imported;
    }
    // Also called when nothing was planned, with 0 of 0, so a receiver must not divide by the
    // total unchecked. A stopped import returns earlier and does not send this last report.
    if (progress)
        progress(total, total);
    return summary;
}

}  // namespace qf
