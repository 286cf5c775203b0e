/*
 * Keeps a reader's data for each book in the database: the reading position, the pages covered,
 * bookmarks and annotations, and also updates a book's page count and removes books. The methods
 * that return a QFuture hand a job to submit, and the job does its SQL inside database().write,
 * one transaction, so a lookup and the change based on it are not split by another write.
 * Arguments are checked or encoded in the job before that transaction starts. Reading positions
 * take a second path as well: they are held in m_unwrittenPositions, under a mutex, from the call
 * until their job has stored them, and writeUnwrittenPositions stores what is left there directly,
 * without submit.
 */
#include "LibraryStore.h"

#include "model/Json.h"

#include <cmath>

namespace qf {

namespace {

// Keeps one row per book: a second insert for the same bookID turns into an update, where
// "excluded" names the values that were about to be inserted.
constexpr std::string_view readingStateUpsert =
    "INSERT INTO reading_states (bookID, pageIndex, scrollPosition, zoomScale, displayMode, updatedAt)\n"
    "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(bookID) DO UPDATE SET\n"
    "    pageIndex=excluded.pageIndex,\n"
    "    scrollPosition=excluded.scrollPosition,\n"
    "    zoomScale=excluded.zoomScale,\n"
    "    displayMode=excluded.displayMode,\n"
    "    updatedAt=excluded.updatedAt";

// Appended to the upsert, this limits only its update branch. A stored row with a later updatedAt
// stays as it is and no error is raised; equal dates let the new values in. A book without a row
// is inserted either way.
constexpr std::string_view newerStateOnly = "\nWHERE excluded.updatedAt >= reading_states.updatedAt";

// Position saves pass true, so a late write cannot undo a newer position; resetProgress passes
// false, because a reset must win whatever date is stored.
void upsertReadingState(sqlite::Connection& db, const ReadingState& state, bool onlyWhenNewer)
{
    std::string sql(readingStateUpsert);
    if (onlyWhenNewer)
        sql += newerStateOnly;
    // The values are bound by position and must stay in the order of the column list in
    // readingStateUpsert.
    db.run(sql, state.bookID, state.pageIndex, state.scrollPosition, state.zoomScale, state.displayMode,
           state.updatedAt);
}

StoreError negativeBookmarkPage()
{
    return StoreError::quirefold(StoreError::negativeBookmarkPage,
                                 QStringLiteral("A bookmark page cannot be negative."));
}

// The note save raises the same code without a description of its own: its text is the
// generic one for the domain and code.
StoreError negativeBookmarkNotePage()
{
    return StoreError::quirefold(StoreError::negativeBookmarkPage,
                                 QStringLiteral("The operation couldn’t be completed. (Quirefold error %1.)")
                                     .arg(StoreError::negativeBookmarkPage));
}

// The stored bookmark of a page, when its row has a valid identifier.
std::optional<PageBookmark> findBookmark(sqlite::Connection& db, const Uuid& bookID, std::int64_t page)
{
    sqlite::Statement row = db.prepare("SELECT * FROM page_bookmarks WHERE bookID = ? AND pageIndex = ?");
    row.bind(bookID, page);
    if (!row.step())
        return std::nullopt;
    const std::optional<Uuid> id = row.uuid(row.columnIndex("id"));
    if (!id)
        return std::nullopt;
    // A NULL note is read as an empty string, while a NULL title stays nullopt, so callers can
    // tell a missing title from an empty one.
    return PageBookmark{
        .id = *id,
        .bookID = bookID,
        .pageIndex = page,
        .title = row.optionalText(row.columnIndex("title")),
        .note = row.optionalText(row.columnIndex("note")).value_or(QString()),
        .createdAt = row.date(row.columnIndex("createdAt")),
    };
}

}  // namespace

// Rectangles JSON

QString LibraryStore::encodeRects(const std::vector<ReaderAnnotationRect>& rects)
{
    std::string text = "[";
    for (const ReaderAnnotationRect& rect : rects) {
        // JSON has no form for NaN or infinity, so one such value rejects the whole list instead
        // of producing text that decodeRects could not read back.
        for (double value : {rect.x, rect.y, rect.width, rect.height}) {
            if (!std::isfinite(value))
                throw StoreError::coding(QStringLiteral("The annotation could not be saved because one of its "
                                                        "rectangles has a coordinate that is not a finite number."));
        }
        // The opening bracket alone has size 1, so the first rectangle gets no comma and each
        // later one does. An empty list gives just the two brackets.
        if (text.size() > 1)
            text += ',';
        text += "{\"x\":" + shortestNumberText(rect.x) + ",\"y\":" + shortestNumberText(rect.y)
                + ",\"width\":" + shortestNumberText(rect.width) + ",\"height\":" + shortestNumberText(rect.height)
                + '}';
    }
    text += ']';
    return QString::fromStdString(text);
}

std::optional<std::vector<ReaderAnnotationRect>> LibraryStore::decodeRects(const QString& text)
{
    // With the last argument false, malformed text yields a discarded value instead of an
    // exception, which the next check turns into nullopt.
    const Json json = Json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_array())
        return std::nullopt;
    std::vector<ReaderAnnotationRect> rects;
    rects.reserve(json.size());
    // One item that cannot be decoded rejects the whole list, so a caller never receives part of
    // the rectangles. An empty array is valid and gives an empty vector, not nullopt.
    try {
        for (const Json& item : json)
            rects.push_back(ReaderAnnotationRect::fromJson(item));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
    return rects;
}

// Page count and removal

QFuture<void> LibraryStore::updatePageCount(std::int64_t pageCount, const Uuid& bookID)
{
    return submit([this, pageCount, bookID] {
        // A count below 1 leaves the stored page count and updatedAt untouched.
        if (pageCount < 1)
            return;
        database().write([&](sqlite::Connection& db) {
            db.run("UPDATE books SET pageCount = ?, updatedAt = ? WHERE id = ?", pageCount, currentDate(), bookID);
        });
    });
}

QFuture<void> LibraryStore::deleteBook(const Uuid& id)
{
    return submit([this, id] {
        database().write([&](sqlite::Connection& db) {
            // Candidates reference books without a cascade, so they go first.
            db.run("DELETE FROM duplicate_candidates WHERE firstBookID = ? OR secondBookID = ?", id, id);
            db.run("DELETE FROM books WHERE id = ?", id);
        });
    });
}

// Reading state

QFuture<void> LibraryStore::saveReadingState(const ReadingState& state)
{
    // Numbers this request, so that its job can later tell whether the map still holds this
    // position or one asked for afterwards.
    std::uint64_t asked = 0;
    {
        // One lock covers both the counter and the map, so the entry left for a book is the one
        // with the highest number.
        std::lock_guard lock(m_unwrittenPositionsMutex);
        asked = ++m_positionsAsked;
        // Recorded before the job is submitted, so writeUnwrittenPositions can store the position
        // even if the job has not run yet.
        m_unwrittenPositions.insert_or_assign(state.bookID, UnwrittenPosition{asked, state});
    }
    return submit([this, state, asked] {
        // The write comes before the entry is erased: if it throws, the position stays in the map
        // for writeUnwrittenPositions. The mutex is not held during the database work, so new
        // calls are not blocked by it.
        database().write([&](sqlite::Connection& db) { upsertReadingState(db, state, true); });
        std::lock_guard lock(m_unwrittenPositionsMutex);
        // Erases the entry only if it is still this request's. With requests 7 and 8 for one book,
        // job 7 finds number 8 in the map and leaves it; job 8 then removes it.
        if (const auto unwritten = m_unwrittenPositions.find(state.bookID);
            unwritten != m_unwrittenPositions.end() && unwritten->second.asked == asked)
            m_unwrittenPositions.erase(unwritten);
    });
}

void LibraryStore::writeUnwrittenPositions()
{
    std::map<Uuid, UnwrittenPosition> unwritten;
    {
        std::lock_guard lock(m_unwrittenPositionsMutex);
        // Taking the whole map at once empties the member and lets the database write run without
        // the lock. A job that finishes meanwhile finds no entry of its own and erases nothing.
        unwritten.swap(m_unwrittenPositions);
    }
    // m_database may be null here, and then nothing is written.
    if (unwritten.empty() || !m_database)
        return;
    try {
        // The newest position asked for each book; one written meanwhile by a newer call stays.
        m_database->write([&](sqlite::Connection& db) {
            for (const auto& [book, position] : unwritten)
                upsertReadingState(db, position.state, true);
        });
    } catch (const std::exception& error) {
        // All positions share one write, so a failure concerns every book taken from the map,
        // which is why the message gives the full count. The error is logged and does not reach
        // the caller.
        qWarning("The reading position of %d book(s) could not be saved: %s", int(unwritten.size()), error.what());
    }
}

// Clears the coverage and replaces the reading state in one transaction, so a book is never left
// with only half of its progress reset.
QFuture<void> LibraryStore::resetProgress(const ReadingState& state)
{
    return submit([this, state] {
        database().write([&](sqlite::Connection& db) {
            db.run("DELETE FROM reading_coverage_ranges WHERE bookID = ?", state.bookID);
            upsertReadingState(db, state, false);
        });
    });
}

// Reading coverage

QFuture<ReadingCoverage> LibraryStore::recordPageCovered(const Uuid& bookID, std::int64_t page,
                                                         std::int64_t pageCount)
{
    return submit([this, bookID, page, pageCount] {
        // Valid pages run from 0 to pageCount - 1, so a count of 10 accepts 0 to 9 and a count of
        // 0 accepts none. The empty coverage returned otherwise says nothing about the stored
        // ranges, which are not read.
        if (page < 0 || page >= pageCount)
            return ReadingCoverage(bookID, {});
        return database().write([&](sqlite::Connection& db) {
            std::vector<PageRange> ranges;
            {
                // The inner scope ends this SELECT before the same table is rewritten below.
                sqlite::Statement row = db.prepare(
                    "SELECT lowerPage, upperPage FROM reading_coverage_ranges WHERE bookID = ? ORDER BY lowerPage");
                row.bind(bookID);
                while (row.step())
                    ranges.push_back(PageRange(row.int64(0), row.int64(1)));
            }
            ReadingCoverage coverage(bookID, std::move(ranges));
            // Visiting a covered page again costs a read but no write.
            if (coverage.contains(page))
                return coverage;
            coverage.insert(page);
            // The book's rows are replaced as a whole, so the old ranges need not be matched with
            // those the insert produced. The shared transaction keeps the gap between delete and
            // inserts from being seen or left behind.
            db.run("DELETE FROM reading_coverage_ranges WHERE bookID = ?", bookID);
            sqlite::Statement insert =
                db.prepare("INSERT INTO reading_coverage_ranges (bookID, lowerPage, upperPage) VALUES (?, ?, ?)");
            for (const PageRange& range : coverage.ranges())
                insert.bind(bookID, range.lowerBound, range.upperBound).run();
            return coverage;
        });
    });
}

// Page bookmarks

QFuture<void> LibraryStore::toggleBookmark(const Uuid& bookID, std::int64_t page)
{
    // Without a given date, the bookmark gets the time at which its job runs, not the time of this
    // call.
    return toggleBookmark(bookID, page, Uuid::random(), std::nullopt);
}

QFuture<void> LibraryStore::toggleBookmark(const Uuid& bookID, std::int64_t page, const Uuid& newBookmarkID,
                                           std::optional<Date> createdAt)
{
    return submit([this, bookID, page, newBookmarkID, createdAt] {
        // A negative page is ignored here, whereas ensureBookmark and saveBookmarkNote throw for
        // it.
        if (page < 0)
            return;
        database().write([&](sqlite::Connection& db) {
            // The identifier is read and used as plain text, so a row that findBookmark would pass
            // over for its invalid identifier can still be toggled off.
            const std::optional<QString> existing =
                db.queryText("SELECT id FROM page_bookmarks WHERE bookID = ? AND pageIndex = ?", bookID, page);
            if (existing)
                db.run("DELETE FROM page_bookmarks WHERE id = ?", *existing);
            else
                db.run("INSERT INTO page_bookmarks (id, bookID, pageIndex, createdAt) VALUES (?, ?, ?, ?)",
                       newBookmarkID, bookID, page, createdAt.value_or(currentDate()));
        });
    });
}

QFuture<PageBookmark> LibraryStore::ensureBookmark(const Uuid& bookID, std::int64_t page)
{
    return submit([this, bookID, page] {
        if (page < 0)
            throw negativeBookmarkPage();
        return database().write([&](sqlite::Connection& db) {
            // An existing bookmark is returned unchanged with its title and note, so repeated
            // calls give the same identifier.
            if (std::optional<PageBookmark> found = findBookmark(db, bookID, page))
                return *found;
            // Built before the insert so that the returned bookmark carries the very identifier
            // and date written to the row.
            const PageBookmark bookmark{
                .id = Uuid::random(), .bookID = bookID, .pageIndex = page, .title = std::nullopt, .note = QString(),
                .createdAt = currentDate()};
            db.run("INSERT INTO page_bookmarks (id, bookID, pageIndex, createdAt) VALUES (?, ?, ?, ?)", bookmark.id,
                   bookmark.bookID, bookmark.pageIndex, bookmark.createdAt);
            return bookmark;
        });
    });
}

// Saves the note on the page's bookmark and creates the bookmark if there is none. An empty note
// is stored as such and does not remove the bookmark.
QFuture<PageBookmark> LibraryStore::saveBookmarkNote(const Uuid& bookID, std::int64_t page, const QString& note)
{
    return submit([this, bookID, page, note] {
        if (page < 0)
            throw negativeBookmarkNotePage();
        // Only whitespace at the two ends goes: "  a b " is stored as "a b".
        const QString trimmed = note.trimmed();
        return database().write([&](sqlite::Connection& db) {
            if (std::optional<PageBookmark> found = findBookmark(db, bookID, page)) {
                db.run("UPDATE page_bookmarks SET note = ? WHERE id = ?", trimmed, found->id);
                // Brings the copy read earlier in line with the row, so the result needs no second
                // query; title and createdAt keep their stored values.
                found->note = trimmed;
                return *found;
            }
            const PageBookmark bookmark{
                .id = Uuid::random(), .bookID = bookID, .pageIndex = page, .title = std::nullopt, .note = trimmed,
                .createdAt = currentDate()};
            db.run("INSERT INTO page_bookmarks (id, bookID, pageIndex, note, createdAt) VALUES (?, ?, ?, ?, ?)",
                   bookmark.id, bookmark.bookID, bookmark.pageIndex, bookmark.note, bookmark.createdAt);
            return bookmark;
        });
    });
}

QFuture<void> LibraryStore::removeBookmark(const Uuid& bookID, std::int64_t page)
{
    return submit([this, bookID, page] {
        database().write([&](sqlite::Connection& db) {
            // Needs no page check, since a page without a bookmark matches no row.
            db.run("DELETE FROM page_bookmarks WHERE bookID = ? AND pageIndex = ?", bookID, page);
        });
    });
}

QFuture<void> LibraryStore::clearBookmarks(const Uuid& bookID)
{
    return submit([this, bookID] {
        database().write(
            [&](sqlite::Connection& db) { db.run("DELETE FROM page_bookmarks WHERE bookID = ?", bookID); });
    });
}

// Annotations

QFuture<void> LibraryStore::addAnnotation(const ReaderAnnotation& annotation)
{
    return submit([this, annotation] {
        const QString rectsJSON = encodeRects(annotation.rects);  // before any statement
        database().write([&](sqlite::Connection& db) {
            db.run("INSERT INTO reader_annotations\n"
                   "(id, bookID, pageIndex, kind, color, rectsJSON, selectedText, note, createdAt, updatedAt)\n"
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   annotation.id, annotation.bookID, annotation.pageIndex, annotation.kind, annotation.color,
                   rectsJSON, annotation.selectedText, annotation.note, annotation.createdAt, annotation.updatedAt);
        });
    });
}

QFuture<void> LibraryStore::updateAnnotationNote(const Uuid& id, const QString& note)
{
    return submit([this, id, note] {
        const QString trimmed = note.trimmed();
        database().write([&](sqlite::Connection& db) {
            // An unknown identifier matches no row and changes nothing. The new updatedAt marks
            // the edit, while createdAt stays.
            db.run("UPDATE reader_annotations SET note = ?, updatedAt = ? WHERE id = ?", trimmed, currentDate(), id);
        });
    });
}

QFuture<void> LibraryStore::updateAnnotationStyle(const Uuid& id, ReaderAnnotationKind kind,
                                                  ReaderAnnotationColor color)
{
    return submit([this, id, kind, color] {
        database().write([&](sqlite::Connection& db) {
            // Kind and color are always written together, so a caller changing one must pass the
            // current value of the other. The note and rectangles are untouched.
            db.run("UPDATE reader_annotations SET kind = ?, color = ?, updatedAt = ? WHERE id = ?", kind, color,
                   currentDate(), id);
        });
    });
}

QFuture<void> LibraryStore::deleteAnnotation(const Uuid& id)
{
    return submit([this, id] {
        database().write([&](sqlite::Connection& db) { db.run("DELETE FROM reader_annotations WHERE id = ?", id); });
    });
}

QFuture<void> LibraryStore::clearAnnotations(const Uuid& bookID)
{
    return submit([this, bookID] {
        database().write(
            [&](sqlite::Connection& db) { db.run("DELETE FROM reader_annotations WHERE bookID = ?", bookID); });
    });
}

}  // namespace qf
