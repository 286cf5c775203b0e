/*
 * Checks what shelf operations leave behind in the SQLite tables and which errors they raise. A
 * test plants shelves, books and memberships directly, awaits a store call, then reads the rows
 * back through raw(). Much of it turns on book_shelves.sortOrder: shelfInsertionIndex picks a
 * book's place from added date and title, and an insertion shifts the later members down. Orders
 * may have gaps or repeats, so expected values follow the stored numbers and not a count of
 * members.
 */
#include "StoreTestSupport.h"

#include <sqlite3.h>

namespace qf::test {
namespace {

class LibraryStoreShelvesTest : public StoreFixture {
protected:
    // An empty optional is not equal to a number, so comparing the result with an expected order
    // also fails when there is no value to compare.
    std::optional<std::int64_t> orderOf(const Uuid& book, const Uuid& shelf)
    {
        return raw().queryInt64("SELECT sortOrder FROM book_shelves WHERE bookID = ? AND shelfID = ?", book, shelf);
    }
    // Exactly one row counts as membership, so a duplicate row would fail the check just as a
    // missing one does.
    bool isMember(const Uuid& book, const Uuid& shelf)
    {
        return raw().queryInt64("SELECT COUNT(*) FROM book_shelves WHERE bookID = ? AND shelfID = ?", book, shelf) == 1;
    }
};

TEST_F(LibraryStoreShelvesTest, CreateShelfTrimsNormalisesAndAppends)
{
    // Trimming leaves nothing of this name, so the call ends without a shelf and without an error.
    await(store().createShelf(QStringLiteral(" \n\t "), QStringLiteral("star"), QString()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM shelves"), 0);

    ScopedClockOverride clock(77.5);
    await(store().createShelf(QStringLiteral("  Maps \n"), QStringLiteral("books.vertical"), QStringLiteral(" About ")));
    std::vector<Shelf> shelves = await(store().snapshot()).shelves;
    ASSERT_EQ(shelves.size(), 1u);
    EXPECT_EQ(shelves[0].name, "Maps");
    EXPECT_EQ(shelves[0].description, "About");
    EXPECT_EQ(shelves[0].sortOrder, 0);
    EXPECT_EQ(shelves[0].createdAt, 77.5);
    // Read from the table because snapshot() normalises icons too; this proves that the mapped
    // name was what got stored.
    EXPECT_EQ(raw().queryText("SELECT iconName FROM shelves"), QStringLiteral("library-big"));

    // Makes the highest order differ from the shelf count: the next shelf gets 5 + 1 = 6, where
    // counting rows would give 1.
    raw().run("UPDATE shelves SET sortOrder = 5");
    await(store().createShelf(QStringLiteral("Novels"), QStringLiteral("no-such-icon"), QString()));
    EXPECT_EQ(raw().queryInt64("SELECT sortOrder FROM shelves WHERE name = 'Novels'"), 6);
    EXPECT_EQ(raw().queryText("SELECT iconName FROM shelves WHERE name = 'Novels'"), QStringLiteral("folder"));

    // Shelf names are unique regardless of case, so MAPS collides with the stored Maps and the
    // table keeps its two rows.
    const auto error = storeErrorOf(
        [&] { await(store().createShelf(QStringLiteral("MAPS"), QStringLiteral("star"), QString())); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->sqliteExtendedCode(), SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_EQ(count("SELECT COUNT(*) FROM shelves"), 2);
}

TEST_F(LibraryStoreShelvesTest, UpdateAndDeleteShelf)
{
    const Uuid shelf = plantShelf(QStringLiteral("Maps"), 3);
    const Uuid other = plantShelf(QStringLiteral("Other"), 4);
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    plantMembership(book, shelf, 0);
    await(store().updateShelf(shelf, QStringLiteral("   "), QStringLiteral("star"), QStringLiteral("x")));
    EXPECT_EQ(raw().queryText("SELECT name FROM shelves WHERE id = ?", shelf), QStringLiteral("Maps"));

    await(store().updateShelf(shelf, QStringLiteral(" Charts "), QStringLiteral("books.vertical"),
                              QStringLiteral(" Sea charts\n")));
    // In SQL, joining with NULL gives NULL, so one comparison also shows that none of the four
    // columns is NULL. The order stays 3: an update does not move the shelf.
    EXPECT_EQ(raw().queryText("SELECT name || '|' || iconName || '|' || description || '|' || sortOrder FROM shelves "
                              "WHERE id = ?",
                              shelf),
              QStringLiteral("Charts|library-big|Sea charts|3"));
    await(store().updateShelf(Uuid::random(), QStringLiteral("Nobody"), QString(), QString()));  // no row, no error

    await(store().deleteShelf(shelf));
    EXPECT_EQ(count("SELECT COUNT(*) FROM shelves"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM book_shelves"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM books"), 1);
    EXPECT_EQ(raw().queryInt64("SELECT sortOrder FROM shelves WHERE id = ?", other), 4);
}

TEST_F(LibraryStoreShelvesTest, ToggleMembershipPlacesBooksNewestFirst)
{
    const Uuid shelf = plantShelf(QStringLiteral("Maps"));
    const Uuid a = plantBook(QStringLiteral("A"), 300), b = plantBook(QStringLiteral("B"), 200),
               c = plantBook(QStringLiteral("C"), 100);
    plantMembership(a, shelf, 0);
    plantMembership(b, shelf, 1);
    plantMembership(c, shelf, 2);

    const Uuid newer = plantBook(QStringLiteral("Newer"), 400);
    // Added at 400, after the other three, so it takes order 0 and they move down by one: a from 0
    // to 1, c from 2 to 3.
    await(store().toggleMembership(newer, shelf));
    EXPECT_EQ(orderOf(newer, shelf), 0);
    EXPECT_EQ(orderOf(a, shelf), 1);
    EXPECT_EQ(orderOf(c, shelf), 3);

    const Uuid older = plantBook(QStringLiteral("Older"), 50);
    await(store().toggleMembership(older, shelf));
    EXPECT_EQ(orderOf(older, shelf), 4);
    EXPECT_EQ(orderOf(c, shelf), 3);

    // Removal leaves the gap.
    await(store().toggleMembership(newer, shelf));
    EXPECT_FALSE(isMember(newer, shelf));
    EXPECT_EQ(orderOf(a, shelf), 1);
}

TEST_F(LibraryStoreShelvesTest, InsertionIndexWithGapsTiesAndOtherShelves)
{
    const Uuid shelf = plantShelf(QStringLiteral("Maps"));
    const Uuid other = plantShelf(QStringLiteral("Other"), 1);
    const Uuid a = plantBook(QStringLiteral("A"), 300), b = plantBook(QStringLiteral("B"), 200),
               c = plantBook(QStringLiteral("C"), 100, QStringLiteral("trashed"));
    plantMembership(a, shelf, 0);
    plantMembership(b, shelf, 5);
    plantMembership(c, shelf, 9);
    plantMembership(a, other, 0);
    // With gaps the place comes from the members' orders: the oldest book goes last, not second.
    const Uuid oldest = plantBook(QStringLiteral("Oldest"), 10);
    // One past the highest order, 9 + 1 = 10. Without the trashed c it would be 6, and a count of
    // members would give 3.
    EXPECT_EQ(LibraryStore::shelfInsertionIndex(raw(), oldest, shelf), 10);
    await(store().toggleMembership(oldest, shelf));
    EXPECT_EQ(orderOf(oldest, shelf), 10);
    EXPECT_EQ(orderOf(c, shelf), 9);
    // Between b (5) and c (9): just before c, which moves down with everything after it.
    const Uuid middle = plantBook(QStringLiteral("Middle"), 150);
    await(store().toggleMembership(middle, shelf));
    EXPECT_EQ(orderOf(middle, shelf), 9);
    EXPECT_EQ(orderOf(c, shelf), 10);
    EXPECT_EQ(orderOf(oldest, shelf), 11);
    EXPECT_EQ(orderOf(b, shelf), 5);
    const Uuid newest = plantBook(QStringLiteral("Newest"), 900);
    await(store().toggleMembership(newest, shelf));
    EXPECT_EQ(orderOf(newest, shelf), 0);
    EXPECT_EQ(orderOf(a, shelf), 1);
    EXPECT_EQ(orderOf(b, shelf), 6);
    // The same book on another shelf keeps its order, so the shift is limited to one shelf.
    EXPECT_EQ(orderOf(a, other), 0);
    // The shelf reads newest first.
    std::vector<Uuid> order;
    for (const Book& book : await(store().snapshot(shelf)).books)
        order.push_back(book.id);
    EXPECT_EQ(order, (std::vector<Uuid>{newest, a, b, middle, oldest}));  // c is trashed

    // Same added date: by stored title ignoring case; equal titles put the new book first.
    const Uuid tieShelf = plantShelf(QStringLiteral("Ties"), 2);
    const Uuid apple = plantBook(QStringLiteral("apple"), 500), cherry = plantBook(QStringLiteral("Cherry"), 500);
    plantMembership(apple, tieShelf, 0);
    plantMembership(cherry, tieShelf, 1);
    // The index is computed without adding the book, so these three calls see the same two
    // members. Banana sorts between apple and Cherry and gets Cherry's order, 1.
    EXPECT_EQ(LibraryStore::shelfInsertionIndex(raw(), plantBook(QStringLiteral("Banana"), 500), tieShelf), 1);
    EXPECT_EQ(LibraryStore::shelfInsertionIndex(raw(), plantBook(QStringLiteral("CHERRY"), 500), tieShelf), 1);
    // An id without a book row goes to the end, 1 + 1 = 2.
    EXPECT_EQ(LibraryStore::shelfInsertionIndex(raw(), Uuid::random(), tieShelf), 2);
    // Ties in the orders: the book goes at the order of the first older member.
    const Uuid tiedOrders = plantShelf(QStringLiteral("Tied orders"), 3);
    plantMembership(a, tiedOrders, 4);
    plantMembership(b, tiedOrders, 4);
    plantMembership(apple, tiedOrders, 2);
    // Members by order: apple (500) at 2, a (300) and b (200) at 4. For 250 the first older member
    // is b, giving 4; for 1 there is none, giving 4 + 1 = 5; for 600 it is apple, giving 2 and not
    // 0.
    EXPECT_EQ(LibraryStore::shelfInsertionIndex(raw(), plantBook(QStringLiteral("Mid"), 250), tiedOrders), 4);
    EXPECT_EQ(LibraryStore::shelfInsertionIndex(raw(), plantBook(QStringLiteral("Old"), 1), tiedOrders), 5);
    EXPECT_EQ(LibraryStore::shelfInsertionIndex(raw(), plantBook(QStringLiteral("New"), 600), tiedOrders), 2);
}

TEST_F(LibraryStoreShelvesTest, MoveBookBetweenShelves)
{
    const Uuid from = plantShelf(QStringLiteral("From")), to = plantShelf(QStringLiteral("To"), 1);
    const Uuid book = plantBook(QStringLiteral("Atlas"), 100);
    const Uuid member = plantBook(QStringLiteral("Member"), 200);
    plantMembership(book, from, 0);
    plantMembership(member, to, 0);

    // Source and target are the same: the book has to stay, so removal must not run on its own
    // here.
    await(store().moveBookBetweenShelves(book, from, from));
    EXPECT_TRUE(isMember(book, from));

    await(store().moveBookBetweenShelves(book, from, to));
    EXPECT_FALSE(isMember(book, from));
    EXPECT_EQ(orderOf(book, to), 1);

    // Already on the target: only removed from the source.
    plantMembership(book, from, 0);
    // Seven is a value that a new insertion would not produce, since that would give 1; finding it
    // afterwards shows that the existing row was left alone.
    raw().run("UPDATE book_shelves SET sortOrder = 7 WHERE bookID = ? AND shelfID = ?", book, to);
    await(store().moveBookBetweenShelves(book, from, to));
    EXPECT_FALSE(isMember(book, from));
    EXPECT_EQ(orderOf(book, to), 7);
}

TEST_F(LibraryStoreShelvesTest, FailedInsertRollsBackTheShiftBeforeIt)
{
    const Uuid shelf = plantShelf(QStringLiteral("Maps"));
    const Uuid member = plantBook(QStringLiteral("Member"), 100);
    plantMembership(member, shelf, 0);
    const Uuid ghost = Uuid::random();  // no such book: index 0, shift runs, insert fails
    const auto error = storeErrorOf([&] { await(store().moveBookBetweenShelves(ghost, Uuid::random(), shelf)); });
    ASSERT_TRUE(error);
    // The extended code separates a missing parent row from other constraint failures, such as the
    // unique one for shelf names.
    EXPECT_EQ(error->sqliteExtendedCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
    EXPECT_EQ(orderOf(member, shelf), 0);
    const auto toggleError = storeErrorOf([&] { await(store().toggleMembership(ghost, shelf)); });
    ASSERT_TRUE(toggleError);
    EXPECT_EQ(orderOf(member, shelf), 0);
}

TEST_F(LibraryStoreShelvesTest, ReorderShelf)
{
    const Uuid shelf = plantShelf(QStringLiteral("Maps"));
    const Uuid a = plantBook(QStringLiteral("A")), b = plantBook(QStringLiteral("B")), c = plantBook(QStringLiteral("C"));
    plantMembership(a, shelf, 0);
    plantMembership(b, shelf, 1);
    plantMembership(c, shelf, 2);
    // The order is the position in the list. The unknown id has no row to change but still uses up
    // position 1, so a gets 2.
    await(store().reorderShelf(shelf, {c, Uuid::random(), a}));
    EXPECT_EQ(orderOf(c, shelf), 0);
    EXPECT_EQ(orderOf(a, shelf), 2);
    EXPECT_EQ(orderOf(b, shelf), 1);  // not listed: unchanged
}

TEST_F(LibraryStoreShelvesTest, TitleOverride)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"), 10);
    {
        ScopedClockOverride clock(20);
        await(store().setTitleOverride(QStringLiteral("  The Atlas \n"), book));
    }
    EXPECT_EQ(raw().queryText("SELECT titleOverride FROM books"), QStringLiteral("The Atlas"));
    {
        ScopedClockOverride clock(30);
        await(store().setTitleOverride(QStringLiteral("   "), book));
    }
    // A title of only whitespace clears the override to NULL instead of storing an empty text.
    EXPECT_EQ(raw().queryText("SELECT titleOverride FROM books"), std::nullopt);
    // Clearing counts as a change too, so updatedAt moves to the second clock value. Read as text,
    // a REAL of 30 comes out as 30.0.
    EXPECT_EQ(raw().queryText("SELECT updatedAt FROM books"), QStringLiteral("30.0"));
    await(store().setTitleOverride(QStringLiteral("Again"), book));
    await(store().setTitleOverride(std::nullopt, book));
    EXPECT_EQ(raw().queryText("SELECT titleOverride FROM books"), std::nullopt);
}

}  // namespace
}  // namespace qf::test
