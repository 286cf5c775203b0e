#include "HomeSections.h"

#include "HomeSearch.h"

#include <algorithm>

namespace qf::HomeLists {

std::vector<Book> recentlyReadOrder(const std::vector<Book>& books, const ReadingStateMap& readingStates)
{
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
        return trimmed.isEmpty() ? ordered : filteredBooks(ordered, false, {}, trimmed);
    }
    if (trimmed.isEmpty())
        return books;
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
    std::vector<HomeBookSection> result;
    std::unordered_map<Uuid, std::size_t> sectionOfShelf;
    for (const Shelf& shelf : shelves) {
        if (!sectionOfShelf.contains(shelf.id))
            sectionOfShelf.emplace(shelf.id, sectionOfShelf.size());
    }
    // One pass over the books; shelves named twice by id share one bucket, as the rule reads.
    std::vector<std::vector<Book>> buckets(sectionOfShelf.size());
    std::vector<Book> noShelf;
    for (const Book& book : results) {
        auto it = memberships.find(book.id);
        if (it == memberships.end() || it->second.empty()) {
            noShelf.push_back(book);
            continue;
        }
        for (const Uuid& shelfID : it->second) {
            if (auto found = sectionOfShelf.find(shelfID); found != sectionOfShelf.end())
                buckets[found->second].push_back(book);
        }
    }
    for (const Shelf& shelf : shelves) {
        const std::vector<Book>& bucket = buckets[sectionOfShelf.at(shelf.id)];
        if (!bucket.empty())
            result.push_back({shelf.id.toString(), shelf.name, shelf.iconName, bucket});
    }
    if (!noShelf.empty())
        result.push_back({HomeBookSection::noShelfID, QStringLiteral("No Shelf"), std::nullopt, std::move(noShelf)});
    return result;
}

QString bookCountText(std::size_t count)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("book") : QStringLiteral("books"));
}

}  // namespace qf::HomeLists
