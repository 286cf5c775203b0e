/*
 * Checks shelves and the catalogue of icons they can use. A shelf is compared, hashed and sent
 * through JSON, where all six keys are required. An icon name is a plain string on the shelf; the
 * icon tests cover the 50 catalogue cases, the 150 extra names known only as text, and the older
 * names that normalizedIconName turns into current ones. Several tests depend on order: cases,
 * categories and name lists must line up by position.
 */
#include "model/Json.h"
#include "model/Shelf.h"
#include "model/ShelfIcon.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace qf;

namespace {

// The ID and time are fixed, so two calls give equal shelves. The name holds characters outside
// ASCII to exercise the text conversion.
Shelf sampleShelf()
{
    return Shelf{*Uuid::parse(u"6F9619FF-8B86-D011-B42D-00C04FC964FF"), QStringLiteral("Lesen · Bücher"),
                 QStringLiteral("library-big"), QStringLiteral("Things to read"), 3, 1700000000.25};
}

}  // namespace

TEST(ShelfTest, EqualityAndHashCoverEveryField)
{
    const Shelf a = sampleShelf();
    EXPECT_EQ(a, sampleShelf());
    EXPECT_EQ(a.hash(), sampleShelf().hash());

    // One copy for each field, each changed in that field alone. A new field needs a seventh
    // variant here.
    std::vector<Shelf> variants(6, a);
    variants[0].id = Uuid::random();
    variants[1].name = QStringLiteral("Other");
    variants[2].iconName = QStringLiteral("folder");
    variants[3].description = QString();
    variants[4].sortOrder = 4;
    variants[5].createdAt = a.createdAt + 1;
    for (const Shelf& v : variants) {
        EXPECT_NE(v, a);
        // A hash that skipped a field would give the same value for the variant that differs only
        // there.
        EXPECT_NE(v.hash(), a.hash());
    }
}

TEST(ShelfTest, EncodesExactlySixKeysAndRoundTrips)
{
    const Shelf shelf = sampleShelf();
    const Json json = shelf.toJson();
    // Six entries, with each of the six names found below, leaves no room for an extra key.
    ASSERT_EQ(json.size(), 6u);
    for (const char* key : {"id", "name", "iconName", "description", "sortOrder", "createdAt"})
        EXPECT_TRUE(json.contains(key)) << key;
    EXPECT_EQ(json["id"], "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(json["sortOrder"], 3);
    EXPECT_EQ(json["createdAt"], 1700000000.25);
    EXPECT_EQ(json["name"], "Lesen · Bücher");
    EXPECT_EQ(Shelf::fromJson(json), shelf);
    // Goes through the written text as well, so the fractional time and the UTF-8 name must
    // survive printing and parsing.
    EXPECT_EQ(Shelf::fromJson(Json::parse(json.dump())), shelf);
}

TEST(ShelfTest, DecodingFailsOnMissingOrIllTypedKeys)
{
    const Json good = sampleShelf().toJson();
    for (const char* key : {"id", "name", "iconName", "description", "sortOrder", "createdAt"}) {
        Json missing = good;
        missing.erase(key);
        EXPECT_THROW(Shelf::fromJson(missing), DecodingError) << key;
    }
    // No field accepts null, and 2.5 is refused for sortOrder rather than cut to 2.
    const std::vector<std::pair<const char*, Json>> wrong{
        {"id", "not-a-uuid"},   {"id", 5},          {"name", 1},         {"iconName", nullptr},
        {"description", false}, {"sortOrder", "3"}, {"sortOrder", 2.5}, {"createdAt", "now"},
    };
    for (const auto& [key, value] : wrong) {
        Json bad = good;
        bad[key] = value;
        EXPECT_THROW(Shelf::fromJson(bad), DecodingError) << key << " = " << value.dump();
    }
    // A root that is not an object has to end in the same DecodingError as a bad field.
    EXPECT_THROW(Shelf::fromJson(Json::array()), DecodingError);
}

TEST(ShelfIconTest, CatalogueInCaseOrderWithRawValuesAndTitles)
{
    const auto& cases = ShelfIcon::allCases();
    ASSERT_EQ(cases.size(), 50u);
    EXPECT_EQ(cases.front(), ShelfIcon::folder);
    EXPECT_EQ(cases.back(), ShelfIcon::house);
    // A case's value is its position in the catalogue, so inserting a case shifts the value of
    // those after it.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].value(), i);

    // Case name, raw value and title can all differ: tray has the raw value "archive", and clock
    // is titled "Read Later".
    const std::vector<std::tuple<ShelfIcon, const char*, const char*>> samples{
        {ShelfIcon::books, "library-big", "Books"},     {ShelfIcon::tray, "archive", "Tray"},
        {ShelfIcon::textBook, "notebook-text", "Textbook"}, {ShelfIcon::graduationCap, "graduation-cap", "Study"},
        {ShelfIcon::briefcase, "briefcase-business", "Work"}, {ShelfIcon::gamepad, "gamepad-2", "Games"},
        {ShelfIcon::airplane, "plane", "Travel"},       {ShelfIcon::clock, "clock", "Read Later"},
        {ShelfIcon::heart, "heart", "Favorites"},      {ShelfIcon::house, "house", "Home"},
    };
    for (const auto& [icon, raw, title] : samples) {
        EXPECT_EQ(icon.rawValue(), QLatin1String(raw));
        EXPECT_EQ(icon.title(), QLatin1String(title));
    }

    // Collects the raw values in a set; 50 entries at the end mean that no two cases share one.
    QSet<QString> raws;
    for (ShelfIcon icon : cases) {
        raws.insert(icon.rawValue());
        EXPECT_EQ(ShelfIcon::fromRawValue(icon.rawValue()), icon);
        // The hash is that of the raw text, not of the numeric value.
        EXPECT_EQ(icon.hash(), qHash(icon.rawValue()));
    }
    EXPECT_EQ(raws.size(), 50);
}

TEST(ShelfIconTest, FromRawValueIsExact)
{
    EXPECT_EQ(ShelfIcon::fromRawValue(u"library-big"), ShelfIcon::books);
    // "books" and "tray" are case names, not raw values. "books.vertical" is an older name, which
    // this lookup does not translate.
    for (const char16_t* text : {u"books", u"Library-big", u" library-big", u"", u"books.vertical", u"tray"})
        EXPECT_FALSE(ShelfIcon::fromRawValue(QStringView(text)).has_value()) << QString::fromUtf16(text).toStdString();
}

TEST(ShelfIconTest, CategoriesSplitTheCasesIntoContiguousRuns)
{
    using C = ShelfIcon::Category;
    // The counts add up to 50, the size of the catalogue, so a new icon changes one of them as
    // well.
    const std::vector<std::tuple<C, const char*, qsizetype>> expected{
        {C::essentials, "Essentials", 10}, {C::workAndLearning, "Work & Learning", 10},
        {C::interests, "Interests", 11},   {C::travel, "Travel", 5},
        {C::create, "Create", 6},          {C::natureAndLife, "Nature & Life", 8},
    };
    ASSERT_EQ(allCases<C>().size(), expected.size());
    // Runs on across the categories without a reset. Essentials takes positions 0 to 9, the next
    // category 10 to 19, Interests 20 to 30, so Travel starts at 31.
    std::size_t next = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [category, title, count] = expected[i];
        EXPECT_EQ(allCases<C>()[i], category);
        EXPECT_EQ(ShelfIcon::title(category), QLatin1String(title));
        const auto& icons = ShelfIcon::icons(category);
        EXPECT_EQ(icons.size(), count);
        for (ShelfIcon icon : icons) {
            // Stops before the index below could run past the catalogue if the categories held too
            // many icons.
            ASSERT_LT(next, ShelfIcon::allCases().size());
            EXPECT_EQ(icon, ShelfIcon::allCases()[next++]);
            EXPECT_EQ(icon.category(), category);
        }
    }
    // Every case was met, so none lacks a category.
    EXPECT_EQ(next, 50u);
    EXPECT_EQ(ShelfIcon::icons(C::travel).front(), ShelfIcon::globe);
    // The raw value is the case name, while the title is "Work & Learning".
    EXPECT_EQ(rawValue(C::workAndLearning), "workAndLearning");
    EXPECT_EQ(enumFromRawValue<C>(u"natureAndLife"), C::natureAndLife);
    EXPECT_FALSE(enumFromRawValue<C>(u"Travel").has_value());
}

TEST(ShelfIconTest, IconNameLists)
{
    const QStringList& extra = ShelfIcon::extraIconNames();
    ASSERT_EQ(extra.size(), 150);
    EXPECT_EQ(extra.front(), "book-open");
    EXPECT_EQ(extra.back(), "diamond");
    EXPECT_EQ(QSet<QString>(extra.cbegin(), extra.cend()).size(), 150);
    // The extra names do not overlap the catalogue, so they have no ShelfIcon case.
    for (const QString& name : extra)
        EXPECT_FALSE(ShelfIcon::fromRawValue(name).has_value()) << name.toStdString();

    const QStringList& all = ShelfIcon::allIconNames();
    ASSERT_EQ(all.size(), 200);
    // The full list is the 50 catalogue names in case order followed by the 150 extras, hence the
    // cut at 50 and the last two at 198.
    EXPECT_EQ(all.mid(0, 3), (QStringList{"folder", "bookmark", "library-big"}));
    EXPECT_EQ(all.mid(198), (QStringList{"hexagon", "diamond"}));
    EXPECT_EQ(all.mid(50), extra);
    EXPECT_EQ(ShelfIcon::knownIconNames().size(), 200);
    for (const QString& name : all)
        EXPECT_TRUE(ShelfIcon::knownIconNames().contains(name));
}

TEST(ShelfIconTest, LegacyNamesMapToCatalogueCases)
{
    const auto& legacy = ShelfIcon::legacyIconNames();
    EXPECT_EQ(legacy.size(), 7);
    const std::vector<std::pair<const char*, ShelfIcon>> expected{
        {"books.vertical", ShelfIcon::books},    {"tray.full", ShelfIcon::tray},
        {"book.closed", ShelfIcon::bookClosed},  {"text.book.closed", ShelfIcon::textBook},
        {"graduationcap", ShelfIcon::graduationCap}, {"briefcase", ShelfIcon::briefcase},
        {"airplane", ShelfIcon::airplane},
    };
    // The fallback is folder, which no expected entry uses, so a missing name shows up as a
    // mismatch.
    for (const auto& [name, icon] : expected)
        EXPECT_EQ(legacy.value(QLatin1String(name), ShelfIcon::folder), icon) << name;
}

TEST(ShelfIconTest, NormalizedIconName)
{
    // Older names are translated, known names stay as they are, and the rest becomes "folder".
    // Matching is exact: "Folder" and " folder" are not recognised and only reach "folder" through
    // the fallback.
    const std::vector<std::pair<QString, QString>> cases{
        {"books.vertical", "library-big"}, {"tray.full", "archive"},   {"book.closed", "book"},
        {"text.book.closed", "notebook-text"}, {"graduationcap", "graduation-cap"},
        {"briefcase", "briefcase-business"}, {"airplane", "plane"},
        {"library-big", "library-big"},    {"book-open", "book-open"}, {"diamond", "diamond"},
        {"", "folder"},                    {"Folder", "folder"},       {" folder", "folder"},
        {"books", "folder"},               {"sliders-horizontal", "folder"}, {"bücher", "folder"},
    };
    for (const auto& [name, normalised] : cases)
        EXPECT_EQ(ShelfIcon::normalizedIconName(name), normalised) << name.toStdString();

    // Known, older and unknown names together: the result must be a known name, and normalising it
    // again must change nothing.
    QStringList everything = ShelfIcon::allIconNames();
    everything += ShelfIcon::legacyIconNames().keys();
    everything += QStringList{"", "unknown", "Folder"};
    for (const QString& name : everything) {
        const QString once = ShelfIcon::normalizedIconName(name);
        EXPECT_TRUE(ShelfIcon::knownIconNames().contains(once));
        EXPECT_EQ(ShelfIcon::normalizedIconName(once), once) << name.toStdString();
    }
}

TEST(ShelfIconTest, TitleForIconName)
{
    // Catalogue names give their own title. Other names get spaces for hyphens and an upper-case
    // first character, so "ice-cream-cone" becomes "Ice cream cone". Older names are not
    // translated first, and upper-casing may lengthen the text, as "ß" does.
    const std::vector<std::pair<QString, QString>> cases{
        {"library-big", "Books"},         {"clock", "Read Later"},       {"gamepad-2", "Games"},
        {"book-open", "Book open"},       {"ice-cream-cone", "Ice cream cone"},
        {"books.vertical", "Books.vertical"}, {"", ""},                  {"-", " "},
        {"école-maternelle", "École maternelle"}, {"ßig", "SSig"},      {"books", "Books"},
        {"Folder", "Folder"},
        // The first character is the first grapheme, combining marks included.
        {u"i\u0345-x"_qs, u"I\u0399 x"_qs},
    };
    for (const auto& [name, title] : cases)
        EXPECT_EQ(ShelfIcon::titleForIconName(name), title) << name.toStdString();
}
