/*
 * Pairs books whose files give the same content fingerprint and merges such a pair into one book.
 * Detection checks the path, computes the fingerprint at utility priority, then comes back through
 * a gate to store it and record a pair if another available book has it. The lookup offers the
 * newest recorded pair of a book while both of its books are available. Resolving moves the losing
 * file to the trash first and changes the rows after that, so a failed write can be answered by
 * moving the file back.
 */
#include "store/LibraryStore.h"

#include "store/ContentFingerprint.h"
#include "store/FileMoves.h"
#include "store/FileNames.h"
#include "store/SafePaths.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <system_error>

#include <sys/stat.h>

namespace qf {

namespace {

// An absent id, or text that Uuid::parse rejects, gives no candidate at all, so callers never get
// a pair with only one usable book.
std::optional<DuplicateCandidate> candidateFrom(const QString& fingerprint, const std::optional<QString>& first,
                                                const std::optional<QString>& second)
{
    const auto a = first ? Uuid::parse(*first) : std::nullopt;
    const auto b = second ? Uuid::parse(*second) : std::nullopt;
    if (!a || !b)
        return std::nullopt;
    return DuplicateCandidate{fingerprint, *a, *b};
}

// Keeps the numeric error code beside the message. The text of what() is read as bytes in the
// system's local encoding.
StoreError fileError(const std::system_error& error)
{
    return StoreError::file(error.code().value(), QString::fromLocal8Bit(error.what()));
}

// Two notes of one page become one; neither text is dropped.
QString joinedNotes(const QString& kept, const QString& other)
{
    // Equality is exact. "see ch. 2" on both sides stays one note, while "p. 4" kept and "see ch.
    // 2" other give both, kept text first, with a blank line between. Two empty notes end here as
    // well.
    if (other.isEmpty() || other == kept)
        return kept;
    if (kept.isEmpty())
        return other;
    return kept + QStringLiteral("\n\n") + other;
}

// Gives the kept copy the reading data of the other one, inside the merge's transaction.
// Annotations and bookmarks keep their ids, so local links to them now lead to the kept
// book; where both copies marked a page, the kept bookmark takes the other's note.
void carryReadingData(sqlite::Connection& db, const Uuid& losingID, const Uuid& keptID)
{
    // Annotations are not matched by page as bookmarks are below, so those of both copies on one
    // page remain side by side.
    db.run("UPDATE reader_annotations SET bookID = ? WHERE bookID = ?", keptID, losingID);

    // Two bookmarks on the same page, one from each copy. The title is the kept bookmark's unless
    // that is NULL; an empty title still counts as one, because COALESCE passes over NULL only.
    struct Twin {
        QString losing;
        QString kept;
        QString note;
        std::optional<QString> title;
    };
    // The pairs are collected before anything is written, and the inner scope ends the SELECT.
    // Changing page_bookmarks while a query still steps through it could make rows appear twice or
    // not at all.
    std::vector<Twin> twins;
    {
        sqlite::Statement pairs =
            db.prepare("SELECT l.id, k.id, k.note, l.note, COALESCE(k.title, l.title)\n"
                       "FROM page_bookmarks l JOIN page_bookmarks k ON k.pageIndex = l.pageIndex AND k.bookID = ?\n"
                       "WHERE l.bookID = ?");
        // The placeholder in the JOIN comes before the one in the WHERE, so the kept id is bound
        // first.
        pairs.bind(keptID, losingID);
        while (pairs.step())
            twins.push_back({pairs.text(0), pairs.text(1), joinedNotes(pairs.text(2), pairs.text(3)),
                             pairs.optionalText(4)});
    }
    for (const Twin& twin : twins) {
        db.run("UPDATE page_bookmarks SET note = ?, title = ? WHERE id = ?", twin.note, twin.title, twin.kept);
        // A link of the same scope to the kept bookmark may exist already: that one stays.
        db.run("UPDATE OR IGNORE local_links SET bookmarkID = ? WHERE bookmarkID = ?", twin.kept, twin.losing);
        // The losing twin must be gone before the update after this loop, which would otherwise
        // give the kept book a second bookmark on this page.
        db.run("DELETE FROM page_bookmarks WHERE id = ?", twin.losing);
    }
    // What is left of the losing book's bookmarks lies on pages the kept book had not marked, so
    // these rows can simply change owner.
    db.run("UPDATE page_bookmarks SET bookID = ? WHERE bookID = ?", keptID, losingID);

    std::vector<PageRange> ranges;
    {
        sqlite::Statement rows =
            db.prepare("SELECT lowerPage, upperPage FROM reading_coverage_ranges WHERE bookID IN (?, ?)");
        rows.bind(keptID, losingID);
        while (rows.step())
            ranges.push_back(PageRange::fromBounds(rows.int64(0), rows.int64(1)));
    }
    if (!ranges.empty()) {
        // The kept book's own rows go too, since the loop below writes the combined set anew. The
        // ranges therefore have to be in memory before this delete.
        db.run("DELETE FROM reading_coverage_ranges WHERE bookID IN (?, ?)", keptID, losingID);
        sqlite::Statement insert =
            db.prepare("INSERT INTO reading_coverage_ranges (bookID, lowerPage, upperPage) VALUES (?, ?, ?)");
        for (const PageRange& range : ReadingCoverage::normalized(std::move(ranges)))
            insert.bind(keptID, range.lowerBound, range.upperBound).run();
    }

    // On a shelf holding both, the kept book keeps its place.
    db.run("UPDATE OR IGNORE book_shelves SET bookID = ? WHERE bookID = ?", keptID, losingID);
    // Removes what the update above passed over. With the losing book on shelves A and B and the
    // kept one on B, the row for A changes owner and the one for B is deleted here.
    db.run("DELETE FROM book_shelves WHERE bookID = ?", losingID);

    // The newer reading state wins.
    db.run("INSERT OR REPLACE INTO reading_states (bookID, pageIndex, scrollPosition, zoomScale, updatedAt, displayMode)\n"
           "SELECT ?, pageIndex, scrollPosition, zoomScale, updatedAt, displayMode FROM reading_states AS other\n"
           "WHERE other.bookID = ? AND NOT EXISTS (\n"
           "    SELECT 1 FROM reading_states AS kept WHERE kept.bookID = ? AND kept.updatedAt >= other.updatedAt)",
           keptID, losingID, keptID);
    // The state above was copied, not moved, so the losing row goes in either case. On equal times
    // the kept book's state stays, because the test is >=.
    db.run("DELETE FROM reading_states WHERE bookID = ?", losingID);
}

}  // namespace

// The book may be either member of the pair. A pair stays hidden, though its row remains, while
// one of its books is not available or has no row in books.
QFuture<std::optional<DuplicateCandidate>> LibraryStore::duplicateCandidate(const Uuid& bookID)
{
    return submit([this, bookID]() -> std::optional<DuplicateCandidate> {
        return database().read([&](sqlite::Connection& db) -> std::optional<DuplicateCandidate> {
            sqlite::Statement row = db.prepare(
                "SELECT candidate.contentFingerprint, candidate.firstBookID, candidate.secondBookID\n"
                "FROM duplicate_candidates AS candidate\n"
                "JOIN books AS firstBook ON firstBook.id = candidate.firstBookID\n"
                "JOIN books AS secondBook ON secondBook.id = candidate.secondBookID\n"
                "WHERE (candidate.firstBookID = ? OR candidate.secondBookID = ?)\n"
                "    AND firstBook.availability = ?\n"
                "    AND secondBook.availability = ?\n"
                "ORDER BY candidate.detectedAt DESC\n"
                "LIMIT 1");
            row.bind(bookID, bookID, BookAvailability::available, BookAvailability::available);
            if (!row.step())
                return std::nullopt;
            return candidateFrom(row.text(0), row.optionalText(1), row.optionalText(2));
        });
    });
}

// Returns its future at once and works in three steps: path check, fingerprint, database write. A
// refused path, a missing file, a closed gate or a failed fingerprint gives an empty result, not
// an error.
QFuture<std::optional<DuplicateCandidate>> LibraryStore::detectContentDuplicate(const Book& book,
                                                                                const QString& filePath)
{
    using Result = std::optional<DuplicateCandidate>;
    // Shared because QPromise can't be copied and several callbacks hand it on. Each exit has to
    // finish it: a promise destroyed unfinished leaves the caller a cancelled future instead of an
    // empty result.
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    QFuture<Result> future = promise->future();

    post([this, book, filePath, promise]() {
        // The file is the book's: its path is built and checked from the relative path, the
        // caller's path must name that same file, and only the checked path is opened.
        const std::optional<QString> checked = SafePaths::tryBookFile(access(), book.relativePath);
        if (!checked || standardizedPath(filePath) != standardizedPath(*checked))
            return finishWithNothing(*promise);
        const QString path = *checked;
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            return finishWithNothing(*promise);
        const auto size = static_cast<std::int64_t>(info.st_size);

        // The task holds the gate by shared pointer, which keeps it alive however long the
        // fingerprint takes.
        std::shared_ptr<ExecutorGate> gate = m_utilityGate.gate();
        runAtUtilityPriority([this, gate, book, filePath = path, size, promise]() {
            // Once the gate is closed the result could not be stored, so the file is not read for
            // nothing.
            if (gate->isClosed())
                return finishWithNothing(*promise);
            // Stays empty when the computation throws; the posted step below turns that into an
            // empty result.
            std::optional<QString> fingerprint;
            try {
                fingerprint = FastFingerprint::compute(filePath, size);
            } catch (const std::exception&) {
            }
            gate->post([this, book, promise, fingerprint]() {
                if (!fingerprint)
                    return finishWithNothing(*promise);
                auto write = [book, fingerprint = *fingerprint](sqlite::Connection& db) -> Result {
                    // The row is read again because the book may have been deleted or moved while
                    // the fingerprint was computed. Paths are compared in composed form, so "é" as
                    // one character equals "e" plus a combining accent.
                    const std::vector<Book> stored =
                        fetchBooks(db, "SELECT * FROM books WHERE id = ?", std::array{sqlite::Value(book.id)});
                    if (stored.empty())
                        return std::nullopt;
                    // Moved or renamed since the caller's copy was made: the fingerprint is not its file's.
                    if (stored.front().relativePath.normalized(QString::NormalizationForm_C)
                        != book.relativePath.normalized(QString::NormalizationForm_C))
                        return std::nullopt;
                    // Stored even when no other book matches now, so that a copy added later can
                    // find this one.
                    db.run("UPDATE books SET contentFingerprint = ? WHERE id = ?", fingerprint, book.id);
                    // The book itself now has this fingerprint and must be excluded. Of several
                    // matches the earliest added is taken: with A added before B, checking C pairs
                    // it with A.
                    const std::optional<QString> otherText = db.queryText(
                        "SELECT id FROM books WHERE contentFingerprint = ? AND id != ? AND availability = ? "
                        "ORDER BY addedAt LIMIT 1",
                        fingerprint, book.id, BookAvailability::available);
                    const std::optional<Uuid> other = otherText ? Uuid::parse(*otherText) : std::nullopt;
                    if (!other)
                        return std::nullopt;
                    const DuplicateCandidate candidate = DuplicateCandidate::ordered(fingerprint, book.id, *other);
                    // There is one row per fingerprint, so a new pair replaces the old one: after
                    // A and B, detecting C leaves A and C. The fresh detectedAt also puts it first
                    // in duplicateCandidate.
                    db.run("INSERT INTO duplicate_candidates (contentFingerprint, firstBookID, secondBookID, detectedAt) "
                           "VALUES (?, ?, ?, ?) ON CONFLICT(contentFingerprint) DO UPDATE SET "
                           "firstBookID=excluded.firstBookID, secondBookID=excluded.secondBookID, "
                           "detectedAt=excluded.detectedAt",
                           candidate.fingerprint, candidate.firstBookID, candidate.secondBookID, currentDate());
                    return candidate;
                };
                settleOnWorker(promise, [this, write = std::move(write)]() mutable { return database().write(write); });
            });
        });
    });
    return future;
}

// Title and author are chosen independently, each from either copy. Ids outside the pair, a
// missing row or a losing file that is already gone end the call quietly with nothing changed;
// other failures throw.
QFuture<void> LibraryStore::resolveDuplicate(const DuplicateCandidate& candidate, const Uuid& keptID,
                                             const Uuid& titleID, const Uuid& authorID,
                                             const std::optional<QString>& shownTitle)
{
    return submit([this, candidate, keptID, titleID, authorID, shownTitle]() {
        auto isMember = [&](const Uuid& id) { return id == candidate.firstBookID || id == candidate.secondBookID; };
        if (!isMember(keptID) || !isMember(titleID) || !isMember(authorID))
            return;
        const Uuid losingID = keptID == candidate.firstBookID ? candidate.secondBookID : candidate.firstBookID;

        const std::vector<Book> books = database().read([&](sqlite::Connection& db) {
            return fetchBooks(db, "SELECT * FROM books WHERE id IN (?, ?)",
                              std::array{sqlite::Value(keptID), sqlite::Value(losingID)});
        });
        // Returns pointers into books, which must therefore outlive every use below, including the
        // one inside the write.
        auto find = [&](const Uuid& id) -> const Book* {
            for (const Book& book : books)
                if (book.id == id)
                    return &book;
            return nullptr;
        };
        const Book* kept = find(keptID);
        const Book* losing = find(losingID);
        const Book* titleBook = find(titleID);
        const Book* authorBook = find(authorID);
        if (!kept || !losing || !titleBook || !authorBook)
            return;

        // Both paths come from the database: checked before anything is moved.
        const QString source = SafePaths::bookFile(access(), losing->relativePath);
        const QString destination = SafePaths::trashFile(access(), losing->id, losing->fileName);
        struct stat info {};
        // lstat does not follow a link, so a link to a regular file is seen as a link and refused
        // by the check below.
        if (::lstat(QFile::encodeName(source).constData(), &info) != 0)
            return;  // the scan settles a book whose file is gone
        // Only a book file is merged away: never a folder, link or device a row may name.
        if (!S_ISREG(info.st_mode))
            throw StoreError::file(EINVAL, QStringLiteral("Quirefold did not move “%1” to the Trash folder, because it "
                                                          "is not a book file. The library database may be damaged.")
                                               .arg(source));

        // The move comes before the write: if it fails, the database has not been touched.
        try {
            moveFileWithoutReplacing(source, destination);
        } catch (const std::system_error& error) {
            throw fileError(error);
        }
        try {
            database().write([&](sqlite::Connection& db) {
                const Date now = currentDate();
                // The kept book takes the chosen copy's title, override and source. Where that
                // would not show what the user saw beside the choice, the text seen becomes the
                // override: a title made from the other copy's file name (the next scan makes it
                // from the kept file's name), or one read from the file since the choice.
                std::optional<QString> titleOverride = titleBook->titleOverride;
                // An existing override is carried over as it is. Otherwise, say the losing copy is
                // titled "Draft" from its file name and the kept file's name gives "Draft 2":
                // choosing "Draft" makes it the override, or the next scan would show "Draft 2".
                if (!titleBook->hasTitleOverride()) {
                    // Without a shown title this equals displayTitle(), so only the file name case
                    // can then set an override.
                    const QString shown = shownTitle.value_or(titleBook->displayTitle());
                    const bool followsOtherName = titleBook == losing
                                                  && titleBook->titleSource == Book::MetadataSource::filename
                                                  && titleBook->title != titleFromFileName(kept->fileName);
                    if (followsOtherName || shown != titleBook->displayTitle())
                        titleOverride = shown;
                }
                // Each source is written with its value, so the row still tells where its title
                // and author came from. The kept book's path and file name are not changed.
                db.run("UPDATE books SET title = ?, titleOverride = ?, author = ?, titleSource = ?, authorSource = ?, "
                       "updatedAt = ? WHERE id = ?",
                       titleBook->title, titleOverride, authorBook->author, titleBook->titleSource,
                       authorBook->authorSource, now, keptID);
                carryReadingData(db, losingID, keptID);
                // The losing book's row is kept and only marked, in step with its file now lying
                // in the trash.
                db.run("UPDATE books SET availability = ?, updatedAt = ? WHERE id = ?", BookAvailability::trashed, now,
                       losingID);
                db.run("DELETE FROM duplicate_candidates WHERE contentFingerprint = ?", candidate.fingerprint);
            });
        } catch (...) {
            try {
                moveFileWithoutReplacing(destination, source);
            } catch (const std::exception&) {
                // The next scan finds the file in "Trash" and marks the book trashed.
            }
            // Rethrows the error of the failed write, even when moving the file back failed as
            // well.
            throw;
        }
    });
}

}  // namespace qf
