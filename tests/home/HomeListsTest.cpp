/*
 * Pins down the rules that turn a library into the lists of the home screen: folding text for
 * search, filtering by query, ordering by last update and grouping into shelf sections. The list
 * tests share one fixed set of five books and compare titles in order, so expected results depend
 * on the order of that set. HomeBookIndex answers the same questions with positions instead of
 * books, and its test takes HomeLists as the reference while books are replaced in place.
 */
#include "HomeTestSupport.h"
#include "home/HomeBookIndex.h"
#include "home/HomeSearch.h"
#include "home/HomeSections.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qf;
using namespace qf::test;

namespace {

QStringList titles(const std::vector<Book>& books)
{
    QStringList list;
    for (const Book& book : books)
        list << book.displayTitle();
    return list;
}

// Index n holds the book made with number n + 1. The irregular entries matter: index 2 has no
// author, index 3 shows its override while another title stays underneath, and "Programming"
// occurs in the titles at 0 and 4.
std::vector<Book> library()
{
    Book overridden = makeBook(4, QStringLiteral("Old Scan 1987"));
    overridden.titleOverride = QStringLiteral("Gödel, Escher, Bach");
    return {makeBook(1, QStringLiteral("The Art of Programming"), QStringLiteral("Donald Knuth")),
            makeBook(2, QStringLiteral("CAFÉ SOCIETY"), QStringLiteral("Émile Zola")),
            makeBook(3, QStringLiteral("Structure and Interpretation"), std::nullopt), overridden,
            makeBook(5, QStringLiteral("Programming Pearls"), QStringLiteral("Jon Bentley"))};
}

}  // namespace

TEST(HomeSearch, FoldsCaseAndDiacriticsAlike)
{
    // Precomposed and decomposed forms, capitals and accents all fold together.
    EXPECT_EQ(foldedForSearch(QStringView(u"Caf\u00E9").toString()), foldedForSearch(QStringView(u"CAFE\u0301").toString()));
    // The comparison above would also pass if both forms folded to the same wrong text, so the
    // literal fixes the outcome: é decomposes into e and a combining mark, the mark is dropped,
    // and "cafe" remains.
    EXPECT_EQ(foldedForSearch(QStringView(u"Caf\u00E9").toString()), QStringLiteral("cafe"));
    EXPECT_EQ(foldedForSearch(QStringView(u"G\u00D6DEL").toString()), QStringLiteral("godel"));
    EXPECT_EQ(trimmedQuery(QStringLiteral(" \t\u2028 art \n\u3000")), QStringLiteral("art"));

    // Plain ASCII folds as the full rule folds it, whatever the character.
    QString ascii;
    // Takes all 128 ASCII characters, NUL and control characters included. Decomposition leaves
    // them alone, so the expected text differs from the input just in A to Z becoming a to z, with
    // nothing dropped.
    for (char16_t c = 0; c < 0x80; ++c)
        ascii.append(QChar(c));
    EXPECT_EQ(foldedForSearch(ascii), ascii.normalized(QString::NormalizationForm_D).toCaseFolded());
    EXPECT_EQ(foldedForSearch(QStringLiteral("ART of C++ 2")), QStringLiteral("art of c++ 2"));
}

TEST(HomeLists, QueryStepMatchesTitleOrAuthorInListOrder)
{
    struct Case {
        QString query;
        QStringList expected;
    };
    // A query that trims to nothing returns the whole library. The trailing space in "programming
    // " must go, or "The Art of Programming", which ends with that word, would be missed. "art
    // programming" finds nothing because "of" stands between the two words in the title.
    const std::vector<Case> cases{
        {QString(), titles(library())},
        {QStringLiteral(" \t\n"), titles(library())},
        {QStringLiteral("programming "), {QStringLiteral("The Art of Programming"), QStringLiteral("Programming Pearls")}},
        {QStringLiteral("cafe"), {QStringLiteral("CAFÉ SOCIETY")}},
        {QStringLiteral("zola"), {QStringLiteral("CAFÉ SOCIETY")}},          // by author
        {QStringLiteral("emile"), {QStringLiteral("CAFÉ SOCIETY")}},         // author, accent folded
        {QStringLiteral("godel"), {QStringLiteral("Gödel, Escher, Bach")}},  // by the override
        {QStringLiteral("old scan"), {}},                                     // not by the replaced title
        {QStringLiteral("art programming"), {}},                              // one substring, not words
        {QStringLiteral("interpretation"), {QStringLiteral("Structure and Interpretation")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(titles(HomeLists::filteredBooks(library(), false, {}, c.query)), c.expected) << c.query.toStdString();
    }
}

TEST(HomeLists, RecentlyReadIsLatestFirstAndStable)
{
    const std::vector<Book> books = library();
    ReadingStateMap states;
    auto stamp = [&](int index, Date date) {
        ReadingState state(books[index].id);
        state.updatedAt = date;
        states.insert_or_assign(books[index].id, state);
    };
    // Index 1 gets no state and must be left out. The rest sort by date downwards: 2 (300), 4
    // (200), then 0 and 3, both at 100, which keep their library order.
    stamp(0, 100);
    stamp(2, 300);
    stamp(3, 100);
    stamp(4, 200);
    EXPECT_EQ(titles(HomeLists::filteredBooks(books, true, states, {})),
              (QStringList{QStringLiteral("Structure and Interpretation"), QStringLiteral("Programming Pearls"),
                           QStringLiteral("The Art of Programming"), QStringLiteral("Gödel, Escher, Bach")}));
    EXPECT_TRUE(HomeLists::filteredBooks(books, true, {}, {}).empty());
    EXPECT_EQ(titles(HomeLists::filteredBooks(books, true, states, QStringLiteral("art"))),
              (QStringList{QStringLiteral("The Art of Programming")}));
}

TEST(HomeLists, SectionsFollowShelvesThenNoShelf)
{
    const std::vector<Book> books = library();
    const Shelf a = makeShelf(1, QStringLiteral("Computing"), QStringLiteral("code"));
    const Shelf b = makeShelf(2, QStringLiteral("Empty"));
    const Shelf c = makeShelf(3, QStringLiteral("Computing"));  // same name, own section
    // Index 4 is on two shelves and appears in both sections. Index 1 has an empty list while 2
    // and 3 have no entry, and both forms mean no shelf. Nothing is on b, so it gets no section
    // and three remain: a, c and "No Shelf".
    MembershipMap memberships{{books[4].id, {a.id, c.id}}, {books[0].id, {a.id}}, {books[1].id, {}}};
    const auto sections = HomeLists::sections(books, {a, b, c}, memberships);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].id, a.id.toString());
    EXPECT_EQ(sections[0].iconName, QStringLiteral("code"));
    EXPECT_EQ(titles(sections[0].books),
              (QStringList{QStringLiteral("The Art of Programming"), QStringLiteral("Programming Pearls")}));
    EXPECT_EQ(sections[1].id, c.id.toString());
    EXPECT_EQ(sections[1].title, QStringLiteral("Computing"));
    EXPECT_EQ(sections[2].id, QStringLiteral("no-shelf"));
    EXPECT_EQ(sections[2].title, QStringLiteral("No Shelf"));
    EXPECT_FALSE(sections[2].iconName.has_value());
    EXPECT_EQ(titles(sections[2].books),
              (QStringList{QStringLiteral("CAFÉ SOCIETY"), QStringLiteral("Structure and Interpretation"),
                           QStringLiteral("Gödel, Escher, Bach")}));

    // Only a book on no shelf matches: only "No Shelf".
    const auto filtered = HomeLists::filteredBooks(books, false, {}, QStringLiteral("structure"));
    // The memberships still name books that the filter removed; they must not bring a shelf's
    // section back.
    const auto only = HomeLists::sections(filtered, {a, b, c}, memberships);
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(only[0].id, QStringLiteral("no-shelf"));
    EXPECT_TRUE(HomeLists::sections({}, {a, b, c}, memberships).empty());
}

// The home keeps its lists by place; they must be the lists the rules give, also after books are
// replaced in place (before and after the titles were first searched) and shelves change.
TEST(HomeLists, IndexGivesTheListsOfTheRulesThroughReplacementsAndShelfChanges)
{
    std::vector<Book> books = library();
    const Shelf a = makeShelf(1, QStringLiteral("Computing"));
    const Shelf b = makeShelf(2, QStringLiteral("Novels"));
    MembershipMap memberships{{books[0].id, {a.id}}, {books[1].id, {b.id, a.id}}, {books[2].id, {}},
                              {books[3].id, {makeShelf(9, QStringLiteral("Gone")).id}}};
    HomeBookIndex index;
    index.setLibrary(books, {a, b}, memberships);
    const auto booksAt = [&](const std::vector<HomeBookIndex::Place>& places) {
        std::vector<Book> listed;
        for (const auto place : places)
            listed.push_back(books[place]);
        return listed;
    };
    // Several queries change their answer between the two rounds: "old scan" is hidden by the
    // override at first and found once that is dropped, "gödel" goes the other way, "q" matches
    // nothing until "Quiet Zebra" arrives, and "émile" gains a second author.
    const QStringList queries{QString(), QStringLiteral(" \t"), QStringLiteral("programming "), QStringLiteral("CAFE"),
                              QStringLiteral("zola"), QStringLiteral("gödel"), QStringLiteral("old scan"),
                              QStringLiteral("zebra"), QStringLiteral("émile"), QStringLiteral("q")};
    // Reads books and memberships by reference, so it sees later changes. A changed book must be
    // handed to the index through replaceBook before the next call, or the two sides would
    // describe different libraries.
    const auto expectRules = [&](const char* when) {
        for (const QString& query : queries) {
            const auto places = index.filtered(query);
            const auto expected = HomeLists::filteredBooks(books, false, {}, query);
            EXPECT_EQ(titles(booksAt(places)), titles(expected)) << when << " " << query.toStdString();
            // Asks about each place, also those not listed, so a wrong hit is caught as well as a
            // missed one.
            for (std::size_t place = 0; place < books.size(); ++place) {
                const bool listed = std::find(places.begin(), places.end(), place) != places.end();
                EXPECT_EQ(index.matches(HomeBookIndex::Place(place), query), listed) << when << " " << place;
            }
            std::vector<std::pair<QString, QStringList>> grouped;
            for (const HomeGridSection& section : index.sections(places)) {
                QStringList listedTitles;
                for (const auto place : section.items)
                    listedTitles << books[place].displayTitle();
                grouped.emplace_back(section.id, listedTitles);
            }
            std::vector<std::pair<QString, QStringList>> ruled;
            for (const HomeBookSection& section : HomeLists::sections(expected, {a, b}, memberships))
                ruled.emplace_back(section.id, titles(section.books));
            EXPECT_EQ(grouped, ruled) << when << " " << query.toStdString();
        }
    };

    // Replaced before any search folded the titles.
    books[2].titleOverride = QStringLiteral("Zebra Notes");
    index.replaceBook(2, books[2]);
    // This round is the first to search, which is what makes the later replacements a different
    // case; it has to stay between the two.
    expectRules("replaced before searching");

    // Replaced after: a new title, an author gained, a title override dropped.
    books[0].title = QStringLiteral("Quiet Zebra");
    books[4].author = QStringLiteral("Émile Bentley");
    books[3].titleOverride.reset();
    for (const std::size_t place : {std::size_t(0), std::size_t(4), std::size_t(3)})
        index.replaceBook(HomeBookIndex::Place(place), books[place]);
    expectRules("replaced after searching");
    // A replacement keeps the book's place, and an id that is not in the library yields no value
    // rather than some default place.
    EXPECT_EQ(index.placeOf(books[4].id), HomeBookIndex::Place(4));
    EXPECT_FALSE(index.placeOf(numberedID(77)).has_value());

    // New memberships for the same books, and a shelf listed twice.
    memberships = {{books[2].id, {b.id}}, {books[4].id, {a.id, b.id}}};
    // Shelves are exchanged without setLibrary, so books keep their places. expectRules groups by
    // {a, b} and does not fit this list, hence the literal places: b holds 2 and 4, a holds 4, b
    // repeats, and 0, 1 and 3 are left for "No Shelf".
    index.setShelves({b, a, b}, memberships);
    const auto sections = index.sections(index.filtered({}));
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[0].id, b.id.toString());
    EXPECT_EQ(sections[0].items, (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(sections[1].items, (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(sections[2], sections[0]);
    EXPECT_EQ(sections[3].id, HomeBookSection::noShelfID);
    EXPECT_EQ(sections[3].items, (std::vector<std::uint32_t>{0, 1, 3}));
}

TEST(HomeLists, BookCountWord)
{
    // Just 1 takes the singular; 0 is plural.
    EXPECT_EQ(HomeLists::bookCountText(1), QStringLiteral("1 book"));
    EXPECT_EQ(HomeLists::bookCountText(0), QStringLiteral("0 books"));
    EXPECT_EQ(HomeLists::bookCountText(12), QStringLiteral("12 books"));
}
