#pragma once

#include <QString>

namespace qf {

// What a library's opening waits for on the library's storage, which may be a network folder
// that answers slowly or not at all: the folder itself (its look, its store's opening), or the
// library's lock.
struct LibraryWait {
    enum class Kind { folder, lock };
    Kind kind = Kind::folder;
    QString root;  // the library's folder; empty while the remembered one is looked up
    bool operator==(const LibraryWait&) const = default;
};

}  // namespace qf
