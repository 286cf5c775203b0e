#pragma once

#include "model/AppIcon.h"
#include "model/Book.h"
#include "model/ReaderAnnotation.h"
#include "model/ReadingState.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace qf {

// A bookmark or annotation in the sidebar's lists, with the book it belongs to.
template <class Item>
struct ReaderListItem {
    Book book;
    Item item;
};

// The highlights and bookmarks lists of the sidebar: which items they show, in which order, and
// their texts. The lists show the open book's items, or those of every book of the active shelf.
namespace ReaderItemLists {

// Whether the lists show the shelf: only while a shelf is active. A shelf choice made while no
// shelf is active lists the open book, never the whole library.
bool listsShelf(bool shelfScopeChosen, bool shelfAvailable);

// Canonically equivalent titles are equal; otherwise Unicode scalar order, case-sensitive.
int compareTitles(const QString& a, const QString& b);

template <class Item>
using ItemsOfBook = std::function<const std::vector<Item>*(const Uuid& bookID)>;

// The books' items in book order, then stably by display title and page.
std::vector<ReaderListItem<ReaderAnnotation>> annotationItems(bool listsShelf, const Book& currentBook,
                                                              const std::vector<Book>& books,
                                                              const ItemsOfBook<ReaderAnnotation>& annotationsOf);
std::vector<ReaderListItem<PageBookmark>> bookmarkItems(bool listsShelf, const Book& currentBook,
                                                        const std::vector<Book>& books,
                                                        const ItemsOfBook<PageBookmark>& bookmarksOf);

// "Page 3" for page index 2.
QString pageText(std::int64_t pageIndex);
// The bookmark's own title, else the outline section of its page, else "Bookmark".
QString bookmarkRowTitle(const PageBookmark& bookmark, const std::optional<QString>& sectionTitle);
// The note line of a bookmark row; none when the note is blank.
std::optional<QString> bookmarkNoteLine(const PageBookmark& bookmark);
// The colour of an annotation row's bar: the highlight's colour, red for the other kinds.
ReaderAnnotationColor barColor(const ReaderAnnotation& annotation);
// "Delete Highlight", "Delete Underline", "Delete Strikethrough".
QString deleteTitle(ReaderAnnotationKind kind);

// One segment of the scope picker.
struct ScopeSegment {
    bool shelf = false;
    QString title;
    QString systemImage;
    bool selected = false;
    bool enabled = true;
    double opacity = 1;
};
std::vector<ScopeSegment> scopeSegments(bool shelfScopeChosen, bool shelfAvailable);

struct EmptyState {
    QString title;
    AppIcon icon;
};
EmptyState highlightsEmptyState();
EmptyState bookmarksEmptyState();

}  // namespace ReaderItemLists

}  // namespace qf
