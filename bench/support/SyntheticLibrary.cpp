/*
 * Fills a library database whose tables already exist, using one prepared INSERT per table inside
 * a single transaction. Books and shelves come first, because the later tables refer to them
 * through the ids kept here. Most columns are computed from the row number, so the counts and the
 * spread over books are the same on every run; the ids are random and differ.
 */
#include "SyntheticLibrary.h"

#include "store/LibraryStore.h"
#include "store/Sqlite.h"

#include <random>

namespace qf::bench {

std::vector<SyntheticBook> buildSyntheticLibrary(const QString& databasePath)
{
    using namespace synthetic;
    std::vector<Uuid> books;
    std::vector<SyntheticBook> made;
    sqlite::Connection db(databasePath, sqlite::Connection::OpenMode::readWrite);
    // One commit covers all 210,100 rows; a commit for each row would make the build far slower.
    // Immediate takes the write lock now instead of at the first insert.
    sqlite::Transaction transaction(db, sqlite::Transaction::Kind::immediate);
    // The fixed seed repeats the annotation coordinates from run to run. The ids don't come from
    // this generator.
    std::mt19937 random(42);

    sqlite::Statement book = db.prepare(
        "INSERT INTO books (id, relativePath, fileName, title, author, titleSource, authorSource, fileSize, pageCount, "
        "fingerprint, availability, addedAt, updatedAt) VALUES (?, ?, ?, ?, ?, 'pdf', 'pdf', ?, 400, ?, 'available', "
        "?, ?)");
    for (int i = 0; i < bookCount; ++i) {
        books.push_back(Uuid::random());
        const QString name = QStringLiteral("Book %1.pdf").arg(i);
        // Book 40 gets "Shelf 3/Book 40.pdf" and "file:2049:100040".
        made.push_back({books.back(), QStringLiteral("Shelf %1/").arg(i % 37) + name,
                        QStringLiteral("file:2049:%1").arg(100000 + i)});
        book.bind(books.back(), made.back().relativePath, name, QStringLiteral("Title %1").arg(i),
                  QStringLiteral("Author %1").arg(i % 500), 1'000'000 + i, made.back().fingerprint, 1.7e9 + i,
                  1.7e9 + i)
            .run();
    }

    std::vector<Uuid> shelves;
    sqlite::Statement shelf =
        db.prepare("INSERT INTO shelves (id, name, sortOrder, createdAt, iconName, description) VALUES (?, ?, ?, ?, "
                   "'star', 'A shelf')");
    for (int i = 0; i < shelfCount; ++i) {
        shelves.push_back(Uuid::random());
        shelf.bind(shelves.back(), QStringLiteral("Shelf %1").arg(i), i, 1.7e9).run();
    }

    sqlite::Statement membership = db.prepare("INSERT INTO book_shelves (bookID, shelfID, sortOrder) VALUES (?, ?, ?)");
    // The first 10,000 rows use shelves 0 to 49 and the rest 50 to 99, so each book is on two
    // different shelves: book 2345 is on 45 and, through row 12,345, on 95.
    for (int i = 0; i < membershipCount; ++i)
        membership.bind(books[i % bookCount], shelves[(i / bookCount) * 50 + i % 50], i / shelfCount).run();

    sqlite::Statement state = db.prepare("INSERT INTO reading_states (bookID, pageIndex, scrollPosition, zoomScale, "
                                         "updatedAt, displayMode) VALUES (?, ?, "
                                         "0.25, 1.5, ?, 'continuousScroll')");
    // Indexes books directly, so there can be no more states than books.
    for (int i = 0; i < readingStateCount; ++i)
        state.bind(books[i], i % 400, 1.7e9).run();

    sqlite::Statement range =
        db.prepare("INSERT INTO reading_coverage_ranges (bookID, lowerPage, upperPage) VALUES (?, ?, ?)");
    // Five ranges per book, with gaps between them: row 7 gives book 1 pages 20 to 23.
    // coverageRangeCount must stay a multiple of bookCount, or the book index would run past the
    // end.
    const int rangesPerBook = coverageRangeCount / bookCount;
    for (int i = 0; i < coverageRangeCount; ++i) {
        const int lower = (i % rangesPerBook) * 10;
        range.bind(books[i / rangesPerBook], lower, lower + 3).run();
    }

    sqlite::Statement bookmark = db.prepare(
        "INSERT INTO page_bookmarks (id, bookID, pageIndex, title, createdAt, note) VALUES (?, ?, ?, NULL, ?, ?)");
    // Two bookmarks per book, on pages 100 and 101.
    for (int i = 0; i < bookmarkCount; ++i)
        bookmark.bind(Uuid::random(), books[i % bookCount], 100 + i / bookCount, 1.7e9 + i, QStringLiteral("A note"))
            .run();

    sqlite::Statement annotation = db.prepare(
        "INSERT INTO reader_annotations (id, bookID, pageIndex, kind, color, rectsJSON, selectedText, note, createdAt, "
        "updatedAt) VALUES (?, ?, ?, 'highlight', 'yellow', ?, ?, '', ?, ?)");
    std::uniform_real_distribution<double> coordinate(0, 600);
    // Ten annotations per book, with one to three rectangles each. As 10,000 is a multiple of 400,
    // all ten fall on the same page: page 100 for book 500.
    for (int i = 0; i < annotationCount; ++i) {
        std::vector<ReaderAnnotationRect> rects;
        for (int r = 0; r < 1 + i % 3; ++r)
            rects.push_back({coordinate(random), coordinate(random), coordinate(random) / 4, 12});
        annotation
            .bind(Uuid::random(), books[i % bookCount], i % 400, LibraryStore::encodeRects(rects),
                  QStringLiteral("Some selected words of the page"), 1.7e9 + i, 1.7e9 + i)
            .run();
    }
    transaction.commit();
    return made;
}

}  // namespace qf::bench
