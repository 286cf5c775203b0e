/*
 * Filters and groups a book list by place, the position of a book in that list. setLibrary has to
 * come first: it fills the arrays that share the place as index, then calls setShelves to turn
 * memberships into numbered buckets. A query goes through filtered, which returns ascending
 * places, and sections spreads those over the buckets to build the grid's blocks. Folded text and
 * the lookup from id to place are made on first use inside const methods and dropped when a new
 * list arrives.
 */
#include "HomeBookIndex.h"

#include "HomeSearch.h"

namespace qf {

void HomeBookIndex::setLibrary(const std::vector<Book>& books, const std::vector<Shelf>& shelves,
                               const MembershipMap& memberships)
{
    m_ids.clear();
    m_titles.clear();
    m_authors.clear();
    m_ids.reserve(books.size());
    m_titles.reserve(books.size());
    m_authors.reserve(books.size());
    for (const Book& book : books) {
        m_ids.push_back(book.id);
        m_titles.push_back(book.displayTitle());
        m_authors.push_back(book.author);
    }
    m_foldedTitles.clear();
    m_foldedAuthors.clear();
    m_folded = false;
    m_placeOfID.clear();
    // Runs last because it looks up memberships through the new ids.
    setShelves(shelves, memberships);
}

void HomeBookIndex::setShelves(const std::vector<Shelf>& shelves, const MembershipMap& memberships)
{
    std::unordered_map<Uuid, std::uint32_t> bucketOfShelf;
    m_shelves.clear();
    m_shelves.reserve(shelves.size());
    for (const Shelf& shelf : shelves) {
        // A repeated id keeps its first bucket number, so shelves A, B, A get buckets 0, 1, 0.
        const auto [it, added] = bucketOfShelf.try_emplace(shelf.id, std::uint32_t(bucketOfShelf.size()));
        m_shelves.push_back({shelf.id.toString(), shelf.name, shelf.iconName, it->second});
    }
    m_bucketCount = std::uint32_t(bucketOfShelf.size());
    // If place 0 is in buckets 2 and 0, place 1 in none and place 2 in bucket 1, the starts become
    // 0, 2, 2, 3 over the list 2, 0, 1.
    m_bucketStart.assign(1, 0);
    m_bucketStart.reserve(m_ids.size() + 1);
    m_bucketsOfPlace.clear();
    m_onNoShelf.assign(m_ids.size(), false);
    for (std::size_t place = 0; place < m_ids.size(); ++place) {
        const auto it = memberships.find(m_ids[place]);
        if (it == memberships.end() || it->second.empty()) {
            m_onNoShelf[place] = true;
        } else {
            for (const Uuid& shelfID : it->second) {
                // Shelf ids that are not in the shelf list are skipped.
                if (const auto found = bucketOfShelf.find(shelfID); found != bucketOfShelf.end())
                    m_bucketsOfPlace.push_back(found->second);
            }
        }
        // Added for books without a shelf too, so that place + 1 is a valid index for every book.
        m_bucketStart.push_back(std::uint32_t(m_bucketsOfPlace.size()));
    }
}

// The place must be in range and the id unchanged, as the id lookup and the buckets are left
// alone.
void HomeBookIndex::replaceBook(Place place, const Book& book)
{
    m_titles[place] = book.displayTitle();
    m_authors[place] = book.author;
    // Before the first search the folded arrays are empty, and foldAll will pick up the new text.
    if (m_folded)
        fold(place);
}

std::optional<HomeBookIndex::Place> HomeBookIndex::placeOf(const Uuid& id) const
{
    // An empty map beside a list with books means it has not been built yet. If an id occurs
    // twice, the first place is kept.
    if (m_placeOfID.empty() && !m_ids.empty()) {
        m_placeOfID.reserve(m_ids.size());
        for (std::size_t place = 0; place < m_ids.size(); ++place)
            m_placeOfID.try_emplace(m_ids[place], Place(place));
    }
    const auto it = m_placeOfID.find(id);
    if (it == m_placeOfID.end())
        return std::nullopt;
    return it->second;
}

void HomeBookIndex::fold(Place place) const
{
    m_foldedTitles[place] = foldedForSearch(m_titles[place]);
    m_foldedAuthors[place] = m_authors[place] ? std::optional(foldedForSearch(*m_authors[place])) : std::nullopt;
}

void HomeBookIndex::foldAll() const
{
    if (m_folded)
        return;
    // Sized first, because fold writes by index.
    m_foldedTitles.resize(m_ids.size());
    m_foldedAuthors.resize(m_ids.size());
    for (std::size_t place = 0; place < m_ids.size(); ++place)
        fold(Place(place));
    m_folded = true;
}

// Needs foldAll to have run and a query folded in the same way as the titles.
bool HomeBookIndex::matchesFolded(Place place, const QString& foldedQuery) const
{
    return foldedContains(m_foldedTitles[place], foldedQuery)
        || (m_foldedAuthors[place] && foldedContains(*m_foldedAuthors[place], foldedQuery));
}

bool HomeBookIndex::matches(Place place, const QString& query) const
{
    const QString trimmed = trimmedQuery(query);
    if (trimmed.isEmpty())
        return true;
    foldAll();
    return matchesFolded(place, foldedForSearch(trimmed));
}

std::vector<HomeBookIndex::Place> HomeBookIndex::filtered(const QString& query) const
{
    std::vector<Place> places;
    const QString trimmed = trimmedQuery(query);
    if (trimmed.isEmpty()) {
        places.resize(m_ids.size());
        for (std::size_t place = 0; place < places.size(); ++place)
            places[place] = Place(place);
        return places;
    }
    foldAll();
    // The query is folded once for the whole pass.
    const QString folded = foldedForSearch(trimmed);
    for (std::size_t place = 0; place < m_ids.size(); ++place) {
        if (matchesFolded(Place(place), folded))
            places.push_back(Place(place));
    }
    return places;
}

// Walking the results in order keeps every bucket in that order, so nothing is sorted here. A book
// on several shelves is added to each one's bucket.
std::vector<HomeGridSection> HomeBookIndex::sections(const std::vector<Place>& results) const
{
    std::vector<std::vector<std::uint32_t>> buckets(m_bucketCount);
    std::vector<std::uint32_t> noShelf;
    for (const Place place : results) {
        if (m_onNoShelf[place]) {
            noShelf.push_back(place);
            continue;
        }
        for (std::uint32_t i = m_bucketStart[place]; i < m_bucketStart[place + 1]; ++i)
            buckets[m_bucketsOfPlace[i]].push_back(place);
    }
    std::vector<HomeGridSection> result;
    for (const ShelfSection& shelf : m_shelves) {
        // Copied and not moved, since shelves with the same id read the same bucket. Empty shelves
        // get no section.
        const std::vector<std::uint32_t>& bucket = buckets[shelf.bucket];
        if (!bucket.empty())
            result.push_back({shelf.id, shelf.name, shelf.iconName, bucket});
    }
    if (!noShelf.empty())
        result.push_back({HomeBookSection::noShelfID, QStringLiteral("No Shelf"), std::nullopt, std::move(noShelf)});
    return result;
}

}  // namespace qf
