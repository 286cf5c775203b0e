#pragma once

#include "model/Uuid.h"

#include <QString>

#include <vector>

namespace qf::bench {

// The synthetic library the benchmarks time: 10,000 books with shelves, memberships, reading
// states, coverage, bookmarks and annotations, written into an existing library database.
// Returns the books' ids, relative paths and identity fingerprints, in the order written.
namespace synthetic {
constexpr int bookCount = 10'000;
constexpr int shelfCount = 100;
constexpr int membershipCount = 20'000;
constexpr int readingStateCount = 10'000;
constexpr int coverageRangeCount = 50'000;
constexpr int bookmarkCount = 20'000;
constexpr int annotationCount = 100'000;
}  // namespace synthetic

struct SyntheticBook {
    Uuid id;
    QString relativePath;
    QString fingerprint;
};
std::vector<SyntheticBook> buildSyntheticLibrary(const QString& databasePath);

}  // namespace qf::bench
