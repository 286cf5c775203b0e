#include "store/FileMoves.h"

#include "store/FileNames.h"
#include "model/PlainFile.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {

namespace {

[[noreturn]] void fail(int code, const QString& message)
{
    throw std::system_error(code, std::generic_category(), message.toStdString());
}

QByteArray encode(const QString& path) { return QFile::encodeName(path); }

bool refusesNoReplaceFlag(int code) { return code == EINVAL || code == ENOSYS || code == ENOTSUP || code == EOPNOTSUPP; }

// Puts `from` in place at `to` unless something is there. Returns false with errno
// EXDEV when the two are on different file systems.
bool linkIntoPlace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (!refusesNoReplaceFlag(errno))
        return false;
    // link(2) fails with EEXIST instead of replacing.
    if (::link(from.constData(), to.constData()) != 0) {
        if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
            return false;
        // A file system with neither: look, then rename (a narrow window remains).
        struct stat info {};
        if (::lstat(to.constData(), &info) == 0) {
            errno = EEXIST;
            return false;
        }
        return ::rename(from.constData(), to.constData()) == 0;
    }
    if (::unlink(from.constData()) != 0) {
        const int code = errno;
        ::unlink(to.constData());
        errno = code;
        return false;
    }
    return true;
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : path.left(slash));
}

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int descriptor) : fd(descriptor) {}
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A copy under its temporary name, written and flushed. Its descriptor holds the file's lock
// (createHeldTemporary) until the copy is in place or removed.
struct HeldCopy {
    QByteArray temporary;
    Fd file;
};

// What one sendfile call copies at most: small enough that a stop is seen soon.
constexpr std::size_t copyStep = std::size_t(8) << 20;

// Copies the contents of `from` into a new hidden file beside `to`.
HeldCopy copyToTemporary(const QString& from, const QString& to, const std::atomic<bool>* stop)
{
    // A named pipe put in a file's place meanwhile would hold the copy in the open.
    struct stat info {};
    Fd source{openPlainFile(encode(from).constData(), O_RDONLY, info)};
    if (source.fd < 0 && isOtherThanPlainFile(info))
        fail(EINVAL, QStringLiteral("“%1” is not a regular file").arg(from));
    if (source.fd < 0)
        fail(errno, QStringLiteral("Could not open “%1”").arg(from));

    QByteArray temporary;
    Fd target;
    for (int attempt = 0; attempt < 16 && target.fd < 0; ++attempt) {
        temporary = encode(ownTemporaryPathBeside(to));
        target.fd = createHeldTemporary(temporary);
        if (target.fd < 0 && errno != EEXIST)
            fail(errno, QStringLiteral("Could not create a file in “%1”").arg(folderOf(to)));
    }
    if (target.fd < 0)
        fail(EEXIST, QStringLiteral("Could not create a file in “%1”").arg(folderOf(to)));

    auto abandon = [&](int code, const QString& message) {
        ::unlink(temporary.constData());
        fail(code, message);
    };
    const auto stopRequested = [&] {
        if (stop && stop->load(std::memory_order_relaxed))
            abandon(ECANCELED, QStringLiteral("The copy of “%1” was stopped").arg(from));
    };
    off_t offset = 0;
    // Written back as it goes, one step behind the copy: the flush at the end is short, and
    // a stop (removing the file waits for what is being written) comes soon.
    off_t writtenBack = 0;
    while (true) {
        stopRequested();
        const off_t start = offset;
        const ssize_t n = ::sendfile(target.fd, source.fd, &offset, copyStep);
        if (n > 0) {
            ::sync_file_range(target.fd, start, n, SYNC_FILE_RANGE_WRITE);
            if (start > writtenBack)
                ::sync_file_range(target.fd, writtenBack, start - writtenBack,
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            writtenBack = start;
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno == EINVAL || errno == ENOSYS) {
            // sendfile refused these files: plain read and write.
            char buffer[1 << 16];
            while (true) {
                stopRequested();
                const ssize_t r = ::pread(source.fd, buffer, sizeof buffer, offset);
                if (r < 0 && errno == EINTR)
                    continue;
                if (r < 0)
                    abandon(errno, QStringLiteral("Could not read “%1”").arg(from));
                if (r == 0)
                    break;
                ssize_t written = 0;
                while (written < r) {
                    const ssize_t w = ::write(target.fd, buffer + written, static_cast<std::size_t>(r - written));
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w < 0)
                        abandon(errno, QStringLiteral("Could not write “%1”").arg(to));
                    written += w;
                }
                offset += r;
            }
            break;
        }
        abandon(errno, QStringLiteral("Could not copy “%1” to “%2”").arg(from, to));
    }
    // Flushed, the copy is whole on the disk: closing it later (once it is in place, so that
    // its lock is held until then) has nothing left to report.
    if (::fsync(target.fd) != 0)
        abandon(errno, QStringLiteral("Could not write “%1”").arg(to));
    return HeldCopy{temporary, std::move(target)};
}

void placeTemporary(HeldCopy copy, const QString& to)
{
    const QByteArray& temporary = copy.temporary;
    if (!linkIntoPlace(temporary, encode(to))) {
        const int code = errno;
        ::unlink(temporary.constData());
        if (code == EEXIST)
            fail(code, QStringLiteral("A file named “%1” already exists").arg(to));
        fail(code, QStringLiteral("Could not create “%1”").arg(to));
    }
}

}  // namespace

void moveFileWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = encode(from);
    if (linkIntoPlace(source, encode(to)))
        return;
    const int code = errno;
    if (code == EEXIST)
        fail(code, QStringLiteral("A file named “%1” already exists").arg(to));
    if (code != EXDEV)
        fail(code, QStringLiteral("Could not move “%1” to “%2”").arg(from, to));

    placeTemporary(copyToTemporary(from, to, nullptr), to);
    if (::unlink(source.constData()) != 0) {
        const int unlinkCode = errno;
        ::unlink(encode(to).constData());  // keep the one original
        fail(unlinkCode, QStringLiteral("Could not move “%1” to “%2”").arg(from, to));
    }
}

void copyFileWithoutReplacing(const QString& from, const QString& to, const std::atomic<bool>* stop)
{
    placeTemporary(copyToTemporary(from, to, stop), to);
}

}  // namespace qf
