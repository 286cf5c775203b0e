#include "store/LibraryStore.h"

#include "store/FileNames.h"
#include "store/FileScanner.h"
#include "store/LibraryFilesystem.h"
#include "store/SafePaths.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <array>

#include <sys/stat.h>

namespace qf {

// One scan call that started a run: its promise and progress callback, kept over the
// run's passes.
struct LibraryStore::ScanRun {
    QPromise<void> promise;
    ScanProgress progress;
};

namespace {

bool somethingAt(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// File times may run ahead of the clock by a file system's resolution (two seconds on FAT).
constexpr double modificationTimeSlack = 2.0;

QString undecodableNameDetail(bool isFolder)
{
    return isFolder ? QStringLiteral("This folder’s name is not valid UTF-8 text, so the files in it cannot be "
                                     "listed. Rename the folder to add them.")
                    : QStringLiteral("Its name is not valid UTF-8 text. Rename the file to add it.");
}

}  // namespace

QFuture<void> LibraryStore::scan(ScanProgress progress)
{
    auto run = std::make_shared<ScanRun>();
    run->progress = std::move(progress);
    run->promise.start();
    QFuture<void> future = run->promise.future();
    post([this, run]() mutable {
        if (m_scanInFlight) {
            m_followUpScan = true;
            run->promise.finish();
            return;
        }
        m_scanInFlight = true;
        m_followUpScan = false;
        startScanPass(std::move(run));
    });
    return future;
}

// A pass is three jobs in the executor's queue: the trash reconciliation, the file scan,
// and the end of the pass. Scan calls queued meanwhile run in between and only set
// m_followUpScan, which the end of the pass reads.
void LibraryStore::startScanPass(std::shared_ptr<ScanRun> run)
{
    // A failed pass ends the run after the calls queued during it: they saw a scan
    // running and only asked for a follow-up, which a failed pass does not run.
    auto fail = [this](std::shared_ptr<ScanRun> failed) {
        post([this, failed, error = std::current_exception()]() {
            m_scanInFlight = false;
            failed->promise.setException(error);
            failed->promise.finish();
        });
    };
    // A pass stopped by the application's end (each of its steps throws the scanner's Stopped)
    // ends the run at once; its promise, dropped unfinished, cancels the callers' futures.
    auto stopped = [this] {
        m_scanInFlight = false;
        m_followUpScan = false;
    };
    post([this, run, fail, stopped]() mutable {
        try {
            reconcileTrash();
        } catch (const LibraryFileScanner::Stopped&) {
            return stopped();
        } catch (...) {
            fail(run);
            return;
        }
        post([this, run, fail, stopped]() mutable {
            try {
                scanFiles(run->progress);
            } catch (const LibraryFileScanner::Stopped&) {
                return stopped();
            } catch (...) {
                fail(run);
                return;
            }
            post([this, run]() mutable { finishScanPass(std::move(run)); });
        });
    });
}

void LibraryStore::finishScanPass(std::shared_ptr<ScanRun> run)
{
    if (m_followUpScan) {
        m_followUpScan = false;
        startScanPass(std::move(run));
        return;
    }
    m_scanInFlight = false;
    // Behind the first scan, which lists the library's own partial imports anyway: the start's
    // screens and the covers they wait for come first.
    sweepTemporariesOnce();
    run->promise.finish();
}

void LibraryStore::reconcileTrash()
{
    const LibraryAccess& layout = access();
    // The read and the write are one transaction, so no other write slips in between.
    database().write([&](sqlite::Connection& db) {
        const std::vector<Book> unavailable =
            fetchBooks(db, "SELECT * FROM books WHERE availability = ?", std::array{sqlite::Value("unavailable")});
        std::vector<Book> kept;
        for (const Book& book : unavailable) {
            if (m_closing.load(std::memory_order_relaxed))
                throw LibraryFileScanner::Stopped{};
            const std::optional<QString> candidate = SafePaths::tryTrashFile(layout, book.id, book.fileName);
            if (candidate && somethingAt(*candidate))
                kept.push_back(book);
        }
        markTrashed(db, kept);
    });
}

void LibraryStore::markTrashed(sqlite::Connection& db, const std::vector<Book>& books)
{
    for (const Book& book : books)
        db.run("UPDATE books SET availability = ?, updatedAt = ? WHERE id = ?", BookAvailability::trashed,
               currentDate(), book.id);
    db.run("DELETE FROM duplicate_candidates\n"
           "WHERE firstBookID IN (SELECT id FROM books WHERE availability = ?)\n"
           "    OR secondBookID IN (SELECT id FROM books WHERE availability = ?)",
           BookAvailability::trashed, BookAvailability::trashed);
}

void LibraryStore::scanFiles(const ScanProgress& progress)
{
    ScanReport report{ScanPhase::scanning(), 0, 0, 0, 0, {}};
    auto send = [&] {
        if (progress)
            progress(report);
    };
    send();

    // The application's end stops a scan between two files, or two rows of its transaction.
    const auto stopRequested = [this] { return m_closing.load(std::memory_order_relaxed); };
    const auto stopIfRequested = [&](std::int64_t step) {
        if (step % 256 == 0 && stopRequested())
            throw LibraryFileScanner::Stopped{};
    };
    LibraryFileScanner scanner;
    scanner.stopRequested = stopRequested;
    const LibraryFileScanner::Result listing = scanner.scan(access().libraryDirectory());
    // Partial imports left by a process that died: the listing found them anyway.
    LibraryFilesystem::removeStaleTemporaries(listing.temporaries);
    const auto total = static_cast<std::int64_t>(listing.pdfs.size());
    report.discovered = total;
    report.comingSoonFiles = listing.comingSoonCount;
    report.ignoredFiles = listing.ignoredCount;
    // Names that cannot be held as text are ignored, and the report says which and why.
    const QByteArray libraryBytes = QFile::encodeName(standardizedPath(access().libraryDirectory())) + '/';
    for (const LibraryFileScanner::Undecodable& entry : listing.undecodable) {
        const QByteArray relative =
            entry.path.startsWith(libraryBytes) ? entry.path.mid(libraryBytes.size()) : entry.path;
        report.issues.push_back(ScanIssue{Uuid::random(), ScanIssueKind::unreadable, QString::fromUtf8(relative),
                                          undecodableNameDetail(entry.isFolder)});
    }

    struct Found {
        const LibraryFileScanner::File* file;
        QString relativePath;
        QString identity;
        std::optional<std::size_t> row;
        bool matchedByPath = false;
    };

    // Reading the rows, matching and writing are one transaction: nothing written by
    // another operation in between can be lost.
    database().write([&](sqlite::Connection& db) {
        // While this write holds the database nobody else commits: the marker names what it reads.
        const KeptBooks every = everyBook(db, m_database->commitMarker());
        const std::vector<Book>& rows = *every.rows;

        // Identities, in path order; of several files with one identity (hard links) the
        // first is indexed.
        std::vector<Found> found;
        found.reserve(listing.pdfs.size());
        QSet<QString> seenIdentities;
        seenIdentities.reserve(static_cast<qsizetype>(total));
        // The listing's paths are already in standard form (the walk starts at the standard
        // path of the folder and adds plain names), so the prefix test of the relative-path
        // rule is all that is left to do per file.
        const QString libraryPrefix = standardizedPath(access().libraryDirectory()) + u'/';
        for (std::int64_t i = 0; i < total; ++i) {
            stopIfRequested(i);
            report.phase = ScanPhase::indexing(i + 1, total);
            report.processed = i + 1;
            send();
            const LibraryFileScanner::File& file = listing.pdfs[static_cast<std::size_t>(i)];
            if (!file.url.startsWith(libraryPrefix) || file.url.size() == libraryPrefix.size())
                continue;
            const std::optional<QString> relativePath = file.url.mid(libraryPrefix.size());
            const QString identity = QStringLiteral("file:") + file.stableIdentifier.value_or(*relativePath);
            if (seenIdentities.contains(identity)) {
                report.issues.push_back(
                    ScanIssue{Uuid::random(), ScanIssueKind::duplicate, *relativePath, QStringLiteral("Duplicate skipped")});
                continue;
            }
            seenIdentities.insert(identity);
            found.push_back({&file, *relativePath, identity, std::nullopt});
        }

        // Each row goes to at most one file, and a file's identity wins over another file's
        // path: a file moved inside the library keeps its row even when a new file took its
        // old path, and the new file becomes a new book. Without this the same row could be
        // claimed twice, or a new row could collide with the old row's identity and make
        // every later scan fail.
        std::vector<bool> rowTaken(rows.size(), false);
        QHash<QString, std::size_t> byIdentity;
        for (std::size_t r = 0; r < rows.size(); ++r)
            byIdentity.insert(rows[r].fingerprint, r);
        for (Found& file : found) {
            const auto it = byIdentity.constFind(file.identity);
            if (it != byIdentity.constEnd() && !rowTaken[*it]) {
                file.row = *it;
                rowTaken[*it] = true;
            }
        }
        // By path: the latest-updated row of a path (the first read on a tie). A trashed
        // row's file lies in "Trash": a file at its old path is a new book.
        QHash<QString, std::size_t> byPath;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (rows[r].availability == BookAvailability::trashed)
                continue;
            const auto it = byPath.find(rows[r].relativePath);
            if (it == byPath.end())
                byPath.insert(rows[r].relativePath, r);
            else if (rows[r].updatedAt > rows[*it].updatedAt)
                *it = r;
        }
        for (Found& file : found) {
            if (file.row)
                continue;
            const auto it = byPath.constFind(file.relativePath);
            if (it != byPath.constEnd() && !rowTaken[*it]) {
                file.row = *it;
                file.matchedByPath = true;
                rowTaken[*it] = true;
            }
        }

        std::vector<Book> books;
        books.reserve(found.size());
        for (const Found& file : found) {
            stopIfRequested(static_cast<std::int64_t>(books.size()));
            const QString fileName = lastPathComponent(file.relativePath);
            if (!file.row) {
                Book book;
                book.id = Uuid::random();
                book.relativePath = file.relativePath;
                book.fileName = fileName;
                book.title = titleFromFileName(fileName);
                book.titleSource = Book::MetadataSource::filename;
                book.fileSize = file.file->size;
                book.fingerprint = file.identity;
                book.availability = BookAvailability::available;
                book.addedAt = currentDate();
                book.updatedAt = currentDate();
                books.push_back(std::move(book));
                continue;
            }
            Book book = rows[*file.row];
            // A locked book whose file has changed since it was last seen (another file at
            // its path, another size, written later) is read again: the password may be gone.
            if (book.availability == BookAvailability::passwordRequired
                && (file.matchedByPath || file.file->size != book.fileSize
                    || file.file->modifiedAt > book.updatedAt + modificationTimeSlack))
                book.availability = BookAvailability::available;
            book.relativePath = file.relativePath;
            book.fileName = fileName;
            book.fileSize = file.file->size;
            if (book.titleSource == Book::MetadataSource::filename)
                book.title = titleFromFileName(fileName);
            // A trashed row is matched only by its identity: its very file is back in the
            // library, so the book is back too.
            if (book.availability == BookAvailability::unavailable || book.availability == BookAvailability::trashed)
                book.availability = BookAvailability::available;
            // updatedAt says when the row last changed: applyScan stamps only changed rows.
            books.push_back(std::move(book));
        }

        report.phase = ScanPhase::reconciling();
        send();
        applyScan(db, books, rows, stopIfRequested);
    });

    report.phase = ScanPhase::complete();
    send();
}

void LibraryStore::applyScan(sqlite::Connection& db, const std::vector<Book>& books, const std::vector<Book>& rows,
                             const std::function<void(std::int64_t step)>& stopIfRequested)
{
    QHash<Uuid, const Book*> stored;
    stored.reserve(static_cast<qsizetype>(rows.size()));
    for (const Book& row : rows)
        stored.insert(row.id, &row);

    // A refresh that finds a file as it was writes nothing for it: a library of any size is
    // refreshed without a write per book. A changed row gets the current time.
    QSet<Uuid> found;
    found.reserve(static_cast<qsizetype>(books.size()));
    for (const Book& book : books) {
        stopIfRequested(found.size());
        found.insert(book.id);
        const Book* row = stored.value(book.id);
        if (row && *row == book)
            continue;
        Book changed = book;
        if (row)
            changed.updatedAt = currentDate();
        upsertBook(changed, db);
    }
    // Rows without a file become unavailable; those that already are stay as they were.
    sqlite::Statement markUnavailable = db.prepare("UPDATE books SET availability = ?, updatedAt = ? WHERE id = ?");
    for (const Book& row : rows) {
        if (found.contains(row.id) || row.availability == BookAvailability::trashed
            || row.availability == BookAvailability::unavailable)
            continue;
        markUnavailable.bind(BookAvailability::unavailable, currentDate(), row.id).run();
    }
}

}  // namespace qf
