#pragma once

#include <QString>

#include <cstdint>

namespace qf {

// Content fingerprint for duplicate detection: BLAKE3 over the file's first and
// last 64 KiB and its size, as 64 lower-case hex digits. Reads at most 128 KiB,
// whatever the file's size.
struct FastFingerprint {
    static constexpr std::int64_t kChunkSize = 65536;

    // `size` is trusted: it decides whether a tail is read and is hashed as given.
    // Throws std::system_error when the file cannot be opened, read or seeked, or is not
    // a regular file.
    static QString compute(const QString& path, std::int64_t size);
};

// Lower-case hex of BLAKE3 (32-byte digest) over `data`.
QString blake3Hex(const void* data, std::size_t length);

}  // namespace qf
