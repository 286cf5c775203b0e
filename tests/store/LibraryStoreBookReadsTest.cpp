// The rows of `books` kept between reads: a start reads them once, and nothing committed
// since (by the store or by anyone else) is ever missed.
#include "store/LibraryStore.h"

#include "StoreFileTestSupport.h"
#include "StoreTestSupport.h"
#include "TestPdf.h"

#include <gtest/gtest.h>

#include <functional>

namespace qf {
namespace {

using test::await;
using testing::writeFile;

// The all-books list as the database orders it.
constexpr const char* databaseOrder =
    "SELECT * FROM books WHERE availability != 'trashed' ORDER BY addedAt DESC, title COLLATE NOCASE";

std::vector<QString> pathsOf(const std::vector<Book>& books)
{
    std::vector<QString> paths;
    for (const Book& book : books)
        paths.push_back(book.relativePath);
    return paths;
}

class LibraryStoreBookReadsTest : public test::StoreFixture {
protected:
    void add(const QString& relative, const QByteArray& title = {})
    {
        testing::TestPdf pdf;
        if (!title.isEmpty())
            pdf.title = title;
        pdf.tail = "%" + relative.toUtf8() + "\n";
        writeFile(access().libraryDirectory(), relative, pdf.bytes());
    }
    void scan() { await(store().scan()); }
    std::vector<Book> snapshotBooks() { return await(store().snapshot()).books; }
    std::vector<Book> inDatabaseOrder() { return LibraryStore::fetchBooks(raw(), databaseOrder); }
    std::optional<Book> bookAt(const QString& relativePath)
    {
        for (const Book& book : snapshotBooks())
            if (book.relativePath == relativePath)
                return book;
        return std::nullopt;
    }
    std::int64_t reads() const { return m_store->wholeBookReadsForTesting(); }
};

TEST_F(LibraryStoreBookReadsTest, AStartReadsTheBooksOnce)
{
    for (const char* name : {"One.pdf", "Shelf/Two.pdf", "Shelf/Deeper/Three.pdf", "four.pdf"})
        add(QString::fromUtf8(name));
    scan();
    const std::vector<Book> indexed = inDatabaseOrder();
    ASSERT_EQ(indexed.size(), 4u);

    // A start: the stored library, a rescan that finds it unchanged, the library after it.
    openStore();
    const std::vector<Book> stored = snapshotBooks();
    scan();
    const std::vector<Book> rescanned = snapshotBooks();
    EXPECT_EQ(reads(), 1);
    EXPECT_EQ(stored, indexed);
    EXPECT_EQ(rescanned, indexed);

    // And again, for as long as nothing is written.
    scan();
    EXPECT_EQ(snapshotBooks(), indexed);
    EXPECT_EQ(reads(), 1);
}

// Whoever writes between two reads, the next snapshot and the next scan see it.
TEST_F(LibraryStoreBookReadsTest, EveryWriteBetweenTheReadsIsSeen)
{
    add(QStringLiteral("Atlas.pdf"), "Atlas of Stars");
    add(QStringLiteral("Notes/Birds.pdf"));
    add(QStringLiteral("Cooking.pdf"));
    scan();
    const auto idAt = [&](const QString& path) { return bookAt(path).value().id; };

    struct Case {
        const char* what;
        std::function<void()> write;
        bool scanAfter;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"the store deletes a book whose file stays: the scan adds it again",
         [&] { await(store().deleteBook(idAt(QStringLiteral("Cooking.pdf")))); }, true,
         [&] { EXPECT_TRUE(bookAt(QStringLiteral("Cooking.pdf"))); }},
        {"the store gives a title of its own",
         [&] { await(store().setTitleOverride(QStringLiteral("Mine"), idAt(QStringLiteral("Notes/Birds.pdf")))); },
         false, [&] { EXPECT_EQ(bookAt(QStringLiteral("Notes/Birds.pdf"))->titleOverride, QStringLiteral("Mine")); }},
        {"the store reads a book's title from its file",
         [&] { ASSERT_TRUE(await(store().preparePresentation(*bookAt(QStringLiteral("Atlas.pdf"))))); }, false,
         [&] { EXPECT_EQ(bookAt(QStringLiteral("Atlas.pdf"))->title, QStringLiteral("Atlas of Stars")); }},
        {"the store writes a reading position (no book row changes)",
         [&] {
             await(store().saveReadingState(ReadingState(idAt(QStringLiteral("Atlas.pdf")), 3, std::nullopt,
                                                         std::nullopt, ReaderDisplayMode::singlePage, 1000)));
         },
         true, [&] { EXPECT_EQ(bookAt(QStringLiteral("Atlas.pdf"))->title, QStringLiteral("Atlas of Stars")); }},
        {"another program marks a present book unavailable: the scan finds its file",
         [&] { raw().run("UPDATE books SET availability = 'unavailable' WHERE relativePath = 'Notes/Birds.pdf'"); },
         true,
         [&] { EXPECT_EQ(bookAt(QStringLiteral("Notes/Birds.pdf"))->availability, BookAvailability::available); }},
        {"another program renames a book",
         [&] { raw().run("UPDATE books SET title = 'Renamed', titleSource = 'pdf' WHERE relativePath = 'Atlas.pdf'"); },
         false, [&] { EXPECT_EQ(bookAt(QStringLiteral("Atlas.pdf"))->title, QStringLiteral("Renamed")); }},
        {"another program removes a book: the scan adds it again",
         [&] { raw().run("DELETE FROM books WHERE relativePath = 'Cooking.pdf'"); }, true,
         [&] { EXPECT_TRUE(bookAt(QStringLiteral("Cooking.pdf"))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        snapshotBooks();  // the rows are kept from here
        scan();
        c.write();
        if (c.scanAfter)
            scan();
        c.check();
        EXPECT_EQ(pathsOf(snapshotBooks()), pathsOf(inDatabaseOrder()));
        EXPECT_EQ(snapshotBooks(), inDatabaseOrder());
    }
}

TEST_F(LibraryStoreBookReadsTest, AScanThatChangesRowsGivesAFreshSnapshot)
{
    add(QStringLiteral("Kept.pdf"));
    add(QStringLiteral("Leaving.pdf"));
    scan();
    ASSERT_EQ(snapshotBooks().size(), 2u);

    add(QStringLiteral("Arriving.pdf"));
    ASSERT_TRUE(QFile::remove(access().libraryDirectory() + QStringLiteral("/Leaving.pdf")));
    scan();
    const std::vector<Book> after = snapshotBooks();
    EXPECT_EQ(after, inDatabaseOrder());
    ASSERT_TRUE(bookAt(QStringLiteral("Arriving.pdf")));
    EXPECT_EQ(bookAt(QStringLiteral("Leaving.pdf"))->availability, BookAvailability::unavailable);
    EXPECT_EQ(after.size(), 3u);
}

// Books added at one moment are listed by title as the database compares text without regard to
// case (ASCII letters only, in code point order), equal titles in the order the rows were added.
TEST_F(LibraryStoreBookReadsTest, BooksAddedTogetherAreListedAsTheDatabaseOrdersThem)
{
    const char* names[] = {"b.pdf", "B2.pdf", "a.pdf", "A.pdf", "_under.pdf", "[bracket.pdf", "Zebra.pdf",
                           "zeta.pdf", "Äpfel.pdf", "apfel.pdf", "Straße.pdf", "strasse.pdf", "Ｆullwidth.pdf",
                           "😀 smile.pdf", "ab.pdf", "aB.pdf", "AB.pdf", "x/Same.pdf", "y/same.pdf", "z/SAME.pdf",
                           "10.pdf", "9.pdf", " space.pdf"};
    for (const char* name : names)
        add(QString::fromUtf8(name));
    {
        ScopedClockOverride clock(1000);
        scan();
    }
    add(QStringLiteral("later/Later.pdf"));
    {
        ScopedClockOverride clock(2000);
        scan();
    }
    EXPECT_EQ(pathsOf(snapshotBooks()), pathsOf(inDatabaseOrder()));

    // Titles another program stored: with a NUL, where the database stops comparing and only the
    // lengths count ("a\0c" ties with "a\0b", so the row added first comes first); then one whose
    // bytes are not UTF-8. And a trashed book, never listed.
    sqlite::Statement added = raw().prepare("SELECT relativePath FROM books WHERE addedAt = 1000 ORDER BY rowid");
    std::vector<QString> inAddedOrder;
    while (added.step())
        inAddedOrder.push_back(added.text(0));
    ASSERT_GE(inAddedOrder.size(), 9u);
    const char* titles[] = {"610063", "610062", "4100", "61", "6100620063", "41"};
    for (std::size_t i = 0; i < std::size(titles); ++i)
        raw().run(std::string("UPDATE books SET title = CAST(x'") + titles[i] + "' AS TEXT) WHERE relativePath = ?",
                  inAddedOrder[i]);
    raw().run("UPDATE books SET availability = 'trashed' WHERE relativePath = ?", inAddedOrder[6]);
    EXPECT_EQ(pathsOf(snapshotBooks()), pathsOf(inDatabaseOrder()));
    // Cut short after its first byte, "é" sorts as that byte, before the whole "é".
    raw().run("UPDATE books SET title = CAST(x'61C3' AS TEXT) WHERE relativePath = ?", inAddedOrder[7]);
    raw().run("UPDATE books SET title = 'aé' WHERE relativePath = ?", inAddedOrder[8]);
    EXPECT_EQ(pathsOf(snapshotBooks()), pathsOf(inDatabaseOrder()));
}

}  // namespace
}  // namespace qf
