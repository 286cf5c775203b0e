#pragma once

#include <QString>

#include <optional>

namespace qf {

// A file's identity on its volume as text: stays the same when the file is renamed
// or moved to another folder of the same volume, and changes when a deleted
// file's inode number is handed to a new file. Preferred form is the kernel's
// file handle (inode and generation) in hex; without one, inode plus birth time.
// The device number is left out: it is not stable across boots for removable
// and network disks. Absent when the file system offers neither.
//
// `dirfd` and `name` follow the *at() conventions (AT_FDCWD and a path work too);
// a symbolic link is described itself, never followed.
std::optional<QString> fileIdentity(int dirfd, const char* name);
std::optional<QString> fileIdentity(const QString& path);

}  // namespace qf
