#pragma once

#include <QString>

#include <atomic>

namespace qf {

// File moves and copies that never replace an existing file (std::filesystem::rename
// and QFile::rename semantics differ, and rename(2) silently overwrites).
// All of them throw std::system_error with a message naming the file; on failure
// nothing is left at the destination and the source is where it was.

// Moves `from` to `to`. Same file system: renameat2(RENAME_NOREPLACE), or link and
// unlink where the file system refuses that flag. Across file systems: copy to a
// hidden temporary name beside `to`, put it in place without replacing, then
// remove `from`. EEXIST when something already is at `to`.
void moveFileWithoutReplacing(const QString& from, const QString& to);

// Copies the regular file `from` to `to` through a hidden temporary file in the
// destination folder that is flushed and then moved into place without
// replacing, so an interrupted copy never leaves a partial file under `to`.
// Once `stop` is set (from another thread) the copy ends within one step of a few
// megabytes: the temporary file is removed and ECANCELED thrown.
void copyFileWithoutReplacing(const QString& from, const QString& to, const std::atomic<bool>* stop = nullptr);

}  // namespace qf
