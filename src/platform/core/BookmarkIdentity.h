#pragma once

#include <QString>

#include <optional>

namespace qf {

// Identity of a file or folder on its volume, in the same text form the library scanner
// uses: the kernel's file handle (inode and generation) in hex, else inode plus birth
// time. No device number (it changes across boots for removable and network disks).
// Absent when the path does not exist or the file system offers neither.
// A symbolic link is described itself, never followed.
std::optional<QString> bookmarkIdentity(const QString& path);

}  // namespace qf
