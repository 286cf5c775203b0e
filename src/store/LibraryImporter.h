#pragma once

#include "store/BookFileKind.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace qf {

// What one import did.
struct LibraryImportSummary {
    // A book file (or a folder) that was not added, and why.
    struct NotAdded {
        QString file;    // as the user chose it: its name, or the chosen folder's name and the path inside
        QString reason;  // a sentence the user can act on

        bool operator==(const NotAdded&) const = default;
    };

    std::int64_t imported = 0;         // PDF files copied
    std::int64_t comingSoon = 0;       // coming-soon formats copied
    std::int64_t skippedNonBooks = 0;  // other files among the chosen ones (not copied)
    std::int64_t failed = 0;           // book files (and folders) not added
    std::vector<NotAdded> notAdded;    // each of the failed ones, in the order met
    std::vector<QString> nonBooks;     // each skipped other file, named as in notAdded, in the order met

    bool addedAnyBook() const { return imported + comingSoon > 0; }
    // Each file not added ("“Papers/b.pdf” was not added. Why."), those that failed first, then
    // those that are not books; at most `shownAtMost` of them, then how many more; empty when
    // every file was added.
    QStringList notAddedLines(qsizetype shownAtMost) const;
    // Why a file that is not a book was not added.
    static QString nonBookReason();
    bool operator==(const LibraryImportSummary&) const = default;
};

// Copies chosen files and folders into the library folder. Writes no database; the
// rescan that follows indexes the copies. The chosen files are never changed.
struct LibraryImporter {
    struct Item {
        QString source;
        QString destination;  // before name collisions are settled
        BookFileKind kind = BookFileKind::other;

        bool operator==(const Item&) const = default;
    };

    // progress(done, total) is called on the importer's thread.
    using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

    // Synchronous; never throws. Each file is copied under a hidden temporary name
    // in its destination folder and then moved into place without replacing. A name too long
    // for the library's disk is shortened (its extension kept). Once `stop` is set (from
    // another thread) the import ends soon: the file being copied is removed, the rest is not
    // copied (nor counted as not added), and the summary counts what was.
    static LibraryImportSummary importItems(const QStringList& chosen, const QString& libraryDirectory,
                                            const Progress& progress, const std::atomic<bool>* stop = nullptr);

    static std::vector<Item> plan(const QStringList& chosen, const QString& libraryDirectory,
                                  LibraryImportSummary& summary);

    // The wanted path, or "name 2.ext", "name 3.ext"... in the same folder: the first
    // that does not exist and was not chosen earlier in this import. Reserves it. A name
    // longer than the folder's file system takes loses characters before its number and
    // extension.
    static QString uniqueDestination(const QString& wanted, QSet<QString>& chosenDestinations);
};

}  // namespace qf
