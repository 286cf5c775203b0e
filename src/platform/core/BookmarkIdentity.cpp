/*
 * Builds a text identity for whatever lies at a path. The kernel's file handle is tried first, and
 * inode with birth time only when that fails; the "fh:" and "ino:" prefixes keep the two forms
 * from comparing equal.
 */
#include "platform/core/BookmarkIdentity.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace qf {

namespace {

void appendHex(QString& out, const unsigned char* bytes, std::size_t count)
{
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < count; ++i) {
        out += QLatin1Char(digits[bytes[i] >> 4]);
        out += QLatin1Char(digits[bytes[i] & 0x0F]);
    }
}

std::optional<QString> handleIdentity(const char* path)
{
    constexpr unsigned kMaxHandle = 128;  // MAX_HANDLE_SZ
    // The handle's bytes follow the struct in memory, so the buffer reserves room behind it,
    // aligned for the struct.
    alignas(struct file_handle) unsigned char storage[sizeof(struct file_handle) + kMaxHandle];
    auto* handle = reinterpret_cast<struct file_handle*>(storage);
    handle->handle_bytes = kMaxHandle;
    int mountId = 0;  // changes between mounts; not part of the identity
    // The kernel takes handle_bytes as the room available and overwrites it with the length used,
    // which appendHex then relies on. Flags of 0 leave a symbolic link unfollowed.
    if (::name_to_handle_at(AT_FDCWD, path, handle, &mountId, 0) != 0)
        return std::nullopt;
    QString text = QStringLiteral("fh:%1:").arg(handle->handle_type, 0, 16);
    appendHex(text, handle->f_handle, handle->handle_bytes);
    return text;
}

std::optional<QString> birthTimeIdentity(const char* path)
{
    struct statx info {};
    if (::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_INO | STATX_BTIME, &info) != 0)
        return std::nullopt;
    if (!(info.stx_mask & STATX_INO) || !(info.stx_mask & STATX_BTIME))
        return std::nullopt;  // a bare inode number is reused by the next new file
    // Inode 255 born at 10 s and 5 ns gives "ino:ff:10.000000005"; without the zero padding, 5 ns
    // would read as a half second.
    return QStringLiteral("ino:%1:%2.%3")
        .arg(static_cast<qulonglong>(info.stx_ino), 0, 16)
        .arg(static_cast<qlonglong>(info.stx_btime.tv_sec))
        .arg(static_cast<qulonglong>(info.stx_btime.tv_nsec), 9, 10, QLatin1Char('0'));
}

}  // namespace

std::optional<QString> bookmarkIdentity(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray encoded = QFile::encodeName(path);
    if (auto text = handleIdentity(encoded.constData()))
        return text;
    return birthTimeIdentity(encoded.constData());
}

}  // namespace qf
