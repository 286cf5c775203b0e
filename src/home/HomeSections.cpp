/*
 * Selects, orders and groups books for the home lists. filteredBooks() applies the recently read
 * step first and the query second, so matches keep the order of reading. sections() leaves the
 * grouping to HomeBookIndex and turns its places back into books.
 */
#include "HomeSections.h"

#include "HomeBookIndex.h"
#include "HomeSearch.h"

#include <algorithm>

namespace qf::HomeLists {

std::vector<Book> recentlyReadOrder(const std::vector<Book>& books, const ReadingStateMap& readingStates)
{
    // Sorting pairs of date and pointer avoids moving whole books around; the pointers hold
    // because `books` is not changed here.
    std::vector<std::pair<Date, const Book*>> kept;
    for (const Book& book : books) {
        if (auto it = readingStates.find(book.id); it != readingStates.end())
            kept.emplace_back(it->second.updatedAt, &book);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Book> ordered;
    ordered.reserve(kept.size());
    for (const auto& entry : kept)
        ordered.push_back(*entry.second);
    return ordered;
}

namespace {

bool matchesFolded(const Book& book, const QString& foldedQuery)
{
    // A book without an author can match by its title only.
    return foldedContains(foldedForSearch(book.displayTitle()), foldedQuery)
        || (book.author && foldedContains(foldedForSearch(*book.author), foldedQuery));
}

}  // namespace

bool matches(const Book& book, const QString& query)
{
    const QString trimmed = trimmedQuery(query);
    return trimmed.isEmpty() || matchesFolded(book, foldedForSearch(trimmed));
}

std::vector<Book> filteredBooks(const std::vector<Book>& books, bool recentlyRead,
                                const ReadingStateMap& readingStates, const QString& query)
{
    const QString trimmed = trimmedQuery(query);
    if (recentlyRead) {
        std::vector<Book> ordered = recentlyReadOrder(books, readingStates);
        // The second call runs with recentlyRead off, so it goes no deeper than one level and
        // needs no reading states.
        return trimmed.isEmpty() ? ordered : filteredBooks(ordered, false, {}, trimmed);
    }
    if (trimmed.isEmpty())
        return books;
    // The query is folded once, before the loop, and in the same way as the titles and authors it
    // is compared with.
    const QString folded = foldedForSearch(trimmed);
    std::vector<Book> matching;
    for (const Book& book : books) {
        if (matchesFolded(book, folded))
            matching.push_back(book);
    }
    return matching;
}

std::vector<HomeBookSection> sections(const std::vector<Book>& results, const std::vector<Shelf>& shelves,
                                      const MembershipMap& memberships)
{
    // One grouping rule: the home's index groups by place; here the places are the results'.
    HomeBookIndex index;
    index.setLibrary(results, shelves, memberships);
    // Place i stands for results[i], so passing 0 to size - 1 asks the index to group every
    // result, and the places it returns can be used directly as indices below.
    std::vector<HomeBookIndex::Place> all(results.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = HomeBookIndex::Place(i);
    std::vector<HomeBookSection> sections;
    for (HomeGridSection& section : index.sections(all)) {
        std::vector<Book> books;
        books.reserve(section.items.size());
        for (const std::uint32_t place : section.items)
            books.push_back(results[place]);
        // The texts can be moved out because the index lives only for this call, while the books
        // are copied from the constant results.
        sections.push_back({std::move(section.id), std::move(section.title), std::move(section.iconName), std::move(books)});
    }
    return sections;
}

QString bookCountText(std::size_t count)
{
    // Only exactly 1 takes the singular, so zero reads "0 books".
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("book") : QStringLiteral("books"));
}

}  // namespace qf::HomeLists
