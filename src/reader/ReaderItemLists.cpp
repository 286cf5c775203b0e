/*
 * Turns the books in scope and a per-book lookup into the sorted rows of the sidebar's lists, and
 * supplies the texts and scope segments shown with them. Both kinds of item pass through the one
 * itemsOf() template, so they are collected and ordered alike. Nothing is kept between calls: each
 * result is built from the arguments alone. scopeSegments() works out the effective scope through
 * listsShelf(), while the item functions take it as a flag already decided.
 */
#include "ReaderItemLists.h"

#include <QHash>

#include <algorithm>

namespace qf::ReaderItemLists {

bool listsShelf(bool shelfScopeChosen, bool shelfAvailable)
{
    return shelfScopeChosen && shelfAvailable;
}

int compareTitles(const QString& a, const QString& b)
{
    if (a == b)
        return 0;
    // Whole code points are compared because UTF-16 units would put U+1F600 (first unit D83D)
    // before U+FF01.
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    // Stops at the end of the shorter title, so a prefix sorts first: "Art" against "Arts" leaves
    // i at its end and gives -1.
    const auto [i, j] = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
    if (i == x.end())
        return j == y.end() ? 0 : -1;
    if (j == y.end())
        return 1;
    return *i < *j ? -1 : 1;
}

namespace {

template <class Item>
std::vector<ReaderListItem<Item>> itemsOf(bool shelf, const Book& currentBook, const std::vector<Book>& books,
                                          const ItemsOfBook<Item>& lookup)
{
    // Outside the shelf scope `books` is ignored. An empty lookup function, or a null list from
    // it, adds no rows.
    std::vector<Book> scope = shelf ? books : std::vector<Book>{currentBook};
    std::vector<ReaderListItem<Item>> items;
    for (const Book& book : scope)
        if (const std::vector<Item>* list = lookup ? lookup(book.id) : nullptr)
            for (const Item& item : *list)
                items.push_back({book, item});

    // Each title is normalised once, not at every comparison.
    QHash<QString, QList<uint>> keys;
    for (const Book& book : scope) {
        const QString title = book.displayTitle();
        if (!keys.contains(title))
            keys.insert(title, title.normalized(QString::NormalizationForm_C).toUcs4());
    }
    // Has to order titles as compareTitles() does. Books sharing a title mix by page: pages 2 and
    // 8 of one and 5 of the other come out 2, 5, 8. Every title has its key by now, so keys[]
    // inserts nothing and x stays valid while y is looked up.
    std::stable_sort(items.begin(), items.end(), [&keys](const auto& a, const auto& b) {
        const QList<uint>& x = keys[a.book.displayTitle()];
        const QList<uint>& y = keys[b.book.displayTitle()];
        if (x != y)
            return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
        return a.item.pageIndex < b.item.pageIndex;
    });
    return items;
}

}  // namespace

std::vector<ReaderListItem<ReaderAnnotation>> annotationItems(bool listsShelf, const Book& currentBook,
                                                              const std::vector<Book>& books,
                                                              const ItemsOfBook<ReaderAnnotation>& annotationsOf)
{
    return itemsOf(listsShelf, currentBook, books, annotationsOf);
}

std::vector<ReaderListItem<PageBookmark>> bookmarkItems(bool listsShelf, const Book& currentBook,
                                                        const std::vector<Book>& books,
                                                        const ItemsOfBook<PageBookmark>& bookmarksOf)
{
    return itemsOf(listsShelf, currentBook, books, bookmarksOf);
}

QString pageText(std::int64_t pageIndex)
{
    return QStringLiteral("Page %1").arg(pageIndex + 1);
}

QString bookmarkRowTitle(const PageBookmark& bookmark, const std::optional<QString>& sectionTitle)
{
    // A title of spaces alone counts as none and falls through to the section.
    if (bookmark.title) {
        const QString trimmed = bookmark.title->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    if (sectionTitle)
        return *sectionTitle;
    return QStringLiteral("Bookmark");
}

std::optional<QString> bookmarkNoteLine(const PageBookmark& bookmark)
{
    // Only the test trims; the note itself is returned with its outer spaces.
    if (bookmark.note.trimmed().isEmpty())
        return std::nullopt;
    return bookmark.note;
}

ReaderAnnotationColor barColor(const ReaderAnnotation& annotation)
{
    return effectiveColor(annotation.kind, annotation.color);
}

QString deleteTitle(ReaderAnnotationKind kind)
{
    return QStringLiteral("Delete ") + title(kind);
}

std::vector<ScopeSegment> scopeSegments(bool shelfScopeChosen, bool shelfAvailable)
{
    const bool shelf = listsShelf(shelfScopeChosen, shelfAvailable);
    // The picker reads these by position: 0 is the book, 1 the shelf.
    return {
        {false, QStringLiteral("This Book"), QStringLiteral("book.closed"), !shelf, true, 1.0},
        {true, QStringLiteral("Current Shelf"), QStringLiteral("books.vertical"), shelf, shelfAvailable,
         shelfAvailable ? 1.0 : 0.4},
    };
}

EmptyState highlightsEmptyState()
{
    return {QStringLiteral("No Highlights"), AppIcon::highlighter};
}

EmptyState bookmarksEmptyState()
{
    return {QStringLiteral("No Bookmarks"), AppIcon::bookmark};
}

}  // namespace qf::ReaderItemLists
