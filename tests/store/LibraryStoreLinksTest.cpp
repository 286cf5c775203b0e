/*
 * Checks how a library store makes and resolves short aliases for links to a bookmark or an
 * annotation. Every test starts with one shelf and one book that has a bookmark and an annotation.
 * Calls to the store are awaited before the raw connection counts rows in local_links, so the
 * count sees finished work. States that need a taken, malformed or garbled value are planted as
 * rows through that raw connection.
 */
#include "StoreTestSupport.h"

#include <sqlite3.h>

namespace qf::test {
namespace {

class LibraryStoreLinksTest : public StoreFixture {
protected:
    // The base fixture goes first because the lines after it already use the store. Awaiting each
    // call guarantees that the targets exist before a test links to them.
    void SetUp() override
    {
        StoreFixture::SetUp();
        book = plantBook(QStringLiteral("Atlas"));
        shelf = plantShelf(QStringLiteral("Maps"));
        // The page matters later: ResolveAliases toggles the bookmark of page 3 to delete exactly
        // this one.
        bookmark = await(store().ensureBookmark(book, 3)).id;
        annotation = Uuid::random();
        ReaderAnnotation stored;
        stored.id = annotation;
        stored.bookID = book;
        stored.pageIndex = 5;
        await(store().addAnnotation(stored));
    }

    // Gives an empty string when the route holds no alias, so a wrong kind of route shows up as a
    // failed comparison.
    static QString aliasOf(const LocalLink& link) { return link.route.aliasText().value_or(QString()); }

    Uuid book, shelf, bookmark, annotation;
};

TEST_F(LibraryStoreLinksTest, OneAliasPerTargetAndSource)
{
    const LocalLink first =
        await(store().createLocalLinkAlias(LocalLink::Source::shelf(shelf), LocalLink::Target::bookmark(bookmark)));
    ASSERT_TRUE(first.route.isAlias());
    EXPECT_TRUE(LocalLink::isValidAlias(aliasOf(first)));
    // Asking again for the same pair must return the stored link and add no row.
    EXPECT_EQ(await(store().createLocalLinkAlias(LocalLink::Source::shelf(shelf), LocalLink::Target::bookmark(bookmark))),
              first);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_links"), 1);

    const LocalLink allBooks =
        await(store().createLocalLinkAlias(LocalLink::Source::allBooks(), LocalLink::Target::bookmark(bookmark)));
    EXPECT_NE(allBooks, first);
    EXPECT_EQ(await(store().createLocalLinkAlias(LocalLink::Source::allBooks(), LocalLink::Target::bookmark(bookmark))),
              allBooks);
    await(store().createLocalLinkAlias(LocalLink::Source::allBooks(), LocalLink::Target::annotation(annotation)));
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_links"), 3);
    // A link from all books is stored with a NULL shelfID, so two of the three rows match here.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_links WHERE shelfID IS NULL"), 2);
}

TEST_F(LibraryStoreLinksTest, TakenAliasesAreRetried)
{
    raw().run("INSERT INTO local_links (alias, shelfID, annotationID) VALUES ('aaaaaaaaaa', ?, ?)", shelf, annotation);
    int calls = 0;
    // Offers the planted alias on calls 1 to 3 and a free one on call 4, hence the count of 4
    // below.
    store().setAliasGeneratorForTesting([&calls] {
        ++calls;
        return calls < 4 ? QStringLiteral("aaaaaaaaaa") : QStringLiteral("bbbbbbbbbb");
    });
    const LocalLink link =
        await(store().createLocalLinkAlias(LocalLink::Source::allBooks(), LocalLink::Target::bookmark(bookmark)));
    EXPECT_EQ(aliasOf(link), "bbbbbbbbbb");
    EXPECT_EQ(calls, 4);
}

TEST_F(LibraryStoreLinksTest, ExhaustedAliasesFailWithCodeTwoAndLeaveNoRow)
{
    raw().run("INSERT INTO local_links (alias, shelfID, annotationID) VALUES ('aaaaaaaaaa', ?, ?)", shelf, annotation);
    int calls = 0;
    store().setAliasGeneratorForTesting([&calls] {
        ++calls;
        return QStringLiteral("aaaaaaaaaa");
    });
    const auto error = storeErrorOf([&] {
        await(store().createLocalLinkAlias(LocalLink::Source::allBooks(), LocalLink::Target::bookmark(bookmark)));
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), StoreError::Domain::quirefold);
    EXPECT_EQ(error->code(), 2);
    EXPECT_EQ(error->message(), "A unique local link could not be created.");
    // The store gives up after eight taken aliases; the one row left is the planted one.
    EXPECT_EQ(calls, 8);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_links"), 1);
}

TEST_F(LibraryStoreLinksTest, MissingTargetIsTheDatabaseError)
{
    // The first pair names a bookmark that does not exist, the second a shelf that does not exist
    // with a real annotation. Both must surface as SQLite's foreign key error, not as the error
    // for exhausted aliases.
    for (const auto& [source, target] :
         {std::pair{LocalLink::Source::allBooks(), LocalLink::Target::bookmark(Uuid::random())},
          std::pair{LocalLink::Source::shelf(Uuid::random()), LocalLink::Target::annotation(annotation)}}) {
        const auto error = storeErrorOf([&] { await(store().createLocalLinkAlias(source, target)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), StoreError::Domain::sqlite);
        EXPECT_EQ(error->sqliteExtendedCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_links"), 0);
}

TEST_F(LibraryStoreLinksTest, StoredAliasThatBreaksTheRuleIsAParseError)
{
    // The row has the same source and target as the call below, so the store meets this alias
    // instead of making a new one.
    raw().run("INSERT INTO local_links (alias, shelfID, bookmarkID) VALUES ('BAD', NULL, ?)", bookmark);
    EXPECT_THROW(
        await(store().createLocalLinkAlias(LocalLink::Source::allBooks(), LocalLink::Target::bookmark(bookmark))),
        LocalLink::ParseError);
}

TEST_F(LibraryStoreLinksTest, ResolveAliases)
{
    const LocalLink fromShelf =
        await(store().createLocalLinkAlias(LocalLink::Source::shelf(shelf), LocalLink::Target::annotation(annotation)));
    const LocalLink fromAll =
        await(store().createLocalLinkAlias(LocalLink::Source::allBooks(), LocalLink::Target::bookmark(bookmark)));
    const LibraryID library = await(store().snapshot()).libraryID;

    EXPECT_EQ(await(store().resolveLocalLinkAlias(aliasOf(fromShelf))),
              LocalLink::Destination(library, LocalLink::Source::shelf(shelf), book,
                                     LocalLink::Target::annotation(annotation)));
    EXPECT_EQ(await(store().resolveLocalLinkAlias(aliasOf(fromAll))),
              LocalLink::Destination(library, LocalLink::Source::allBooks(), book,
                                     LocalLink::Target::bookmark(bookmark)));

    // One alias of nine characters and two of ten, none of them stored: each gives no destination
    // rather than an error.
    EXPECT_EQ(await(store().resolveLocalLinkAlias(QStringLiteral("abcdefghj"))), std::nullopt);
    EXPECT_EQ(await(store().resolveLocalLinkAlias(QStringLiteral("abcdefghji"))), std::nullopt);
    EXPECT_EQ(await(store().resolveLocalLinkAlias(QStringLiteral("zzzzzzzzzz"))), std::nullopt);

    await(store().toggleBookmark(book, 3));  // deletes the bookmark and its alias
    EXPECT_EQ(await(store().resolveLocalLinkAlias(aliasOf(fromAll))), std::nullopt);
    // Of the two aliases made above, only the one to the annotation remains.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_links"), 1);

    // A destination names its library, so without the stored identity even an existing alias
    // resolves to nothing.
    raw().run("DELETE FROM library_meta");
    EXPECT_EQ(await(store().resolveLocalLinkAlias(aliasOf(fromShelf))), std::nullopt);
}

TEST_F(LibraryStoreLinksTest, ResolveTreatsAGarbledShelfAsAllBooks)
{
    // The value 'garbled' matches no shelf or annotation, so enforced foreign keys would refuse
    // both rows. The setting belongs to this connection alone.
    raw().execute("PRAGMA foreign_keys = OFF");
    raw().run("INSERT INTO local_links (alias, shelfID, bookmarkID) VALUES ('kkkkkkkkkk', 'garbled', ?)", bookmark);
    raw().run("INSERT INTO local_links (alias, shelfID, annotationID) VALUES ('mmmmmmmmmm', NULL, 'garbled')");
    raw().execute("PRAGMA foreign_keys = ON");
    const auto destination = await(store().resolveLocalLinkAlias(QStringLiteral("kkkkkkkkkk")));
    ASSERT_TRUE(destination);
    EXPECT_EQ(destination->source, LocalLink::Source::allBooks());
    // A garbled target has no such fallback: there is nothing to open.
    EXPECT_EQ(await(store().resolveLocalLinkAlias(QStringLiteral("mmmmmmmmmm"))), std::nullopt);
}

}  // namespace
}  // namespace qf::test
