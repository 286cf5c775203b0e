/*
 * Holds two fixed tables: one gives each AppIcon its raw name and system symbol, the other maps
 * symbol names to line-icon names. Drawing goes through both: AppIcon::image() takes the symbol
 * name from the first and hands it to templateImage() with SystemSymbols::image() as the lookup,
 * which finds the line-icon name in the second and asks IconSet for the picture. Raw names serve
 * for text conversion and hashing, not for drawing. The first table is indexed by enum value, so
 * its rows must follow the enum; the second is a hash built on first use.
 */
#include "AppIcon.h"

#include "IconCatalogue.h"

#include <QHash>
#include <QHashFunctions>

#include <utility>

namespace qf {

namespace {

// Plain character pointers let the table be constexpr. They are read with fromLatin1(), so the
// text must stay within Latin-1.
struct AppIconEntry {
    AppIcon::Value value;
    const char* rawValue;
    const char* systemSymbolName;
};

// One row for each enum value, in enum order. A new icon needs an enum value, a higher caseCount,
// a row here and, if its symbol is new, an entry in symbolTable(); without that entry its own
// picture is not found and image() uses the fallback.
constexpr std::array<AppIconEntry, AppIcon::caseCount> appIconEntries{{
    {AppIcon::library, "library-big", "books.vertical"},
    {AppIcon::folder, "folder", "folder"},
    {AppIcon::bookmark, "bookmark", "bookmark"},
    {AppIcon::archive, "archive", "archivebox"},
    {AppIcon::star, "star", "star"},
    {AppIcon::book, "book", "book.closed"},
    {AppIcon::notebook, "notebook-text", "note.text"},
    {AppIcon::graduationCap, "graduation-cap", "graduationcap"},
    {AppIcon::lightbulb, "lightbulb", "lightbulb"},
    {AppIcon::heart, "heart", "heart"},
    {AppIcon::briefcase, "briefcase-business", "briefcase"},
    {AppIcon::globe, "globe", "globe"},
    {AppIcon::leaf, "leaf", "leaf"},
    {AppIcon::sparkles, "sparkles", "sparkles"},
    {AppIcon::clock, "clock", "clock"},
    {AppIcon::link, "link", "link"},
    {AppIcon::copy, "copy", "doc.on.doc"},
    {AppIcon::search, "search", "magnifyingglass"},
    {AppIcon::check, "check", "checkmark"},
    {AppIcon::ellipsis, "ellipsis", "ellipsis"},
    {AppIcon::info, "info", "info.circle"},
    {AppIcon::zoomOut, "zoom-out", "minus.magnifyingglass"},
    {AppIcon::zoomIn, "zoom-in", "plus.magnifyingglass"},
    {AppIcon::warning, "triangle-alert", "exclamationmark.triangle"},
    {AppIcon::lock, "lock", "lock"},
    {AppIcon::highlighter, "highlighter", "highlighter"},
    {AppIcon::grid, "grid-2x2", "square.grid.2x2"},
    {AppIcon::list, "list", "list.bullet"},
    {AppIcon::folderPlus, "folder-plus", "folder.badge.plus"},
    {AppIcon::sliders, "sliders-horizontal", "slider.horizontal.3"},
    {AppIcon::textUnderline, "text-underline", "underline"},
    {AppIcon::strikethrough, "strikethrough", "strikethrough"},
    {AppIcon::chevronDown, "chevron-down", "chevron.down"},
    {AppIcon::chevronRight, "chevron-right", "chevron.right"},
    {AppIcon::circleMinus, "circle-minus", "minus.circle"},
    {AppIcon::circlePlus, "circle-plus", "plus.circle"},
    {AppIcon::plus, "plus", "plus"},
    {AppIcon::bookPlus, "book-plus", "book.badge.plus"},
    {AppIcon::home, "house", "house"},
}};

// Stops the build when rows and enum values get out of step; rawValue() and systemSymbolName()
// would otherwise return another icon's text.
static_assert(iconCatalogue::isInCaseOrder(appIconEntries));

// The symbols the catalogue draws, onto the line icons that stand for them.
const QHash<QString, QString>& symbolTable()
{
    // Keys are symbol names, not raw values, and the two can look alike: the symbol "book" maps to
    // "book-open", while AppIcon::book uses "book.closed", which maps to "book". Some entries,
    // such as "gearshape", belong to no AppIcon and are reached only through SystemSymbols.
    static const QHash<QString, QString> table{
        {QStringLiteral("books.vertical"), QStringLiteral("library-big")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("bookmark"), QStringLiteral("bookmark")},
        {QStringLiteral("archivebox"), QStringLiteral("archive")},
        {QStringLiteral("star"), QStringLiteral("star")},
        {QStringLiteral("book.closed"), QStringLiteral("book")},
        {QStringLiteral("note.text"), QStringLiteral("notebook-text")},
        {QStringLiteral("graduationcap"), QStringLiteral("graduation-cap")},
        {QStringLiteral("lightbulb"), QStringLiteral("lightbulb")},
        {QStringLiteral("heart"), QStringLiteral("heart")},
        {QStringLiteral("briefcase"), QStringLiteral("briefcase-business")},
        {QStringLiteral("globe"), QStringLiteral("globe")},
        {QStringLiteral("leaf"), QStringLiteral("leaf")},
        {QStringLiteral("sparkles"), QStringLiteral("sparkles")},
        {QStringLiteral("clock"), QStringLiteral("clock")},
        {QStringLiteral("link"), QStringLiteral("link")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("copy")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
        {QStringLiteral("checkmark"), QStringLiteral("check")},
        {QStringLiteral("ellipsis"), QStringLiteral("ellipsis")},
        {QStringLiteral("info.circle"), QStringLiteral("info")},
        {QStringLiteral("minus.magnifyingglass"), QStringLiteral("zoom-out")},
        {QStringLiteral("plus.magnifyingglass"), QStringLiteral("zoom-in")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("triangle-alert")},
        {QStringLiteral("lock"), QStringLiteral("lock")},
        {QStringLiteral("highlighter"), QStringLiteral("highlighter")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("grid-2x2")},
        {QStringLiteral("list.bullet"), QStringLiteral("list")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-plus")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("sliders-horizontal")},
        {QStringLiteral("underline"), QStringLiteral("underline")},
        {QStringLiteral("strikethrough"), QStringLiteral("strikethrough")},
        {QStringLiteral("chevron.down"), QStringLiteral("chevron-down")},
        {QStringLiteral("chevron.right"), QStringLiteral("chevron-right")},
        {QStringLiteral("minus.circle"), QStringLiteral("circle-minus")},
        {QStringLiteral("plus.circle"), QStringLiteral("circle-plus")},
        {QStringLiteral("plus"), QStringLiteral("plus")},
        {QStringLiteral("book.badge.plus"), QStringLiteral("book-plus")},
        {QStringLiteral("house"), QStringLiteral("house")},
        // Symbols of the kit's settings window and about pane.
        {QStringLiteral("chevron.left"), QStringLiteral("chevron-left")},
        {QStringLiteral("arrow.up.right"), QStringLiteral("arrow-up-right")},
        {QStringLiteral("checkmark.shield"), QStringLiteral("shield-check")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code-xml")},
        {QStringLiteral("exclamationmark.bubble"), QStringLiteral("message-circle-warning")},
        // Symbols of the application's toolbars, menus and settings panes.
        {QStringLiteral("gearshape"), QStringLiteral("settings")},
        {QStringLiteral("circle.lefthalf.filled.inverse"), QStringLiteral("contrast")},
        {QStringLiteral("rectangle.grid.3x2"), QStringLiteral("grid-3x2")},
        {QStringLiteral("1.magnifyingglass"), QStringLiteral("scan-search")},
        {QStringLiteral("arrow.down"), QStringLiteral("arrow-down")},
        {QStringLiteral("book"), QStringLiteral("book-open")},
        {QStringLiteral("sidebar.left"), QStringLiteral("panel-left")},
    };
    return table;
}

}  // namespace

std::size_t AppIcon::hash() const
{
    // qHash() runs with its default seed, so the result equals that of hashing the same text
    // directly.
    return qHash(rawValue());
}

std::optional<AppIcon> AppIcon::fromRawValue(QStringView rawValue)
{
    // Only raw names match: "zoom-in" gives zoomIn, but its symbol name "plus.magnifyingglass"
    // gives nothing.
    return iconCatalogue::fromRawValue<AppIcon>(appIconEntries, rawValue);
}

QString AppIcon::rawValue() const
{
    // A direct index, not a search: the enum value search is 17, and row 17, counted from 0, holds
    // "search".
    return QString::fromLatin1(appIconEntries[m_value].rawValue);
}

QString AppIcon::systemSymbolName() const
{
    return QString::fromLatin1(appIconEntries[m_value].systemSymbolName);
}

const std::array<AppIcon, AppIcon::caseCount>& AppIcon::allCases()
{
    // Computed at compile time into static storage, so the returned reference stays valid after
    // the call.
    static constexpr auto cases = iconCatalogue::cases<AppIcon>(appIconEntries);
    return cases;
}

IconImage AppIcon::image(const std::optional<QString>& accessibilityDescription) const
{
    // For AppIcon::warning the symbol is "exclamationmark.triangle", which the lookup maps to
    // "triangle-alert". The lookup is passed as a function, so the fallback symbol is resolved
    // through the same table.
    return templateImage(SystemSymbols::image, systemSymbolName(), accessibilityDescription);
}

namespace SystemSymbols {

std::optional<QString> iconName(QStringView symbolName)
{
    // The hash is keyed by QString, so the view is copied for the search. The match is exact,
    // including case and dots.
    const auto it = symbolTable().constFind(symbolName.toString());
    if (it == symbolTable().cend())
        return std::nullopt;
    return *it;
}

QStringList symbolNames()
{
    // QHash keeps no useful order, so sort the list wherever the order matters.
    return symbolTable().keys();
}

// None has two causes: the symbol is not in symbolTable(), or IconSet has no image under the
// mapped name. A table entry alone therefore does not guarantee a picture.
std::optional<IconImage> image(QStringView symbolName)
{
    const auto name = iconName(symbolName);
    if (!name)
        return std::nullopt;
    std::optional<IconImage> image = IconSet::image(*name);
    // A symbol has no colours of its own: it takes the text colour of its state.
    if (image)
        image->setTemplate(true);
    return image;
}

}  // namespace SystemSymbols

}  // namespace qf
