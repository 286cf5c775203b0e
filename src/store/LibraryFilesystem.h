#pragma once

#include "LibraryAccess.h"
#include "FileScanner.h"
#include "StoreError.h"

#include <stop_token>
#include <vector>

namespace qf {

// Prepares a library folder each time a store opens it.
struct LibraryFilesystem {
    // Creates the root, "library", "Trash" and "cache/covers" folders as needed, then takes
    // a consistent copy of a non-empty "library.sqlite" as "library.sqlite.before-migration".
    // Throws a StoreError (file or SQLite domain) when a folder or the copy cannot be made.
    // Once `stop` is requested (from another thread) the copy ends soon, removing what it wrote,
    // and the opening-stopped error is thrown.
    static void prepare(const LibraryAccess& access, std::stop_token stop = {});
    // Makes the folder at `path` and its parents as needed; a StoreError says why it could not.
    static void createFolder(const QString& path);

    // Writes a consistent copy of the database at source to destination: the copy is built
    // under a temporary name next to it and renamed into place, so an interrupted copy
    // never replaces a good one. A database whose migrations stopped part-way is not
    // copied: the copy taken before they started stays. A database that fails SQLite's
    // integrity check is refused with the damaged-database error, and nothing is copied.
    // A database that has not changed since the copy at destination was taken (the same
    // pages, once the write-ahead log is in the main file) is neither checked nor copied again.
    // Another program's writes between the copy's steps start it again; under steady writes,
    // after a few starts, the copy holds one state of the database for the steps it has left.
    // A copy left under the temporary name by a process that ended mid-way is removed first.
    // Once `stop` is requested the check and the copy end at their next step: the copy under
    // way is removed (with its journal) and the opening-stopped error thrown.
    static void backupDatabase(const QString& source, const QString& destination, std::stop_token stop = {});
    // The error of an opening stopped by the application's end.
    static StoreError openingStopped();

    // Our hidden temporary files (cover files and imports being written, see
    // isOwnTemporaryName) left by a process that died. In the library folder their writers hold
    // a lock on them (createHeldTemporary): one nobody holds is stale. Where the file system
    // cannot tell locks, and in the covers folder (a cover is written, then waits unlocked to be
    // put in place), one untouched for staleTemporaryAge is.
    static constexpr double staleTemporaryAge = 3600;  // seconds
    // Removes such stale temporaries from the covers folder.
    static void removeStaleCoverTemporaries(const QString& coversDirectory);
    // Removes the listed temporaries of the library folder that are stale now (checked again
    // before removal).
    static void removeStaleTemporaries(const std::vector<LibraryFileScanner::Temporary>& temporaries);

    // The database's user version while its migrations run (0 otherwise): a database that
    // still holds it was left part-way through them.
    static constexpr int migrationsRunningMark = 0x51460D01;
};

}  // namespace qf
