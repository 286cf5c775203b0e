#pragma once

#include "LibraryAccess.h"
#include "FileScanner.h"

#include <vector>

namespace qf {

// Prepares a library folder each time a store opens it.
struct LibraryFilesystem {
    // Creates the root, "library", "Trash" and "cache/covers" folders as needed, then takes
    // a consistent copy of a non-empty "library.sqlite" as "library.sqlite.before-migration".
    // Throws a StoreError (file or SQLite domain) when a folder or the copy cannot be made.
    static void prepare(const LibraryAccess& access);

    // Writes a consistent copy of the database at source to destination: the copy is built
    // under a temporary name next to it and renamed into place, so an interrupted copy
    // never replaces a good one. A database whose migrations stopped part-way is not
    // copied: the copy taken before they started stays. A database that fails SQLite's
    // integrity check is refused with the damaged-database error, and nothing is copied.
    // A database that has not changed since the copy at destination was taken (the same
    // pages, once the write-ahead log is in the main file) is neither checked nor copied again.
    static void backupDatabase(const QString& source, const QString& destination);

    // Our hidden temporary files (cover files and imports being written, see
    // isOwnTemporaryName) untouched for this long were left by a process that died.
    static constexpr double staleTemporaryAge = 3600;  // seconds
    // Removes such stale temporaries from the covers folder and the library folder.
    static void removeStaleTemporaries(const LibraryAccess& access);
    // Removes the listed temporaries that are stale now (checked again before removal).
    static void removeStaleTemporaries(const std::vector<LibraryFileScanner::Temporary>& temporaries);

    // The database's user version while its migrations run (0 otherwise): a database that
    // still holds it was left part-way through them.
    static constexpr int migrationsRunningMark = 0x51460D01;
};

}  // namespace qf
