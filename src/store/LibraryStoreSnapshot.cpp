/*
 * Reads the library out of SQLite into one LibrarySnapshot and writes single book rows back. A
 * snapshot runs its queries inside one database read, handing the connection from one fetch
 * function to the next. For the whole library the book rows may come from m_keptBooks, shared
 * state that holds as long as the commit marker is the same, and are then sorted in memory by the
 * rules SQLite would use. The fetch functions for lists skip rows that lack a usable identifier or
 * a required value, and put defaults in place of many optional ones.
 */
#include "LibraryStore.h"

#include "model/ShelfIcon.h"

#include <sqlite3.h>

#include <QByteArrayView>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

// An empty result covers both NULL and text that names no enumerator. Callers choose what that
// means: some fall back to a default, fetchAnnotations drops the row.
template <class E>
std::optional<E> enumColumn(const sqlite::Statement& row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    // The text is asked for before its size, because SQLite may convert the column to UTF-8 at
    // this call and the size must be that of the converted form. The pointer lasts only until the
    // statement moves on, so it is used up before returning.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), column));
    const int size = sqlite3_column_bytes(row.handle(), column);
    // SQLite can return no text for a column that is not NULL when it runs out of memory.
    if (!data)
        return std::nullopt;
    return enumFromRawValue<E>(std::string_view(data, static_cast<std::size_t>(size)));
}

// A row whose required column is NULL cannot come from the migrations; it is skipped like
// a row with a bad identifier.
bool anyNull(const sqlite::Statement& row, std::initializer_list<int> columns)
{
    for (int column : columns)
        if (row.isNull(column))
            return true;
    return false;
}

// The UTF-8 length of a text's code points from `from` on.
qsizetype utf8Length(QStringView text, qsizetype from)
{
    // For "a", "é", "€" and one character beyond U+FFFF the sum is 1 + 2 + 3 + 4 = 10.
    qsizetype bytes = 0;
    for (qsizetype i = from; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // The pair is one code point, so its second half is stepped over. A surrogate without
            // its partner falls to the last branch and counts three bytes.
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

// The code point at i, and where the next one starts.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype i)
{
    // The index must lie inside the text. A lone surrogate is returned as its own value, so the
    // next index always moves on and the caller's loop ends.
    const char16_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
        return {QChar::surrogateToUcs4(c, text[i + 1].unicode()), i + 2};
    return {c, i + 1};
}

// SQLite's NOCASE collation: the UTF-8 forms compared byte by byte with the ASCII capitals as
// small letters, up to the shorter length; a NUL in the first text ends the comparison there (a
// quirk of its loop); texts equal so far order by their length in bytes. UTF-8 keeps the order of
// code points, so code points are compared here, never UTF-16 units (which put U+E000..U+FFFF
// after the characters beyond U+FFFF).
int compareNoCase(QStringView a, QStringView b)
{
    // Only A to Z change, so "É" and "é" stay different. The direction matters as well: "_" lies
    // between the capitals and the small letters, so it sorts before "Z" here and would sort after
    // it if letters were folded to capitals.
    const auto fold = [](char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; };
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const auto [ca, nextA] = codePointAt(a, i);
        const auto [cb, nextB] = codePointAt(b, j);
        // The parts before the NUL have equal byte lengths, since code points that fold alike are
        // equally wide, so the lengths after it decide. A NUL, then "zz", against a NUL, then "a",
        // gives 2 - 1 and thus 1, whatever the letters are. A NUL in the second text alone needs
        // no case of its own: it is lower than the other code point and the test below returns 1.
        if (ca == 0) {
            if (cb != 0)
                return -1;
            // Both at a NUL: nothing after it is compared, only the lengths count.
            const qsizetype difference = utf8Length(a, nextA) - utf8Length(b, nextB);
            return difference < 0 ? -1 : difference > 0 ? 1 : 0;
        }
        if (fold(ca) != fold(cb))
            return fold(ca) < fold(cb) ? -1 : 1;
        i = nextA;
        j = nextB;
    }
    // One ran out with everything equal so far: the shorter first.
    return i < a.size() ? 1 : j < b.size() ? -1 : 0;
}

}  // namespace

// Trashed books are left out and the rest copied, because the rows may be shared with m_keptBooks
// and must stay as they are. The rows have to come in the order the database read them, as ties
// keep it.
std::vector<Book> LibraryStore::allBooksInSnapshotOrder(const std::vector<Book>& rows)
{
    // Sorting pointers avoids moving whole books about; they stay valid because rows is not
    // changed here.
    std::vector<const Book*> listed;
    listed.reserve(rows.size());
    for (const Book& row : rows)
        if (row.availability != BookAvailability::trashed)
            listed.push_back(&row);
    // Stable: the database's sort keeps the order it read ties in.
    std::stable_sort(listed.begin(), listed.end(), [](const Book* a, const Book* b) {
        // Newest first. The title decides only between equal dates, so "apple" comes before
        // "Banana" when both were added at the same moment.
        if (a->addedAt != b->addedAt)
            return a->addedAt > b->addedAt;
        return compareNoCase(a->title, b->title) < 0;
    });
    std::vector<Book> books;
    books.reserve(listed.size());
    for (const Book* book : listed)
        books.push_back(*book);
    return books;
}

// Returns the rows of all readable books, trashed ones included, from the kept copy when its
// marker equals the given one. Without a marker the table is read afresh and the result is not
// kept, as nothing could later tell whether it still holds.
LibraryStore::KeptBooks LibraryStore::everyBook(sqlite::Connection& db, std::optional<std::int64_t> marker)
{
    if (marker && m_keptBooks && m_keptBooks->marker == *marker)
        return *m_keptBooks;
    m_keptBooks.reset();  // never two copies
    // From here on the old copy is gone even if no new one replaces it, so a read without a marker
    // also empties m_keptBooks.
    KeptBooks read;
    sqlite::Statement count = db.prepare("SELECT count(*) FROM books");
    // Only a hint for reserving memory: rows that fetchBooks skips make it too high, which does no
    // harm, and a failed count gives 0.
    const std::size_t rowCount = count.step() ? std::size_t(std::max<std::int64_t>(0, count.int64(0))) : 0;
    // Shared and const: copying a KeptBooks copies the pointer, so the kept copy and the caller
    // look at one list that neither may change.
    read.rows = std::make_shared<const std::vector<Book>>(
        fetchBooks(db, "SELECT * FROM books", {}, &read.titlesAreUtf8, rowCount));
    // Reached only when the table was really read; an answer from the kept copy leaves the counter
    // alone.
    ++m_wholeBookReads;
    if (marker) {
        read.marker = *marker;
        m_keptBooks = read;
    }
    return read;
}

// The query must deliver the columns of books under their own names, and the arguments fill its
// question marks in order. Results keep the order of the query, less the rows that are skipped.
std::vector<Book> LibraryStore::fetchBooks(sqlite::Connection& db, std::string_view sql,
                                           std::span<const sqlite::Value> arguments, bool* titlesAreUtf8,
                                           std::size_t expectedRows)
{
    // Set before the first row, so an empty result reports true. Skipped rows do not affect the
    // flag, as their titles are never sorted.
    if (titlesAreUtf8)
        *titlesAreUtf8 = true;
    sqlite::Statement row = db.prepare(sql);
    row.bindValues(arguments);
    // Looked up by name once before the loop, so the order of columns in the table does not matter
    // and no row pays for the search.
    const int id = row.columnIndex("id");
    const int relativePath = row.columnIndex("relativePath");
    const int fileName = row.columnIndex("fileName");
    const int title = row.columnIndex("title");
    const int titleOverride = row.columnIndex("titleOverride");
    const int author = row.columnIndex("author");
    const int titleSource = row.columnIndex("titleSource");
    const int authorSource = row.columnIndex("authorSource");
    const int fileSize = row.columnIndex("fileSize");
    const int pageCount = row.columnIndex("pageCount");
    const int fingerprint = row.columnIndex("fingerprint");
    const int availability = row.columnIndex("availability");
    const int addedAt = row.columnIndex("addedAt");
    const int updatedAt = row.columnIndex("updatedAt");

    std::vector<Book> books;
    books.reserve(expectedRows);
    while (row.step()) {
        const std::optional<Uuid> bookID = row.uuid(id);
        // The columns not listed here may be NULL: titleOverride, author, titleSource,
        // authorSource, pageCount and availability each have an empty or default value below.
        if (!bookID || anyNull(row, {relativePath, fileName, title, fileSize, fingerprint, addedAt, updatedAt}))
            continue;
        Book book;
        book.id = *bookID;
        book.relativePath = row.text(relativePath);
        book.fileName = row.text(fileName);
        book.title = row.text(title);
        // The stored bytes are examined because the decoded QString no longer shows what they
        // were. After the first bad title the answer is settled and later rows skip the test.
        if (titlesAreUtf8 && *titlesAreUtf8) {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), title));
            *titlesAreUtf8 = QByteArrayView(bytes, sqlite3_column_bytes(row.handle(), title)).isValidUtf8();
        }
        book.titleOverride = row.optionalText(titleOverride);
        book.author = row.optionalText(author);
        // NULL and unknown text both become filename, since a title must have a source. The
        // author's source may stay empty.
        book.titleSource = enumColumn<Book::MetadataSource>(row, titleSource) == Book::MetadataSource::pdf
                               ? Book::MetadataSource::pdf
                               : Book::MetadataSource::filename;
        book.authorSource = enumColumn<Book::MetadataSource>(row, authorSource);
        book.fileSize = row.int64(fileSize);
        book.pageCount = row.optionalInt64(pageCount);
        book.fingerprint = row.text(fingerprint);
        // NULL or an unknown state reads as unavailable, so the row is kept without claiming that
        // its file is there.
        book.availability =
            enumColumn<BookAvailability>(row, availability).value_or(BookAvailability::unavailable);
        book.addedAt = row.date(addedAt);
        book.updatedAt = row.date(updatedAt);
        books.push_back(std::move(book));
    }
    return books;
}

// For an id already stored, titleOverride, fingerprint and addedAt keep their old values even if
// the given book differs. That protects a title set through setTitleOverride from later upserts.
// The values are bound by position, so a new column needs its place in the column list, the
// question marks and the arguments alike.
void LibraryStore::upsertBook(const Book& book, sqlite::Connection& db)
{
    db.run("INSERT INTO books (id, relativePath, fileName, title, titleOverride, author, titleSource, authorSource, "
           "fileSize, pageCount, fingerprint, availability, addedAt, updatedAt)\n"
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
           "ON CONFLICT(id) DO UPDATE SET relativePath=excluded.relativePath, fileName=excluded.fileName, "
           "title=excluded.title, author=excluded.author, titleSource=excluded.titleSource, "
           "authorSource=excluded.authorSource, fileSize=excluded.fileSize, pageCount=excluded.pageCount, "
           "availability=excluded.availability, updatedAt=excluded.updatedAt",
           book.id, book.relativePath, book.fileName, book.title, book.titleOverride, book.author, book.titleSource,
           book.authorSource, book.fileSize, book.pageCount, book.fingerprint, book.availability, book.addedAt,
           book.updatedAt);
}

std::vector<Shelf> LibraryStore::fetchShelves(sqlite::Connection& db)
{
    // The name settles ties in sortOrder, so shelves with the same order still come out in a
    // steady sequence.
    sqlite::Statement row = db.prepare("SELECT * FROM shelves ORDER BY sortOrder, name COLLATE NOCASE");
    const int id = row.columnIndex("id");
    const int name = row.columnIndex("name");
    const int iconName = row.columnIndex("iconName");
    const int description = row.columnIndex("description");
    const int sortOrder = row.columnIndex("sortOrder");
    const int createdAt = row.columnIndex("createdAt");
    std::vector<Shelf> shelves;
    while (row.step()) {
        const std::optional<Uuid> shelfID = row.uuid(id);
        if (!shelfID || anyNull(row, {name, sortOrder, createdAt}))
            continue;
        Shelf shelf;
        shelf.id = *shelfID;
        shelf.name = row.text(name);
        // Stored names pass through the same normalization as in createShelf and updateShelf, so a
        // name written in some other way is handled too. NULL is treated as "folder".
        shelf.iconName =
            ShelfIcon::normalizedIconName(row.optionalText(iconName).value_or(QStringLiteral("folder")));
        shelf.description = row.optionalText(description).value_or(QString());
        shelf.sortOrder = row.int64(sortOrder);
        shelf.createdAt = row.date(createdAt);
        shelves.push_back(std::move(shelf));
    }
    return shelves;
}

std::unordered_map<Uuid, ReadingState> LibraryStore::fetchReadingStates(sqlite::Connection& db)
{
    sqlite::Statement row = db.prepare("SELECT * FROM reading_states");
    const int bookID = row.columnIndex("bookID");
    const int pageIndex = row.columnIndex("pageIndex");
    const int scrollPosition = row.columnIndex("scrollPosition");
    const int zoomScale = row.columnIndex("zoomScale");
    const int displayMode = row.columnIndex("displayMode");
    const int updatedAt = row.columnIndex("updatedAt");
    std::unordered_map<Uuid, ReadingState> states;
    while (row.step()) {
        const std::optional<Uuid> id = row.uuid(bookID);
        if (!id || anyNull(row, {pageIndex, updatedAt}))
            continue;
        // Of two rows whose identifiers differ only in letter case, the later one wins.
        const ReaderDisplayMode mode =
            enumColumn<ReaderDisplayMode>(row, displayMode).value_or(ReaderDisplayMode::continuousScroll);
        // SQLite keeps infinities: a value that is no finite number is no position or zoom.
        const auto finite = [&](int column) {
            std::optional<double> value = row.optionalReal(column);
            return value && std::isfinite(*value) ? value : std::nullopt;
        };
        // Replaces an earlier entry for the same book; insert or emplace would keep the first one.
        states.insert_or_assign(*id, ReadingState(*id, row.int64(pageIndex), finite(scrollPosition),
                                                  finite(zoomScale), mode, row.date(updatedAt)));
    }
    return states;
}

// Works in two passes, because a ReadingCoverage is built from the complete list of a book's
// ranges. A book without a usable range gets no entry.
std::unordered_map<Uuid, ReadingCoverage> LibraryStore::fetchReadingCoverage(sqlite::Connection& db)
{
    // Sorted so that the ranges stored under one bookID reach the list by rising lowerPage.
    sqlite::Statement row = db.prepare("SELECT * FROM reading_coverage_ranges ORDER BY bookID, lowerPage");
    const int bookID = row.columnIndex("bookID");
    const int lowerPage = row.columnIndex("lowerPage");
    const int upperPage = row.columnIndex("upperPage");
    std::unordered_map<Uuid, std::vector<PageRange>> lists;
    while (row.step()) {
        const std::optional<Uuid> id = row.uuid(bookID);
        if (!id || anyNull(row, {lowerPage, upperPage}))
            continue;
        lists[*id].push_back(PageRange(row.int64(lowerPage), row.int64(upperPage)));
    }
    std::unordered_map<Uuid, ReadingCoverage> coverage;
    coverage.reserve(lists.size());
    // The lists are not needed afterwards, so their ranges are moved out instead of copied.
    for (auto& [id, ranges] : lists)
        coverage.emplace(id, ReadingCoverage(id, std::move(ranges)));
    return coverage;
}

// Maps a book to its shelves. A book on no shelf has no entry, so a lookup must allow for a
// missing key; the set absorbs repeated pairs.
std::unordered_map<Uuid, std::unordered_set<Uuid>> LibraryStore::fetchMemberships(sqlite::Connection& db)
{
    sqlite::Statement row = db.prepare("SELECT bookID, shelfID FROM book_shelves");
    std::unordered_map<Uuid, std::unordered_set<Uuid>> memberships;
    while (row.step()) {
        // Fixed positions are enough here, since the query names its two columns in this order.
        const std::optional<Uuid> bookID = row.uuid(0);
        const std::optional<Uuid> shelfID = row.uuid(1);
        if (!bookID || !shelfID)
            continue;
        memberships[*bookID].insert(*shelfID);
    }
    return memberships;
}

std::unordered_map<Uuid, std::vector<PageBookmark>> LibraryStore::fetchBookmarks(sqlite::Connection& db)
{
    // The order runs across all books, and appending keeps it within each one: a book's bookmarks
    // come by page, then by age.
    sqlite::Statement row = db.prepare("SELECT * FROM page_bookmarks ORDER BY pageIndex, createdAt");
    const int id = row.columnIndex("id");
    const int bookID = row.columnIndex("bookID");
    const int pageIndex = row.columnIndex("pageIndex");
    const int title = row.columnIndex("title");
    const int note = row.columnIndex("note");
    const int createdAt = row.columnIndex("createdAt");
    std::unordered_map<Uuid, std::vector<PageBookmark>> bookmarks;
    while (row.step()) {
        const std::optional<Uuid> bookmarkID = row.uuid(id);
        const std::optional<Uuid> book = row.uuid(bookID);
        if (!bookmarkID || !book || anyNull(row, {pageIndex, createdAt}))
            continue;
        // A missing title stays empty, while a missing note becomes an empty string.
        bookmarks[*book].push_back(PageBookmark{
            .id = *bookmarkID,
            .bookID = *book,
            .pageIndex = row.int64(pageIndex),
            .title = row.optionalText(title),
            .note = row.optionalText(note).value_or(QString()),
            .createdAt = row.date(createdAt),
        });
    }
    return bookmarks;
}

// Stricter than the other readers: an annotation whose kind, color or rectangles cannot be read is
// dropped whole, not shown with a default.
std::unordered_map<Uuid, std::vector<ReaderAnnotation>> LibraryStore::fetchAnnotations(sqlite::Connection& db)
{
    sqlite::Statement row = db.prepare("SELECT * FROM reader_annotations ORDER BY pageIndex, createdAt");
    const int id = row.columnIndex("id");
    const int bookID = row.columnIndex("bookID");
    const int pageIndex = row.columnIndex("pageIndex");
    const int kind = row.columnIndex("kind");
    const int color = row.columnIndex("color");
    const int rectsJSON = row.columnIndex("rectsJSON");
    const int selectedText = row.columnIndex("selectedText");
    const int note = row.columnIndex("note");
    const int createdAt = row.columnIndex("createdAt");
    const int updatedAt = row.columnIndex("updatedAt");
    std::unordered_map<Uuid, std::vector<ReaderAnnotation>> annotations;
    while (row.step()) {
        const std::optional<Uuid> annotationID = row.uuid(id);
        const std::optional<Uuid> book = row.uuid(bookID);
        if (!annotationID || !book || anyNull(row, {pageIndex, createdAt, updatedAt}))
            continue;
        const std::optional<ReaderAnnotationKind> annotationKind = enumColumn<ReaderAnnotationKind>(row, kind);
        const std::optional<ReaderAnnotationColor> annotationColor = enumColumn<ReaderAnnotationColor>(row, color);
        if (!annotationKind || !annotationColor)
            continue;
        // rectsJSON is not part of the NULL check above; decodeRects decides whether the value is
        // usable.
        std::optional<std::vector<ReaderAnnotationRect>> rects = decodeRects(row.text(rectsJSON));
        if (!rects)
            continue;
        annotations[*book].push_back(ReaderAnnotation{
            .id = *annotationID,
            .bookID = *book,
            .pageIndex = row.int64(pageIndex),
            .kind = *annotationKind,
            .color = *annotationColor,
            .rects = std::move(*rects),
            .selectedText = row.optionalText(selectedText),
            .note = row.optionalText(note).value_or(QString()),
            .createdAt = row.date(createdAt),
            .updatedAt = row.date(updatedAt),
        });
    }
    return annotations;
}

// Empty both when no identity is stored and when the stored value is not a valid identifier.
// snapshot treats the two alike.
std::optional<Uuid> LibraryStore::fetchLibraryID(sqlite::Connection& db)
{
    sqlite::Statement row = db.prepare("SELECT value FROM library_meta WHERE key = 'libraryID'");
    if (!row.step())
        return std::nullopt;
    return row.uuid(0);
}

// With a shelfID the books are the members of that shelf, otherwise those of the whole library, in
// both cases without trashed ones. The followed book is found by its identifier alone, so it may
// be trashed or on another shelf; if it no longer exists, followedBook stays unset.
QFuture<TakeOnce<LibrarySnapshot>> LibraryStore::snapshot(std::optional<Uuid> shelfID,
                                                          std::optional<Uuid> followedBookID)
{
    return submit([this, shelfID, followedBookID] {
        // Asked before the read takes its state (at its first query) and again after: equal, the
        // read holds the state the first names, and the books kept under it serve.
        const std::optional<std::int64_t> before = shelfID ? std::nullopt : m_database->commitMarker();
        return TakeOnce(database().read([&](sqlite::Connection& db) {
            LibrarySnapshot snapshot;
            // Has to run before the second marker is asked for: as the first query it fixes the
            // state that the rest of the read sees.
            snapshot.shelves = fetchShelves(db);
            if (shelfID) {
                const sqlite::Value arguments[] = {*shelfID, BookAvailability::trashed};
                snapshot.books = fetchBooks(db,
                                            "SELECT b.* FROM books b JOIN book_shelves bs ON bs.bookID = b.id "
                                            "WHERE bs.shelfID = ? AND b.availability != ? ORDER BY bs.sortOrder, "
                                            "b.addedAt",
                                            arguments);
                // A query of its own, because the list above holds only this shelf's books that
                // are not trashed.
                if (followedBookID) {
                    const sqlite::Value followed[] = {*followedBookID};
                    std::vector<Book> row = fetchBooks(db, "SELECT * FROM books WHERE id = ?", followed);
                    if (!row.empty())
                        snapshot.followedBook = std::move(row.front());
                }
            } else {
                const std::optional<std::int64_t> after = m_database->commitMarker();
                // With markers 7 and 7 the rows kept under 7 may serve, or new ones are kept under
                // it. With 7 and 8 a commit fell in between and it is unclear which state the read
                // holds, so the rows are read afresh and not kept.
                const KeptBooks every = everyBook(db, before && before == after ? before : std::nullopt);
                if (followedBookID) {
                    // Searched in the full rows, before trashed books are filtered out.
                    const auto row = std::find_if(every.rows->begin(), every.rows->end(),
                                                  [&](const Book& book) { return book.id == *followedBookID; });
                    if (row != every.rows->end())
                        snapshot.followedBook = *row;
                }
                if (every.titlesAreUtf8) {
                    snapshot.books = allBooksInSnapshotOrder(*every.rows);
                } else {
                    // A title stored as bytes that are not UTF-8 sorts by those bytes.
                    ++m_wholeBookReads;
                    // The order in this query and the comparison in allBooksInSnapshotOrder must
                    // agree; a change to one needs the same change in the other.
                    const sqlite::Value arguments[] = {BookAvailability::trashed};
                    snapshot.books = fetchBooks(
                        db, "SELECT * FROM books WHERE availability != ? ORDER BY addedAt DESC, title COLLATE NOCASE",
                        arguments);
                }
            }
            // None of these is narrowed to the shelf: even a shelf's snapshot carries the states,
            // memberships and notes of the whole library.
            snapshot.readingStates = fetchReadingStates(db);
            snapshot.readingCoverage = fetchReadingCoverage(db);
            snapshot.memberships = fetchMemberships(db);
            snapshot.bookmarks = fetchBookmarks(db);
            snapshot.annotations = fetchAnnotations(db);
            // Without a stored identity each snapshot carries a fresh one; it is not stored.
            snapshot.libraryID = LibraryID(fetchLibraryID(db).value_or(Uuid::random()));
            return snapshot;
        }));
    });
}

}  // namespace qf
