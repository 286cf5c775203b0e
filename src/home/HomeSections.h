#pragma once

#include "model/Book.h"
#include "model/ReadingState.h"
#include "model/Shelf.h"
#include "model/Uuid.h"

#include <QString>

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qf {

using ReadingStateMap = std::unordered_map<Uuid, ReadingState>;
using MembershipMap = std::unordered_map<Uuid, std::unordered_set<Uuid>>;

// One shelf's block of the home grid, or the block of books on no shelf.
struct HomeBookSection {
    QString id;  // the shelf's id text, or "no-shelf"
    QString title;
    std::optional<QString> iconName;
    std::vector<Book> books;

    static inline const QString noShelfID = QStringLiteral("no-shelf");
    bool operator==(const HomeBookSection&) const = default;
};

namespace HomeLists {

// The books that have a reading state, latest first; equal dates keep the list's order.
std::vector<Book> recentlyReadOrder(const std::vector<Book>& books, const ReadingStateMap& readingStates);

// The source step (recently read, or the list as loaded) and then the query step: the books
// whose display title, or else author, contains the trimmed query, ignoring case and
// diacritics. The list's order is kept.
std::vector<Book> filteredBooks(const std::vector<Book>& books, bool recentlyRead,
                                const ReadingStateMap& readingStates, const QString& query);

// Whether the query step keeps the book: an empty trimmed query keeps every book.
bool matches(const Book& book, const QString& query);

// The shelf sections of the results in shelf order, then "No Shelf"; empty sections are left out.
std::vector<HomeBookSection> sections(const std::vector<Book>& results, const std::vector<Shelf>& shelves,
                                      const MembershipMap& memberships);

// "1 book", "12 books".
QString bookCountText(std::size_t count);

}  // namespace HomeLists
}  // namespace qf
