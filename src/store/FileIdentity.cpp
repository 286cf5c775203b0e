#include "store/FileIdentity.h"

#include <QFile>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

namespace qf {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

std::optional<QString> handleIdentity(int dirfd, const char* name)
{
    // MAX_HANDLE_SZ is 128 bytes; ext4 and tmpfs need 8 to 12.
    constexpr unsigned kMaxHandle = 128;
    alignas(struct file_handle) unsigned char storage[sizeof(struct file_handle) + kMaxHandle];
    auto* handle = reinterpret_cast<struct file_handle*>(storage);
    handle->handle_bytes = kMaxHandle;
    int mountId = 0;  // not stable across mounts; not part of the identity
    if (::name_to_handle_at(dirfd, name, handle, &mountId, 0) != 0)
        return std::nullopt;
    // "fh:" type ":" handle bytes, all in lower-case hex; built in one buffer, as the scan
    // makes one per file.
    char text[3 + 8 + 1 + 2 * kMaxHandle];
    std::size_t length = 0;
    text[length++] = 'f';
    text[length++] = 'h';
    text[length++] = ':';
    const auto type = static_cast<unsigned>(handle->handle_type);
    bool started = false;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const unsigned digit = (type >> shift) & 0xF;
        if (digit || started || shift == 0) {
            text[length++] = kDigits[digit];
            started = true;
        }
    }
    text[length++] = ':';
    const unsigned char* bytes = storage + offsetof(struct file_handle, f_handle);
    for (unsigned i = 0; i < handle->handle_bytes && i < kMaxHandle; ++i) {
        text[length++] = kDigits[bytes[i] >> 4];
        text[length++] = kDigits[bytes[i] & 0x0F];
    }
    return QString::fromLatin1(text, static_cast<qsizetype>(length));
}

std::optional<QString> birthTimeIdentity(int dirfd, const char* name)
{
    struct statx info {};
    if (::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_INO | STATX_BTIME, &info) != 0)
        return std::nullopt;
    if (!(info.stx_mask & STATX_INO) || !(info.stx_mask & STATX_BTIME))
        return std::nullopt;  // a bare inode number would be reused by the next new file
    return QStringLiteral("ino:%1:%2.%3")
        .arg(static_cast<qulonglong>(info.stx_ino), 0, 16)
        .arg(static_cast<qlonglong>(info.stx_btime.tv_sec))
        .arg(static_cast<qulonglong>(info.stx_btime.tv_nsec), 9, 10, QLatin1Char('0'));
}

}  // namespace

std::optional<QString> fileIdentity(int dirfd, const char* name)
{
    if (auto text = handleIdentity(dirfd, name))
        return text;
    return birthTimeIdentity(dirfd, name);
}

std::optional<QString> fileIdentity(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    return fileIdentity(AT_FDCWD, encoded.constData());
}

}  // namespace qf
