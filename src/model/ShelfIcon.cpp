/*
 * Holds the table of catalogue icons and answers questions about icons and icon names from it. An
 * icon is only a small number that serves as its row in the table, while the further names are
 * plain text without a case of their own. The lists, the set and the hash of names are built once,
 * on first use, and handed out by reference: the list of all names joins the table with the
 * further names, and the set is built from that list. Normalising a name tries the older names
 * first, then the set, then falls back to the folder.
 */
#include "ShelfIcon.h"

#include "IconCatalogue.h"
#include "TextCase.h"

#include <QHashFunctions>

#include <utility>

namespace qf {

namespace {

// One row of the table. Both texts are read back as Latin-1, so a character outside that range
// would come out garbled.
struct ShelfIconEntry {
    ShelfIcon::Value value;
    const char* rawValue;
    const char* title;
    ShelfIcon::Category category;
};

using C = ShelfIcon::Category;

// In case order; the categories are contiguous runs of it.
constexpr std::array<ShelfIconEntry, ShelfIcon::caseCount> shelfIconEntries{{
    {ShelfIcon::folder, "folder", "Folder", C::essentials},
    {ShelfIcon::bookmark, "bookmark", "Bookmark", C::essentials},
    {ShelfIcon::books, "library-big", "Books", C::essentials},
    {ShelfIcon::tray, "archive", "Tray", C::essentials},
    {ShelfIcon::star, "star", "Star", C::essentials},
    {ShelfIcon::bookClosed, "book", "Book", C::essentials},
    {ShelfIcon::textBook, "notebook-text", "Textbook", C::essentials},
    {ShelfIcon::graduationCap, "graduation-cap", "Study", C::essentials},
    {ShelfIcon::lightbulb, "lightbulb", "Ideas", C::essentials},
    {ShelfIcon::heart, "heart", "Favorites", C::essentials},
    {ShelfIcon::briefcase, "briefcase-business", "Work", C::workAndLearning},
    {ShelfIcon::code, "code", "Code", C::workAndLearning},
    {ShelfIcon::terminal, "terminal", "Terminal", C::workAndLearning},
    {ShelfIcon::laptop, "laptop", "Laptop", C::workAndLearning},
    {ShelfIcon::newspaper, "newspaper", "News", C::workAndLearning},
    {ShelfIcon::brain, "brain", "Mind", C::workAndLearning},
    {ShelfIcon::atom, "atom", "Physics", C::workAndLearning},
    {ShelfIcon::microscope, "microscope", "Biology", C::workAndLearning},
    {ShelfIcon::scrollText, "scroll-text", "History", C::workAndLearning},
    {ShelfIcon::shield, "shield", "Security", C::workAndLearning},
    {ShelfIcon::music, "music", "Music", C::interests},
    {ShelfIcon::camera, "camera", "Photography", C::interests},
    {ShelfIcon::clapperboard, "clapperboard", "Films", C::interests},
    {ShelfIcon::gamepad, "gamepad-2", "Games", C::interests},
    {ShelfIcon::palette, "palette", "Art", C::interests},
    {ShelfIcon::coffee, "coffee", "Coffee", C::interests},
    {ShelfIcon::utensils, "utensils", "Food", C::interests},
    {ShelfIcon::dumbbell, "dumbbell", "Fitness", C::interests},
    {ShelfIcon::feather, "feather", "Poetry", C::interests},
    {ShelfIcon::trophy, "trophy", "Achievements", C::interests},
    {ShelfIcon::gift, "gift", "Gifts", C::interests},
    {ShelfIcon::globe, "globe", "World", C::travel},
    {ShelfIcon::map, "map", "Maps", C::travel},
    {ShelfIcon::mapPin, "map-pin", "Places", C::travel},
    {ShelfIcon::airplane, "plane", "Travel", C::travel},
    {ShelfIcon::car, "car", "Cars", C::travel},
    {ShelfIcon::leaf, "leaf", "Nature", C::create},
    {ShelfIcon::sparkles, "sparkles", "Inspiration", C::create},
    {ShelfIcon::rocket, "rocket", "Projects", C::create},
    {ShelfIcon::flaskConical, "flask-conical", "Science", C::create},
    {ShelfIcon::penTool, "pen-tool", "Writing", C::create},
    {ShelfIcon::wrench, "wrench", "Tools", C::create},
    {ShelfIcon::clock, "clock", "Read Later", C::natureAndLife},
    {ShelfIcon::treePine, "tree-pine", "Outdoors", C::natureAndLife},
    {ShelfIcon::pawPrint, "paw-print", "Pets", C::natureAndLife},
    {ShelfIcon::shoppingBag, "shopping-bag", "Shopping", C::natureAndLife},
    {ShelfIcon::sun, "sun", "Sun", C::natureAndLife},
    {ShelfIcon::moon, "moon", "Night", C::natureAndLife},
    {ShelfIcon::flame, "flame", "Hot", C::natureAndLife},
    {ShelfIcon::house, "house", "Home", C::natureAndLife},
}};

// The case value is used as a row number below, so the rows must stand in the order of the enum.
// With two rows swapped, each of the two icons would take the other's name, title and category.
static_assert(iconCatalogue::isInCaseOrder(shelfIconEntries));

// Finds the row by position: `books` has the value 2 and gets the third row, "library-big". The
// icon must hold one of the declared cases, that is a value below caseCount.
const ShelfIconEntry& entry(ShelfIcon icon)
{
    return shelfIconEntries[icon.value()];
}

// Names without a ShelfIcon case: fromRawValue looks only at the table above, so these have no
// category, and their titles are made from the names themselves.
constexpr const char* extraNames[] = {
    "book-open", "book-marked", "book-text", "book-user", "book-heart", "library", "notebook",
    "notebook-pen", "file-text", "files", "scroll", "quote", "highlighter", "pencil", "pen-line",
    "square-pen", "languages", "spell-check", "type", "bookmark-check", "school", "university",
    "brain-circuit", "calculator", "sigma", "pi", "dna", "flask-round", "test-tube", "telescope",
    "orbit", "puzzle", "ruler", "compass", "scale", "gavel", "landmark", "building-2", "factory",
    "store", "handshake", "chart-bar", "chart-line", "chart-pie", "trending-up", "target",
    "presentation", "clipboard-list", "calendar", "calendar-days", "mail", "inbox", "folder-open",
    "folder-tree", "tag", "paperclip", "pin", "flag", "award", "medal", "crown", "banknote", "wallet",
    "piggy-bank", "coins", "cpu", "database", "server", "cloud", "smartphone", "tablet", "monitor",
    "keyboard", "bot", "bug", "shield-check", "lock", "key", "headphones", "mic", "guitar", "piano",
    "drum", "film", "tv", "image", "brush", "paintbrush", "drama", "ticket", "popcorn", "dices",
    "swords", "bike", "pizza", "cake", "wine", "beer", "cookie", "apple", "carrot", "soup",
    "croissant", "ice-cream-cone", "train-front", "bus", "ship", "sailboat", "tent", "mountain",
    "mountain-snow", "backpack", "luggage", "hotel", "tree-palm", "umbrella", "bed", "anchor",
    "flower", "sprout", "trees", "cloud-rain", "snowflake", "rainbow", "zap", "droplet", "wind",
    "bird", "cat", "dog", "fish", "rabbit", "squirrel", "turtle", "heart-pulse", "stethoscope",
    "pill", "baby", "users", "user", "hand-heart", "sofa", "lamp", "shirt", "gem", "circle",
    "square", "triangle", "hexagon", "diamond",
};
// The header states this number to callers, so a name added or removed above means changing it in
// both places.
static_assert(std::size(extraNames) == 150);

}  // namespace

// Equal icons have equal raw values and so equal hashes. No seed is passed, so the result is that
// of qHash on a QString holding the same name.
std::size_t ShelfIcon::hash() const
{
    return qHash(rawValue());
}

std::optional<ShelfIcon> ShelfIcon::fromRawValue(QStringView rawValue)
{
    return iconCatalogue::fromRawValue<ShelfIcon>(shelfIconEntries, rawValue);
}

QString ShelfIcon::rawValue() const
{
    return QString::fromLatin1(entry(*this).rawValue);
}

QString ShelfIcon::title() const
{
    return QString::fromLatin1(entry(*this).title);
}

ShelfIcon::Category ShelfIcon::category() const
{
    return entry(*this).category;
}

const std::array<ShelfIcon, ShelfIcon::caseCount>& ShelfIcon::allCases()
{
    // Built at compile time from the table, with static storage, so the returned reference stays
    // valid for the whole run.
    static constexpr auto cases = iconCatalogue::cases<ShelfIcon>(shelfIconEntries);
    return cases;
}

QString ShelfIcon::title(Category category)
{
    switch (category) {
    case Category::essentials: return QStringLiteral("Essentials");
    case Category::workAndLearning: return QStringLiteral("Work & Learning");
    case Category::interests: return QStringLiteral("Interests");
    case Category::travel: return QStringLiteral("Travel");
    case Category::create: return QStringLiteral("Create");
    case Category::natureAndLife: return QStringLiteral("Nature & Life");
    }
    // Only a value outside the enum gets here; a new category needs its own case above, or its
    // heading would be empty.
    return {};
}

// Groups the table by category on the first call; later calls only index the finished array. For
// example, `travel` is category 3 and its list holds the five icons from `globe` to `car`.
const QList<ShelfIcon>& ShelfIcon::icons(Category category)
{
    static const auto byCategory = [] {
        // One list for each category in EnumCases, indexed by the enum's numeric value. A category
        // added to the enum but not to EnumCases would index past the end.
        std::array<QList<ShelfIcon>, EnumCases<Category>::values.size()> lists;
        // Going through the rows in table order keeps each list in case order.
        for (const ShelfIconEntry& e : shelfIconEntries)
            lists[static_cast<std::size_t>(e.category)].append(ShelfIcon(e.value));
        return lists;
    }();
    return byCategory[static_cast<std::size_t>(category)];
}

const QStringList& ShelfIcon::extraIconNames()
{
    // The lambda runs once, on the first call; the language makes this initialisation of a local
    // static safe when several threads arrive together.
    static const QStringList names = [] {
        QStringList list;
        for (const char* name : extraNames)
            list.append(QString::fromLatin1(name));
        return list;
    }();
    return names;
}

const QStringList& ShelfIcon::allIconNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const ShelfIconEntry& e : shelfIconEntries)
            list.append(QString::fromLatin1(e.rawValue));
        // The catalogue names must go in before these, as the header promises that order to
        // callers.
        list.append(extraIconNames());
        return list;
    }();
    return names;
}

const QSet<QString>& ShelfIcon::knownIconNames()
{
    // Both calls return the same static list, so the two iterators form one range. If
    // allIconNames() returned its list by value, they would belong to two different lists.
    static const QSet<QString> names(allIconNames().cbegin(), allIconNames().cend());
    return names;
}

// The keys are matched before the current names, so a name in use today must not become a key
// here: it would then be replaced on every normalisation.
const QHash<QString, ShelfIcon>& ShelfIcon::legacyIconNames()
{
    static const QHash<QString, ShelfIcon> names{
        {QStringLiteral("books.vertical"), books},
        {QStringLiteral("tray.full"), tray},
        {QStringLiteral("book.closed"), bookClosed},
        {QStringLiteral("text.book.closed"), textBook},
        {QStringLiteral("graduationcap"), graduationCap},
        {QStringLiteral("briefcase"), briefcase},
        {QStringLiteral("airplane"), airplane},
    };
    return names;
}

// The result is always one of the known names, and normalising it again leaves it unchanged. For
// example, "airplane" becomes "plane", "tent" stays as it is, and "Tent" becomes "folder" because
// of its capital letter.
QString ShelfIcon::normalizedIconName(const QString& name)
{
    const auto legacy = legacyIconNames().constFind(name);
    // Comparing with cend() works because both calls refer to the same static hash.
    if (legacy != legacyIconNames().cend())
        return legacy->rawValue();
    if (knownIconNames().contains(name))
        return name;
    // The bare enumerator has no methods, so it is wrapped in a ShelfIcon to reach its raw value.
    return ShelfIcon(folder).rawValue();
}

// A catalogue icon has a written title, which may differ from its name: "library-big" gives
// "Books". For other names the title is derived from the text, so "tree-palm" gives "Tree palm",
// with only the first letter raised.
QString ShelfIcon::titleForIconName(const QString& iconName)
{
    if (const auto icon = fromRawValue(iconName))
        return icon->title();
    // replace() works in place, so it needs a copy of the caller's text.
    QString title = iconName;
    title.replace(QLatin1Char('-'), QLatin1Char(' '));
    return withUpperCasedFirstCharacter(title);
}

}  // namespace qf
