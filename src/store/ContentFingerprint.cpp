/*
 * Computes BLAKE3 digests as hex text, either over a buffer or over samples of a file. For a file,
 * compute reads a chunk from the start and, for larger sizes, one from the end, then hashes them
 * together with the given size; bytes between the two chunks never enter the digest. Failures to
 * open or read surface as std::system_error carrying the path, and calls share no state.
 */
#include "store/ContentFingerprint.h"

#include "model/PlainFile.h"

#include <blake3.h>

#include <QFile>

#include <array>
#include <cerrno>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {

namespace {

std::system_error fileError(int code, const char* what, const QString& path)
{
    return std::system_error(code, std::generic_category(),
                             (QStringLiteral("%1 “%2”").arg(QString::fromUtf8(what), path)).toStdString());
}

// Reads up to `length` bytes at `offset`; stops early only at end of file.
ssize_t readAt(int fd, unsigned char* buffer, std::size_t length, off_t offset)
{
    // pread may return fewer bytes than asked, so the loop goes on from where it stopped; a result
    // below `length` therefore means the end of the file.
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, buffer + done, length - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

QString toHex(const std::uint8_t* bytes, std::size_t count)
{
    // The high half of each byte comes first: 0xA3 becomes "a3".
    static constexpr char digits[] = "0123456789abcdef";
    QString text(static_cast<qsizetype>(count * 2), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::size_t i = 0; i < count; ++i) {
        *out++ = QLatin1Char(digits[bytes[i] >> 4]);
        *out++ = QLatin1Char(digits[bytes[i] & 0x0F]);
    }
    return text;
}

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }  // errors of closing are of no interest here
};

}  // namespace

QString blake3Hex(const void* data, std::size_t length)
{
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, data, length);
    std::array<std::uint8_t, BLAKE3_OUT_LEN> digest{};
    blake3_hasher_finalize(&hasher, digest.data(), digest.size());
    return toHex(digest.data(), digest.size());
}

QString FastFingerprint::compute(const QString& path, std::int64_t size)
{
    const QByteArray encoded = QFile::encodeName(path);
    // A FIFO put where a book should be cannot hold the thread.
    struct stat info {};
    const int fd = openPlainFile(encoded.constData(), O_RDONLY, info);
    if (fd < 0)
        throw isOtherThanPlainFile(info) ? fileError(EINVAL, "Not a regular file:", path)
                                         : fileError(errno, "Could not open", path);
    // Made only once fd is known to be valid, it closes the file on every way out, including the
    // throws below.
    FdCloser closer{fd};

    std::vector<unsigned char> head(kChunkSize);
    const ssize_t headLength = readAt(fd, head.data(), head.size(), 0);
    if (headLength < 0)
        throw fileError(errno, "Could not read", path);

    std::vector<unsigned char> tail;
    ssize_t tailLength = 0;
    // A size of 65536 is covered by the head alone. At 65537 the tail starts at offset 1 and
    // overlaps the head; from 131072 on the two no longer overlap.
    if (size >= kChunkSize + 1) {
        tail.resize(kChunkSize);
        tailLength = readAt(fd, tail.data(), tail.size(), static_cast<off_t>(size - kChunkSize));
        if (tailLength < 0)
            throw fileError(errno, "Could not read", path);
    }

    // The size is laid out most significant byte first, whatever the machine's byte order: 65537
    // gives 0 0 0 0 0 1 0 1.
    std::array<std::uint8_t, 8> sizeBytes{};
    const auto usize = static_cast<std::uint64_t>(size);
    for (int i = 0; i < 8; ++i)
        sizeBytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(usize >> (56 - 8 * i));

    // Head, tail, size: changing this order or the chunk size would change the fingerprints, so
    // they would no longer match any computed before.
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, head.data(), static_cast<std::size_t>(headLength));
    if (tailLength > 0)
        blake3_hasher_update(&hasher, tail.data(), static_cast<std::size_t>(tailLength));
    blake3_hasher_update(&hasher, sizeBytes.data(), sizeBytes.size());
    std::array<std::uint8_t, BLAKE3_OUT_LEN> digest{};
    blake3_hasher_finalize(&hasher, digest.data(), digest.size());
    return toHex(digest.data(), digest.size());
}

}  // namespace qf
