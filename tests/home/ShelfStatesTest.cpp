/*
 * Checks the values behind the home screen's shelf strip, shelf dragging, duplicate sheet, title
 * sheet and shelf editor without creating a widget. Books, shelves and ids come from numbered
 * support helpers, go into a state's functions, and the returned values are compared. The drag and
 * duplicate tests keep one state object from start to finish, so the order of their steps matters.
 */
#include "HomeTestSupport.h"
#include "home/SheetStates.h"
#include "home/ShelfDragState.h"
#include "home/ShelfStripState.h"

#include <gtest/gtest.h>

using namespace qf;
using namespace qf::test;

TEST(ShelfStrip, TilesMenuAndActiveChoice)
{
    std::vector<Shelf> shelves;
    // Numbering starts at 1 while indexes start at 0, so shelves[1] is "S2" and shelves[5], added
    // later, is the sixth shelf.
    for (int i = 1; i <= 5; ++i)
        shelves.push_back(makeShelf(i, QStringLiteral("S%1").arg(i)));
    shelves[1].description = QStringLiteral("Second");

    auto none = ShelfStripState::make({}, std::nullopt, 5);
    EXPECT_TRUE(none.allBooks.isActive);
    EXPECT_TRUE(none.tiles.empty());
    EXPECT_TRUE(none.moreShelves.empty());
    EXPECT_EQ(none.allBooks.toolTip, QStringLiteral("All Books\nEvery indexed PDF in your library."));

    // Five shelves exactly fill the limit of 5, so the menu stays empty; one more shelf is needed
    // to make it appear.
    auto five = ShelfStripState::make(shelves, shelves[1].id, 5);
    EXPECT_EQ(five.tiles.size(), 5u);
    EXPECT_TRUE(five.moreShelves.empty());
    EXPECT_FALSE(five.allBooks.isActive);
    EXPECT_TRUE(five.tiles[1].isActive);
    EXPECT_EQ(five.tiles[1].toolTip, QStringLiteral("S2\nSecond"));
    EXPECT_EQ(five.tiles[0].toolTip, QStringLiteral("S1"));
    // QString compares a null and an empty string as equal, so either passes here.
    EXPECT_EQ(five.tiles[0].accessibleDescription, QString());

    // The sixth shelf exceeds the limit and moves to the menu. When it is the active one, the
    // check mark and the highlight show that, and no tile may look active as well.
    shelves.push_back(makeShelf(6, QStringLiteral("Hidden")));
    auto six = ShelfStripState::make(shelves, shelves[5].id, 5);
    ASSERT_EQ(six.moreShelves.size(), 1u);
    EXPECT_TRUE(six.moreShelves[0].isChecked);
    EXPECT_TRUE(six.moreShelvesHighlighted);
    for (const auto& tile : six.tiles)
        EXPECT_FALSE(tile.isActive);
}

TEST(ShelfDrag, MovesNextToTheEnteredRowAndClearsAtEveryEnd)
{
    const std::vector<Uuid> order{numberedID(1), numberedID(2), numberedID(3), numberedID(4)};
    ShelfDragState drag;
    EXPECT_FALSE(drag.enter(order[1], order).has_value());  // no drag of this list: nothing
    drag.begin(order[1]);
    EXPECT_FALSE(drag.enter(order[1], order).has_value());  // its own row
    EXPECT_FALSE(drag.placeholder().has_value());

    // Row 1 is dragged onto row 2, which lies below it, so the placeholder sits after the target.
    // Entering row 0 next gives "before", because the direction is judged from the dragged row's
    // place in the order passed in.
    auto down = drag.enter(order[2], order);
    ASSERT_TRUE(down.has_value());
    EXPECT_EQ(*down, (ShelfDragState::Move{order[1], order[2]}));
    EXPECT_EQ(drag.placeholder(), (ShelfDropPlaceholder{ShelfDropPlaceholder::Edge::after, order[2]}));

    auto up = drag.enter(order[0], order);
    ASSERT_TRUE(up.has_value());
    EXPECT_EQ(drag.placeholder(), (ShelfDropPlaceholder{ShelfDropPlaceholder::Edge::before, order[0]}));

    // An unknown id yields no move and also leaves the last placeholder standing, here the one
    // before order[0].
    EXPECT_FALSE(drag.enter(numberedID(99), order).has_value());  // not listed: no change
    EXPECT_EQ(drag.placeholder()->bookID, order[0]);

    drag.end();  // dropped or cancelled alike
    EXPECT_FALSE(drag.isDragging());
    EXPECT_FALSE(drag.placeholder().has_value());
}

TEST(DuplicateSheet, ChoicesStartAtTheFirstCopyAndWorkAsRadioPairs)
{
    const Book first = makeBook(1, QStringLiteral("A"), QStringLiteral("Ann"));
    const Book second = makeBook(2, QStringLiteral("A copy"));
    const Book other = makeBook(3, QStringLiteral("Other"));
    // The ids are handed over with the second book first, yet all three choices start at the first
    // book, so argument order does not decide the starting choice.
    DuplicateResolutionState state(DuplicateCandidate::ordered(QStringLiteral("fp"), second.id, first.id));
    EXPECT_EQ(state.canonicalID, first.id);
    EXPECT_EQ(state.titleID, first.id);
    EXPECT_EQ(state.authorID, first.id);
    // setToggle writes the id into the field it is given when turned on, and does nothing when
    // turned off. A radio pair can therefore never end up with no choice.
    DuplicateResolutionState::setToggle(state.canonicalID, second.id, true);
    DuplicateResolutionState::setToggle(state.canonicalID, second.id, false);  // turning off keeps it
    EXPECT_EQ(state.canonicalID, second.id);

    EXPECT_EQ(state.cardBooks({other, second, first}).size(), 2u);
    EXPECT_EQ(state.cardBooks({other, second}).front().id, second.id);
    EXPECT_TRUE(state.cardBooks({other}).empty());

    // The inner lambda captures the library by value, because the parameter is gone once the outer
    // lambda returns.
    auto lookup = [&](std::vector<Book> library) {
        return [library](const Uuid& id) -> std::optional<Book> {
            for (const Book& b : library)
                if (b.id == id)
                    return b;
            return std::nullopt;
        };
    };
    EXPECT_TRUE(state.canMerge(lookup({first, second, other})));
    // Both books of the pair must still be found; with the second one gone from the library there
    // is nothing to merge.
    EXPECT_FALSE(state.canMerge(lookup({first, other})));
    EXPECT_FALSE(state.canMerge(nullptr));

    EXPECT_EQ(DuplicateResolutionState::authorText(second), QStringLiteral("No author metadata"));
    // The locale is passed in so that the grouping commas do not depend on the machine running the
    // test.
    EXPECT_EQ(DuplicateResolutionState::sizeText(1234567, QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("1,234,567 bytes"));
}

TEST(DisplayTitle, SeedAndSave)
{
    Book book = makeBook(1, QStringLiteral("machine_learning"));
    book.titleSource = Book::MetadataSource::filename;
    EXPECT_EQ(DisplayTitleState::seedTitle(book), QStringLiteral("machine_learning"));
    // An override that is present but empty still wins over the title, so the field is seeded
    // empty.
    book.titleOverride = QString();
    EXPECT_EQ(DisplayTitleState::seedTitle(book), QString());
    book.titleOverride = QStringLiteral("ML");
    EXPECT_EQ(DisplayTitleState::seedTitle(book), QStringLiteral("ML"));
    EXPECT_FALSE(DisplayTitleState::canSave(QStringLiteral(" \n\t")));
    // Trimming touches the ends and keeps the double space inside the title.
    EXPECT_EQ(DisplayTitleState::trimmed(QStringLiteral("  A  title \n")), QStringLiteral("A  title"));
}

TEST(ShelfEditor, ListsLabelsAndTrimmedResult)
{
    EXPECT_EQ(ShelfEditorState::iconNames(false).size(), 50);
    EXPECT_EQ(ShelfEditorState::iconNames(false).front(), QStringLiteral("folder"));
    EXPECT_EQ(ShelfEditorState::iconNames(true).size(), 200);
    EXPECT_EQ(ShelfEditorState::heading(true), QStringLiteral("Edit Shelf"));
    EXPECT_EQ(ShelfEditorState::saveTitle(false), QStringLiteral("Create"));
    EXPECT_EQ(ShelfEditorState::toggleTitle(false), QStringLiteral("Show More Icons"));
    EXPECT_FALSE(ShelfEditorState::canSave(QStringLiteral(" \n ")));
    // A description of nothing but white space is trimmed to an empty string, while the name loses
    // its outer blanks.
    EXPECT_EQ(ShelfEditorState::result(QStringLiteral(" Math \n"), QStringLiteral("atom"), QStringLiteral("\n")),
              (ShelfEditorState::Result{QStringLiteral("Math"), QStringLiteral("atom"), QString()}));
}
