#pragma once

#include <QFile>
#include <QString>

#include <cstdint>

namespace qf::test {

// What an interrupted download of a larger file leaves after a book: `noiseMiB` of bytes that
// are no PDF, then a hole that reads as zeros, to 2 GiB (cheap to make and to keep). The file no
// longer ends with its table of objects, and the engine rebuilds the table by reading all of it,
// for seconds.
inline bool appendInterruptedDownload(const QString& path, int noiseMiB)
{
    QByteArray noise(1 << 20, Qt::Uninitialized);
    std::uint32_t state = 2463534242u;
    for (char& byte : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state >> 24);
    }
    QFile file(path);
    if (!file.open(QIODevice::Append))
        return false;
    for (int i = 0; i < noiseMiB; ++i)
        if (file.write(noise) != noise.size())
            return false;
    file.close();
    return QFile::resize(path, qint64(2) << 30);
}

}  // namespace qf::test
