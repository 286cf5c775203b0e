/*
 * Pins down what goes into a file's fingerprint: BLAKE3 over the first 65536 bytes, the last 65536
 * bytes of a larger file, and the size passed in by the caller. The helpers build test contents
 * and put together the same hash input by hand. The expected digest then comes from the b3sum tool
 * or from blake3Hex over that input. Other tests change single bytes or the size to show which of
 * them count.
 */
#include "store/ContentFingerprint.h"

#include "StoreFileTestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <system_error>

namespace qf {
namespace {

using testing::writeFile;

// Gives the same bytes for the same length and seed. The i / 251 term keeps the pattern from
// repeating every 256 bytes: with seed 0, byte 0 is 0 but byte 256 is 1, so a block read from a
// wrong offset shows up in the digest.
QByteArray pattern(qsizetype length, int seed = 0)
{
    // The bytes may start out uninitialized because the loop below fills every one of them.
    QByteArray bytes(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
    return bytes;
}

// Writes the most significant byte first: 65537 becomes 00 00 00 00 00 01 00 01.
QByteArray bigEndian(qint64 size)
{
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>((static_cast<quint64>(size) >> (56 - 8 * i)) & 0xFF);
    return bytes;
}

// What the fingerprint hashes: head, tail when size >= 65537, the size big-endian.
QByteArray hashedBytes(const QByteArray& file, qint64 size)
{
    QByteArray out = file.left(65536);
    // At 65537 the tail starts at byte 1, so it overlaps the head and 65535 bytes are hashed
    // twice. Only from 131072 on do head and tail no longer overlap.
    if (size >= 65537)
        out += file.mid(size - 65536, 65536);
    return out + bigEndian(size);
}

class ContentFingerprintTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

TEST_F(ContentFingerprintTest, MatchesB3sumOverHeadTailAndSize)
{
    const QString b3sum = QStandardPaths::findExecutable(QStringLiteral("b3sum"));
    if (b3sum.isEmpty())
        GTEST_SKIP() << "b3sum is not installed";
    // Sizes around the head/tail boundaries and one large file with a distinct middle.
    for (qint64 size : {0LL, 1LL, 65535LL, 65536LL, 65537LL, 100000LL, 131071LL, 131072LL, 131073LL, 1000003LL}) {
        const QByteArray contents = pattern(size, static_cast<int>(size % 13));
        const QString path = writeFile(dir.path(), QStringLiteral("f%1.pdf").arg(size), contents);
        const QString expectedInput =
            writeFile(dir.path(), QStringLiteral("expected%1.bin").arg(size), hashedBytes(contents, size));

        QProcess process;
        // With --no-names the tool prints only the digest, so trimming the newline must leave 64
        // hex digits. Anything else, such as no output after an error, stops the test before the
        // comparison.
        process.start(b3sum, {QStringLiteral("--no-names"), expectedInput});
        ASSERT_TRUE(process.waitForFinished(10000));
        const QString expected = QString::fromLatin1(process.readAllStandardOutput()).trimmed();
        ASSERT_EQ(expected.size(), 64);

        EXPECT_EQ(FastFingerprint::compute(path, size), expected) << "size " << size;
    }
}

TEST_F(ContentFingerprintTest, KnownDigestOfEmptyFile)
{
    // BLAKE3 of eight zero bytes: the empty file hashes only its size.
    const QString path = writeFile(dir.path(), QStringLiteral("empty.pdf"), QByteArray());
    const QByteArray zeros(8, '\0');
    EXPECT_EQ(FastFingerprint::compute(path, 0), blake3Hex(zeros.constData(), 8));
    // The reference vector for empty input.
    EXPECT_EQ(blake3Hex("", 0), QStringLiteral("af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"));
}

TEST_F(ContentFingerprintTest, FormIsSixtyFourLowerCaseHexDigits)
{
    const QString path = writeFile(dir.path(), QStringLiteral("a.pdf"), pattern(5000));
    const QString fingerprint = FastFingerprint::compute(path, 5000);
    ASSERT_EQ(fingerprint.size(), 64);
    for (QChar c : fingerprint)
        EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) << int(c.unicode());
}

TEST_F(ContentFingerprintTest, OnlyHeadTailAndSizeCount)
{
    QByteArray first = pattern(300000, 1);
    QByteArray second = first;
    // In 300000 bytes the head ends at 65535 and the tail starts at 234464, so byte 150000 lies in
    // neither.
    second[150000] = static_cast<char>(second[150000] ^ 0x55);  // middle only
    const QString a = writeFile(dir.path(), QStringLiteral("a.pdf"), first);
    const QString b = writeFile(dir.path(), QStringLiteral("b.pdf"), second);
    EXPECT_EQ(FastFingerprint::compute(a, 300000), FastFingerprint::compute(b, 300000));

    QByteArray third = first;
    third[299999] = static_cast<char>(third[299999] ^ 0x55);  // tail
    const QString c = writeFile(dir.path(), QStringLiteral("c.pdf"), third);
    EXPECT_NE(FastFingerprint::compute(a, 300000), FastFingerprint::compute(c, 300000));

    // Same bytes, different size passed in.
    EXPECT_NE(FastFingerprint::compute(a, 300000), FastFingerprint::compute(a, 299999));
}

TEST_F(ContentFingerprintTest, TrustsTheGivenSize)
{
    // A file shorter than claimed: the tail read returns nothing; no error.
    const QByteArray contents = pattern(1000);
    const QString path = writeFile(dir.path(), QStringLiteral("short.pdf"), contents);
    // The tail would start at 200000 - 65536 = 134464, far past the 1000 bytes there are. What is
    // hashed is the whole file as the head, then the claimed size and not the real one.
    const QByteArray expected = contents + bigEndian(200000);
    EXPECT_EQ(FastFingerprint::compute(path, 200000), blake3Hex(expected.constData(), static_cast<std::size_t>(expected.size())));
}

TEST_F(ContentFingerprintTest, MissingFileThrows)
{
    EXPECT_THROW(FastFingerprint::compute(dir.path() + QStringLiteral("/missing.pdf"), 10), std::system_error);
    // A folder opens but cannot be read.
    EXPECT_THROW(FastFingerprint::compute(dir.path(), 10), std::system_error);
}

}  // namespace
}  // namespace qf
