#include "LibraryStore.h"

#include "model/ShelfIcon.h"

#include <sqlite3.h>

#include <cmath>

namespace qf {

namespace {

template <class E>
std::optional<E> enumColumn(const sqlite::Statement& row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), column));
    const int size = sqlite3_column_bytes(row.handle(), column);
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

}  // namespace

std::vector<Book> LibraryStore::fetchBooks(sqlite::Connection& db, std::string_view sql,
                                           std::span<const sqlite::Value> arguments)
{
    sqlite::Statement row = db.prepare(sql);
    row.bindValues(arguments);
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
    while (row.step()) {
        const std::optional<Uuid> bookID = row.uuid(id);
        if (!bookID || anyNull(row, {relativePath, fileName, title, fileSize, fingerprint, addedAt, updatedAt}))
            continue;
        Book book;
        book.id = *bookID;
        book.relativePath = row.text(relativePath);
        book.fileName = row.text(fileName);
        book.title = row.text(title);
        book.titleOverride = row.optionalText(titleOverride);
        book.author = row.optionalText(author);
        book.titleSource = enumColumn<Book::MetadataSource>(row, titleSource) == Book::MetadataSource::pdf
                               ? Book::MetadataSource::pdf
                               : Book::MetadataSource::filename;
        book.authorSource = enumColumn<Book::MetadataSource>(row, authorSource);
        book.fileSize = row.int64(fileSize);
        book.pageCount = row.optionalInt64(pageCount);
        book.fingerprint = row.text(fingerprint);
        book.availability =
            enumColumn<BookAvailability>(row, availability).value_or(BookAvailability::unavailable);
        book.addedAt = row.date(addedAt);
        book.updatedAt = row.date(updatedAt);
        books.push_back(std::move(book));
    }
    return books;
}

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
        states.insert_or_assign(*id, ReadingState(*id, row.int64(pageIndex), finite(scrollPosition),
                                                  finite(zoomScale), mode, row.date(updatedAt)));
    }
    return states;
}

std::unordered_map<Uuid, ReadingCoverage> LibraryStore::fetchReadingCoverage(sqlite::Connection& db)
{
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
    for (auto& [id, ranges] : lists)
        coverage.emplace(id, ReadingCoverage(id, std::move(ranges)));
    return coverage;
}

std::unordered_map<Uuid, std::unordered_set<Uuid>> LibraryStore::fetchMemberships(sqlite::Connection& db)
{
    sqlite::Statement row = db.prepare("SELECT bookID, shelfID FROM book_shelves");
    std::unordered_map<Uuid, std::unordered_set<Uuid>> memberships;
    while (row.step()) {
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

std::optional<Uuid> LibraryStore::fetchLibraryID(sqlite::Connection& db)
{
    sqlite::Statement row = db.prepare("SELECT value FROM library_meta WHERE key = 'libraryID'");
    if (!row.step())
        return std::nullopt;
    return row.uuid(0);
}

QFuture<LibrarySnapshot> LibraryStore::snapshot(std::optional<Uuid> shelfID)
{
    return submit([this, shelfID] {
        // Queued behind this read, so the first screen does not wait for it.
        sweepTemporariesOnce();
        return database().read([&](sqlite::Connection& db) {
            LibrarySnapshot snapshot;
            if (shelfID) {
                const sqlite::Value arguments[] = {*shelfID, BookAvailability::trashed};
                snapshot.books = fetchBooks(db,
                                            "SELECT b.* FROM books b JOIN book_shelves bs ON bs.bookID = b.id "
                                            "WHERE bs.shelfID = ? AND b.availability != ? ORDER BY bs.sortOrder, "
                                            "b.addedAt",
                                            arguments);
            } else {
                const sqlite::Value arguments[] = {BookAvailability::trashed};
                snapshot.books = fetchBooks(
                    db, "SELECT * FROM books WHERE availability != ? ORDER BY addedAt DESC, title COLLATE NOCASE",
                    arguments);
            }
            snapshot.shelves = fetchShelves(db);
            snapshot.readingStates = fetchReadingStates(db);
            snapshot.readingCoverage = fetchReadingCoverage(db);
            snapshot.memberships = fetchMemberships(db);
            snapshot.bookmarks = fetchBookmarks(db);
            snapshot.annotations = fetchAnnotations(db);
            // Without a stored identity each snapshot carries a fresh one; it is not stored.
            snapshot.libraryID = LibraryID(fetchLibraryID(db).value_or(Uuid::random()));
            return snapshot;
        });
    });
}

}  // namespace qf
