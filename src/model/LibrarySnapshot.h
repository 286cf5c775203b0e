#pragma once

#include "Book.h"
#include "ReaderAnnotation.h"
#include "ReadingCoverage.h"
#include "ReadingState.h"
#include "Shelf.h"
#include "Uuid.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qf {

// The whole library as one value, as the store read it. The maps are keyed by book id and
// hold every book with such data stored, also books that `books` does not list (trashed
// ones, or books off the shelf the snapshot was read for).
struct LibrarySnapshot {
    std::vector<Book> books;
    // The row of the book the snapshot was asked to follow (the reader's), whether `books` lists
    // it or not; none when none was asked for or the library holds no such book.
    std::optional<Book> followedBook;
    std::vector<Shelf> shelves;
    std::unordered_map<Uuid, ReadingState> readingStates;
    std::unordered_map<Uuid, ReadingCoverage> readingCoverage;
    std::unordered_map<Uuid, std::unordered_set<Uuid>> memberships;  // book id -> shelf ids
    std::unordered_map<Uuid, std::vector<PageBookmark>> bookmarks;  // by page, then creation time
    std::unordered_map<Uuid, std::vector<ReaderAnnotation>> annotations;  // by page, then creation time
    LibraryID libraryID;
};

}  // namespace qf
