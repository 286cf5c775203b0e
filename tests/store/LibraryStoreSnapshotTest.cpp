/*
 * Checks how snapshot() turns table rows into a LibrarySnapshot. Rows are planted with SQL, often
 * with values that need a fallback, and the result is compared with what they should read as.
 * Three rules run through the tests: a row with an unreadable id is skipped, an unknown word falls
 * back to a default or drops the row, and lists have a fixed order. The book list leaves out
 * trashed books and can be limited to one shelf, while the maps keyed by book cover the whole
 * library. The last test calls fetchBooks directly, where the caller's query sets the order.
 */
#include "StoreTestSupport.h"

namespace qf::test {
namespace {

using LibraryStoreSnapshotTest = StoreFixture;

// Takes the stored title and ignores titleOverride, so a book with an override still appears under
// its own title in the order checks.
std::vector<QString> titles(const std::vector<Book>& books)
{
    std::vector<QString> result;
    for (const Book& book : books)
        result.push_back(book.title);
    return result;
}

TEST_F(LibraryStoreSnapshotTest, EmptyLibraryCarriesTheStoredIdentity)
{
    const LibrarySnapshot snapshot = await(store().snapshot());
    EXPECT_TRUE(snapshot.books.empty());
    EXPECT_TRUE(snapshot.shelves.empty());
    EXPECT_TRUE(snapshot.readingStates.empty());
    EXPECT_TRUE(snapshot.readingCoverage.empty());
    EXPECT_TRUE(snapshot.memberships.empty());
    EXPECT_TRUE(snapshot.bookmarks.empty());
    EXPECT_TRUE(snapshot.annotations.empty());
    // A new database already holds an id. The snapshot must return that one, in the same text
    // form, and not make up another.
    EXPECT_EQ(snapshot.libraryID.rawValue.toString(),
              raw().queryText("SELECT value FROM library_meta WHERE key = 'libraryID'"));
}

TEST_F(LibraryStoreSnapshotTest, WithoutAStoredIdentityEverySnapshotHasAFreshOne)
{
    // Text that is not a UUID is treated like a missing row. Two snapshots differ, so the
    // substitute is made anew per call and not remembered.
    raw().run("UPDATE library_meta SET value = 'not a uuid'");
    EXPECT_NE(await(store().snapshot()).libraryID, await(store().snapshot()).libraryID);
    raw().run("DELETE FROM library_meta");
    EXPECT_NE(await(store().snapshot()).libraryID, await(store().snapshot()).libraryID);
    EXPECT_EQ(count("SELECT COUNT(*) FROM library_meta"), 0);
}

TEST_F(LibraryStoreSnapshotTest, BookOrderOfAllBooksAndOfAShelf)
{
    const Uuid newest = plantBook(QStringLiteral("Newest"), 300);
    const Uuid bravo = plantBook(QStringLiteral("Bravo"), 200);
    const Uuid alpha = plantBook(QStringLiteral("alpha"), 200);
    const Uuid trashed = plantBook(QStringLiteral("Trashed"), 400, QStringLiteral("trashed"));
    const Uuid oldest = plantBook(QStringLiteral("Oldest"), 100);
    raw().run("UPDATE books SET titleOverride = 'zzz' WHERE id = ?", alpha);  // plays no part in the order

    // Newest first, then by title ignoring case: alpha and Bravo share 200, and a plain byte
    // comparison would put the capital B first. Trashed is left out despite being the newest at
    // 400.
    EXPECT_EQ(titles(await(store().snapshot()).books),
              (std::vector<QString>{"Newest", "alpha", "Bravo", "Oldest"}));

    const Uuid shelf = plantShelf(QStringLiteral("Shelf"));
    const Uuid other = plantShelf(QStringLiteral("Other"), 1);
    plantMembership(oldest, shelf, 0);
    plantMembership(trashed, shelf, 1);
    plantMembership(newest, shelf, 2);
    plantMembership(bravo, shelf, 2);  // equal orders: older addedAt first
    plantMembership(alpha, other, 0);
    raw().run("INSERT INTO reading_states (bookID, pageIndex, updatedAt) VALUES (?, 1, 1)", trashed);

    const LibrarySnapshot snapshot = await(store().snapshot(shelf));
    // The shelf's own order leads. Bravo (200) and Newest (300) share order 2, and there the older
    // goes first, the reverse of the whole-library list. Trashed at order 1 is skipped.
    EXPECT_EQ(titles(snapshot.books), (std::vector<QString>{"Oldest", "Bravo", "Newest"}));
    EXPECT_EQ(snapshot.shelves.size(), 2u);
    // The maps cover the whole library, trashed books included.
    EXPECT_EQ(snapshot.memberships.size(), 5u);
    EXPECT_EQ(snapshot.memberships.at(trashed), (std::unordered_set<Uuid>{shelf}));
    EXPECT_TRUE(snapshot.readingStates.contains(trashed));
}

TEST_F(LibraryStoreSnapshotTest, BookRowRules)
{
    struct Case {
        const char* titleSource;
        const char* authorSource;
        const char* availability;
        Book::MetadataSource expectedTitleSource;
        std::optional<Book::MetadataSource> expectedAuthorSource;
        BookAvailability expectedAvailability;
    };
    using S = Book::MetadataSource;
    using A = BookAvailability;
    // Words match by exact case, so PDF and Available count as unknown. An unknown title source
    // becomes filename, an unknown author source becomes empty, and an unknown availability
    // becomes unavailable.
    const Case cases[] = {
        {"pdf", "pdf", "available", S::pdf, S::pdf, A::available},
        {"filename", "filename", "unavailable", S::filename, S::filename, A::unavailable},
        {"PDF", nullptr, "passwordRequired", S::filename, std::nullopt, A::passwordRequired},
        {"web", "web", "cloudOnly", S::filename, std::nullopt, A::unavailable},
        {"", "", "Available", S::filename, std::nullopt, A::unavailable},
    };
    for (const Case& c : cases) {
        raw().execute("DELETE FROM books");
        const Uuid id = Uuid::random();
        raw().run("INSERT INTO books (id, relativePath, fileName, title, titleOverride, author, titleSource, "
                  "authorSource, fileSize, pageCount, fingerprint, availability, addedAt, updatedAt, "
                  "contentFingerprint) VALUES (?, 'Novels/Atlas.pdf', 'Atlas.pdf', 'Atlas', 'My Atlas', 'Ann', ?, ?, "
                  "5000000000, 320, 'file:1:2', ?, 1700000000.25, 1700000001.5, 'abc')",
                  QString(id.toString()).toLower(), c.titleSource,
                  c.authorSource ? sqlite::Value(c.authorSource) : sqlite::Value(), c.availability);
        const std::vector<Book> books = await(store().snapshot()).books;
        ASSERT_EQ(books.size(), 1u) << c.availability;
        const Book& book = books[0];
        // The id was planted in lower case, so reading must accept that, whatever case toString()
        // writes.
        EXPECT_EQ(book.id, id);
        EXPECT_EQ(book.relativePath, "Novels/Atlas.pdf");
        EXPECT_EQ(book.fileName, "Atlas.pdf");
        EXPECT_EQ(book.titleOverride, QStringLiteral("My Atlas"));
        EXPECT_EQ(book.author, QStringLiteral("Ann"));
        EXPECT_EQ(book.titleSource, c.expectedTitleSource) << c.titleSource;
        EXPECT_EQ(book.authorSource, c.expectedAuthorSource);
        EXPECT_EQ(book.availability, c.expectedAvailability) << c.availability;
        // Above 4294967295, the unsigned 32-bit limit, so a narrower read on the way would change
        // the value.
        EXPECT_EQ(book.fileSize, 5000000000);
        EXPECT_EQ(book.pageCount, 320);
        EXPECT_EQ(book.fingerprint, "file:1:2");
        EXPECT_EQ(book.addedAt, 1700000000.25);
        EXPECT_EQ(book.updatedAt, 1700000001.5);
    }
}

TEST_F(LibraryStoreSnapshotTest, RowsWithBadIdentifiersAreSkipped)
{
    const Uuid good = plantBook(QStringLiteral("Good"));
    raw().run("INSERT INTO books (id, relativePath, fileName, title, titleSource, fileSize, fingerprint, "
              "availability, addedAt, updatedAt) VALUES ('not-a-uuid', 'x.pdf', 'x.pdf', 'Bad', 'pdf', 1, 'f', "
              "'available', 1, 1)");
    raw().run("INSERT INTO shelves (id, name, sortOrder, createdAt) VALUES ('{bad}', 'Bad', 0, 1)");
    const Uuid shelf = plantShelf(QStringLiteral("Good shelf"), 1);
    raw().execute("PRAGMA foreign_keys = OFF");
    raw().run("INSERT INTO book_shelves VALUES (?, 'bad', 0)", good);
    // A readable membership beside the bad one: the bad row is skipped alone and the rest of the
    // book's set stays.
    raw().run("INSERT INTO book_shelves VALUES (?, ?, 0)", good, shelf);
    raw().run("INSERT INTO reading_states (bookID, pageIndex, updatedAt) VALUES ('bad', 1, 1)");
    raw().run("INSERT INTO reading_coverage_ranges VALUES ('bad', 1, 2)");
    raw().run("INSERT INTO page_bookmarks (id, bookID, pageIndex, createdAt) VALUES ('bad', ?, 1, 1)", good);
    raw().run("INSERT INTO page_bookmarks (id, bookID, pageIndex, createdAt) VALUES (?, 'bad', 1, 1)",
              Uuid::random());
    raw().execute("PRAGMA foreign_keys = ON");

    const LibrarySnapshot snapshot = await(store().snapshot());
    EXPECT_EQ(titles(snapshot.books), (std::vector<QString>{"Good"}));
    ASSERT_EQ(snapshot.shelves.size(), 1u);
    EXPECT_EQ(snapshot.shelves[0].id, shelf);
    EXPECT_EQ(snapshot.memberships.at(good), (std::unordered_set<Uuid>{shelf}));
    EXPECT_TRUE(snapshot.readingStates.empty());
    EXPECT_TRUE(snapshot.readingCoverage.empty());
    EXPECT_TRUE(snapshot.bookmarks.empty());
}

TEST_F(LibraryStoreSnapshotTest, ShelfRowsAreOrderedAndTheirIconsNormalised)
{
    raw().run("INSERT INTO shelves (id, name, sortOrder, createdAt, iconName, description) VALUES (?, 'beta', 1, 2.5, "
              "'books.vertical', 'About')",
              Uuid::random());
    raw().run("INSERT INTO shelves (id, name, sortOrder, createdAt, iconName) VALUES (?, 'Alpha', 1, 1, 'nonsense')",
              Uuid::random());
    raw().run("INSERT INTO shelves (id, name, sortOrder, createdAt, iconName) VALUES (?, 'Zulu', 0, 1, 'star')",
              Uuid::random());
    const std::vector<Shelf> shelves = await(store().snapshot()).shelves;
    ASSERT_EQ(shelves.size(), 3u);
    // Zulu leads with order 0. Alpha and beta share order 1, and Alpha comes first although beta
    // was inserted earlier.
    EXPECT_EQ(shelves[0].name, "Zulu");
    EXPECT_EQ(shelves[0].iconName, "star");
    EXPECT_EQ(shelves[1].name, "Alpha");
    // Icons go through the same mapping as in createShelf: star stays, books.vertical becomes
    // library-big, and an unknown name becomes folder.
    EXPECT_EQ(shelves[1].iconName, "folder");
    EXPECT_EQ(shelves[2].name, "beta");
    EXPECT_EQ(shelves[2].iconName, "library-big");
    EXPECT_EQ(shelves[2].description, "About");
    EXPECT_EQ(shelves[2].createdAt, 2.5);
    // The stored row itself is not rewritten.
    EXPECT_EQ(raw().queryText("SELECT iconName FROM shelves WHERE name = 'beta'"), QStringLiteral("books.vertical"));
}

TEST_F(LibraryStoreSnapshotTest, ReadingStatesAndCoverage)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    const Uuid other = plantBook(QStringLiteral("Other"));
    const Uuid third = plantBook(QStringLiteral("Third"));
    // There is no column list, so the values depend on the table's column order, with updatedAt
    // before the display mode.
    raw().run("INSERT INTO reading_states VALUES (?, 4, 0.25, 1.5, 1700000000.125, 'twoPages')", book);
    raw().run("INSERT INTO reading_states VALUES (?, 0, NULL, NULL, 1, 'sideways')", other);
    // Lets reversed and negative ranges in where a CHECK on the table would refuse them, and is
    // switched off again before the snapshot.
    raw().execute("PRAGMA ignore_check_constraints = ON");
    for (auto [lower, upper] : {std::pair{2, 5}, {4, 9}})
        raw().run("INSERT INTO reading_coverage_ranges VALUES (?, ?, ?)", book, lower, upper);
    for (auto [lower, upper] : {std::pair{0, 3}, {4, 6}, {7, 3}})  // (7, 3) reads as 3 to 7
        raw().run("INSERT INTO reading_coverage_ranges VALUES (?, ?, ?)", other, lower, upper);
    raw().run("INSERT INTO reading_coverage_ranges VALUES (?, -2, 1)", third);
    raw().execute("PRAGMA ignore_check_constraints = OFF");

    const LibrarySnapshot snapshot = await(store().snapshot());
    const ReadingState& state = snapshot.readingStates.at(book);
    EXPECT_EQ(state, ReadingState(book, 4, 0.25, 1.5, ReaderDisplayMode::twoPages, 1700000000.125));
    const ReadingState& fallback = snapshot.readingStates.at(other);
    // An unknown display mode falls back to continuous scroll, and the two NULLs read as absent
    // values.
    EXPECT_EQ(fallback.displayMode, ReaderDisplayMode::continuousScroll);
    EXPECT_FALSE(fallback.scrollPosition);
    EXPECT_FALSE(fallback.zoomScale);

    // 2 to 5 and 4 to 9 overlap and merge into 2 to 9.
    EXPECT_EQ(snapshot.readingCoverage.at(book).ranges(), (std::vector<PageRange>{PageRange(2, 9)}));
    // The reversed pair is first turned into 3 to 7, which overlaps both 0 to 3 and 4 to 6, so the
    // three become 0 to 7.
    EXPECT_EQ(snapshot.readingCoverage.at(other).ranges(), (std::vector<PageRange>{PageRange(0, 7)}));
    // A range with a negative lower bound is dropped; the book keeps an empty entry.
    EXPECT_TRUE(snapshot.readingCoverage.at(third).ranges().empty());
}

TEST_F(LibraryStoreSnapshotTest, BookmarksAreListedByPageThenCreation)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    const Uuid late = Uuid::random(), early = Uuid::random(), first = Uuid::random();
    raw().run("INSERT INTO page_bookmarks (id, bookID, pageIndex, title, createdAt, note) VALUES (?, ?, 9, NULL, 1, "
              "'')",
              late, book);
    raw().run("INSERT INTO page_bookmarks (id, bookID, pageIndex, title, createdAt, note) VALUES (?, ?, 2, 'T', 5, "
              "'n')",
              early, book);
    const Uuid otherBook = plantBook(QStringLiteral("Other"));
    raw().run("INSERT INTO page_bookmarks (id, bookID, pageIndex, createdAt) VALUES (?, ?, 0, 9)", first, otherBook);
    const auto bookmarks = await(store().snapshot()).bookmarks;
    ASSERT_EQ(bookmarks.at(book).size(), 2u);
    // Page decides before time: early has the later createdAt (5 against 1) but lies on page 2,
    // ahead of page 9.
    EXPECT_EQ(bookmarks.at(book)[0],
              (PageBookmark{.id = early, .bookID = book, .pageIndex = 2, .title = "T", .note = "n", .createdAt = 5}));
    EXPECT_EQ(bookmarks.at(book)[1].id, late);
    EXPECT_FALSE(bookmarks.at(book)[1].title);
    EXPECT_EQ(bookmarks.at(otherBook).size(), 1u);
}

TEST_F(LibraryStoreSnapshotTest, AnnotationRowRules)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    struct Row {
        const char* kind;
        const char* color;
        const char* rects;
        bool listed;
    };
    // Three kinds are accepted here and note is not; colours match by exact case. The rects text
    // must be an array whose objects carry four numeric fields: a missing height or a quoted x
    // drops the whole annotation, while an empty array is fine.
    const Row rows[] = {
        {"highlight", "yellow", R"([{"x":72,"y":100.5,"width":10,"height":12}])", true},
        {"underline", "red", "[]", true},
        {"strikeOut", "purple", R"([{"height":1,"width":2,"y":3,"x":4},{"x":0,"y":0,"width":0,"height":0}])", true},
        {"note", "yellow", "[]", false},
        {"highlight", "Yellow", "[]", false},
        {"highlight", "orange", "[]", false},
        {"highlight", "green", "{}", false},
        {"highlight", "green", "not json", false},
        {"highlight", "green", R"([{"x":1,"y":2,"width":3}])", false},
        {"highlight", "green", R"([{"x":"1","y":2,"width":3,"height":4}])", false},
    };
    std::vector<Uuid> ids;
    int page = 0;
    // The row number doubles as page index and raises createdAt, so the listing order matches the
    // order of the rows.
    for (const Row& row : rows) {
        ids.push_back(Uuid::random());
        raw().run("INSERT INTO reader_annotations VALUES (?, ?, ?, ?, ?, ?, NULL, 'note text', ?, ?)", ids.back(), book,
                  page, row.kind, row.color, row.rects, page + 0.5, page + 1.5);
        ++page;
    }
    const auto annotations = await(store().snapshot()).annotations;
    const std::vector<ReaderAnnotation>& listed = annotations.at(book);
    std::vector<Uuid> listedIDs;
    for (const ReaderAnnotation& annotation : listed)
        listedIDs.push_back(annotation.id);
    std::vector<Uuid> expected;
    for (std::size_t i = 0; i < std::size(rows); ++i)
        if (rows[i].listed)
            expected.push_back(ids[i]);
    EXPECT_EQ(listedIDs, expected);
    EXPECT_EQ(listed[0].rects, (std::vector<ReaderAnnotationRect>{{72, 100.5, 10, 12}}));
    EXPECT_EQ(listed[0].note, "note text");
    EXPECT_EQ(listed[0].createdAt, 0.5);
    EXPECT_EQ(listed[1].kind, ReaderAnnotationKind::underline);
    // Fields are matched by name: height 1, width 2, y 3, x 4 becomes {4, 3, 2, 1} in x, y, width,
    // height order. A rect of zeros is kept.
    EXPECT_EQ(listed[2].rects, (std::vector<ReaderAnnotationRect>{{4, 3, 2, 1}, {0, 0, 0, 0}}));
}

TEST_F(LibraryStoreSnapshotTest, FetchBooksKeepsTheQueryOrder)
{
    plantBook(QStringLiteral("b"), 1);
    plantBook(QStringLiteral("a"), 2);
    sqlite::Connection& db = raw();
    const sqlite::Value arguments[] = {QStringLiteral("available")};
    // Book b was added at 1 and a at 2, so newest-first and title order would both give a, b.
    // Getting b, a shows that the query's ORDER BY is kept; the argument fills its placeholder.
    EXPECT_EQ(titles(LibraryStore::fetchBooks(db, "SELECT * FROM books WHERE availability = ? ORDER BY title DESC",
                                              arguments)),
              (std::vector<QString>{"b", "a"}));
}

}  // namespace
}  // namespace qf::test
