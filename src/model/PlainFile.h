#pragma once

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {

// Opens the regular file at `path` with `flags` (the access mode, O_NOFOLLOW where wanted)
// without waiting on whatever else may lie there: a named pipe or a device in a file's place
// would hold the thread in the open or in its first read. Once known to be a regular file, it
// blocks as a plain file does: a file system that honours the non-blocking flag (some network
// and user-space ones) would otherwise fail or cut short a read or write that has to wait.
// Gives the descriptor, which the caller closes, with the file's status in `info`; or -1 with
// errno set. Something other than a regular file gives EINVAL with its status in `info`
// (see isOtherThanPlainFile); any other failure leaves `info` empty.
inline int openPlainFile(const char* path, int flags, struct stat& info)
{
    info = {};
    flags &= ~O_NONBLOCK;
    const int descriptor = ::open(path, flags | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return -1;
    int error = 0;
    if (::fstat(descriptor, &info) != 0) {
        error = errno;
        info = {};
    } else if (!S_ISREG(info.st_mode)) {
        error = EINVAL;
    } else if (::fcntl(descriptor, F_SETFL, flags) != 0) {
        // F_SETFL takes the status flags of the open, less the one added here: one call, which on
        // a slow folder counts. It ignores the access mode and the flags of the opening itself.
        error = errno;
        info = {};
    }
    if (error == 0)
        return descriptor;
    ::close(descriptor);
    errno = error;
    return -1;
}

// Whether openPlainFile failed on something other than a regular file at its path.
inline bool isOtherThanPlainFile(const struct stat& info)
{
    return info.st_mode != 0 && !S_ISREG(info.st_mode);
}

}  // namespace qf
