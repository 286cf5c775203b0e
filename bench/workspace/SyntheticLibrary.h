#pragma once

#include "model/Uuid.h"

#include <QString>

#include <vector>

namespace qf::bench {

// The store benchmark's synthetic library: 10,000 books with shelves, memberships, reading
// states, coverage, bookmarks and annotations, written into an existing library database.
// Returns the books' relative paths and identity fingerprints.
struct SyntheticBook {
    Uuid id;
    QString relativePath;
    QString fingerprint;
};
std::vector<SyntheticBook> buildSyntheticLibrary(const QString& databasePath);

}  // namespace qf::bench
