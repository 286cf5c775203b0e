#pragma once

#include "HomeSections.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qf {

// One block of the home grid by reference: its books are places in the grid's book list.
struct HomeGridSection {
    QString id;  // the shelf's id text, or "no-shelf"
    QString title;
    std::optional<QString> iconName;
    std::vector<std::uint32_t> items;  // places in the book list, in the list's order
    bool operator==(const HomeGridSection&) const = default;
};

// The workspace's book list as the home searches and groups it. Each book's folded search text
// and the shelves it belongs to are kept by place, so a typed character filters and groups
// without copying a book or folding a title again, and a book replaced in place costs only
// that book. Gives the same lists as HomeLists::filteredBooks and HomeLists::sections.
// Main thread only (folding shares its cache).
class HomeBookIndex {
public:
    using Place = std::uint32_t;

    // A new list, with the shelves and memberships that group it.
    void setLibrary(const std::vector<Book>& books, const std::vector<Shelf>& shelves, const MembershipMap& memberships);
    // New shelves or memberships for the same list.
    void setShelves(const std::vector<Shelf>& shelves, const MembershipMap& memberships);
    // The book at `place` changed in place (same identifier).
    void replaceBook(Place place, const Book& book);

    std::size_t size() const { return m_ids.size(); }
    std::optional<Place> placeOf(const Uuid& id) const;
    // The query step for one book: an empty trimmed query keeps every book.
    bool matches(Place place, const QString& query) const;
    // The places of the books the query keeps, in list order (ascending).
    std::vector<Place> filtered(const QString& query) const;
    // The shelf sections of these places (ascending), in shelf order, then "No Shelf".
    std::vector<HomeGridSection> sections(const std::vector<Place>& results) const;

private:
    void foldAll() const;
    void fold(Place place) const;
    bool matchesFolded(Place place, const QString& foldedQuery) const;

    std::vector<Uuid> m_ids;
    std::vector<QString> m_titles;  // display titles
    std::vector<std::optional<QString>> m_authors;
    // Folded when first searched: every place at once, later only replaced ones.
    mutable std::vector<QString> m_foldedTitles;
    mutable std::vector<std::optional<QString>> m_foldedAuthors;
    mutable bool m_folded = false;
    mutable std::unordered_map<Uuid, Place> m_placeOfID;  // made when first needed

    struct ShelfSection {
        QString id;
        QString name;
        std::optional<QString> iconName;
        std::uint32_t bucket = 0;  // shelves listed twice by id share one bucket
    };
    std::vector<ShelfSection> m_shelves;
    std::uint32_t m_bucketCount = 0;
    // The buckets of place i are m_bucketsOfPlace[m_bucketStart[i] .. m_bucketStart[i + 1]).
    std::vector<std::uint32_t> m_bucketStart;
    std::vector<std::uint32_t> m_bucketsOfPlace;
    std::vector<bool> m_onNoShelf;  // no membership entry, or an empty one
};

}  // namespace qf
