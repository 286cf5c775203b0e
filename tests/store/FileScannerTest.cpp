/*
 * Tests the library scan, which lists PDFs in a fixed order, counts other files and steps over
 * hidden entries, along with the parts around it: file identity, the folder walk, the UTF-8 check
 * and the recognition of temporary names. The scan tests build a tree in a temporary folder, scan
 * its root and compare paths relative to that root. POSIX calls make what Qt's file classes do not
 * offer, such as undecodable names, pipes and hard links.
 */
#include "store/FileIdentity.h"
#include "store/FileScanner.h"

#include "StoreFileTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {
namespace {

using testing::str;
using testing::writeFile;

class FileScannerTest : public ::testing::Test {
protected:
    // Cuts the root and its slash off each path but keeps the scan's order, so comparing the lists
    // checks the sorting as well.
    QStringList relativePaths(const LibraryFileScanner::Result& result) const
    {
        QStringList out;
        for (const auto& file : result.pdfs)
            out << file.url.mid(root().size() + 1);
        return out;
    }
    QString root() const { return dir.path(); }

    testing::TempDir dir;
    LibraryFileScanner scanner;
};

TEST_F(FileScannerTest, EmptyAndMissingFoldersGiveEmptyResults)
{
    // A missing folder, or a file in a folder's place, raises no error and gives the same Result
    // as an empty folder.
    EXPECT_EQ(scanner.scan(root()), LibraryFileScanner::Result{});
    EXPECT_EQ(scanner.scan(root() + QStringLiteral("/missing")), LibraryFileScanner::Result{});
    // A file is no folder to list.
    const QString file = writeFile(root(), QStringLiteral("a.pdf"));
    EXPECT_EQ(scanner.scan(file), LibraryFileScanner::Result{});
}

TEST_F(FileScannerTest, ListsPdfsCountsOthersAndSkipsHiddenEntries)
{
    writeFile(root(), QStringLiteral("Zeta.pdf"), "zeta");
    writeFile(root(), QStringLiteral("alpha.pdf"));
    writeFile(root(), QStringLiteral("Beta.PDF"));
    writeFile(root(), QStringLiteral("Novel.epub"));
    writeFile(root(), QStringLiteral("Comics/Comic.cbz"));
    writeFile(root(), QStringLiteral("notes.txt"));
    writeFile(root(), QStringLiteral("Papers/.notes.pdf"));
    writeFile(root(), QStringLiteral(".cache/inner.pdf"));
    writeFile(root(), QStringLiteral(".cache/inner.txt"));
    writeFile(root(), QStringLiteral("Notes.bundle/Inside.pdf"));
    writeFile(root(), QStringLiteral("Scans.pdf/page.pdf"));

    const auto result = scanner.scan(root());
    // Upper case sorts before lower case because code points are compared: "Z" is U+005A and "a"
    // is U+0061. The folder "Scans.pdf" is entered like any other and is not listed itself.
    EXPECT_EQ(relativePaths(result),
              (QStringList{"Beta.PDF", "Notes.bundle/Inside.pdf", "Scans.pdf/page.pdf", "Zeta.pdf", "alpha.pdf"}));
    // The two are Novel.epub and Comics/Comic.cbz. The one ignored file is notes.txt; hidden
    // files, and those below a hidden folder, are counted nowhere.
    EXPECT_EQ(result.comingSoonCount, 2);
    EXPECT_EQ(result.ignoredCount, 1);
    // Index 3 is Zeta.pdf, whose contents are the four bytes "zeta".
    EXPECT_EQ(result.pdfs[3].size, 4);
    for (const auto& file : result.pdfs) {
        ASSERT_TRUE(file.stableIdentifier.has_value()) << str(file.url);
        EXPECT_FALSE(file.stableIdentifier->isEmpty());
        EXPECT_TRUE(file.url.startsWith(root() + QLatin1Char('/')));
    }
}

TEST_F(FileScannerTest, OrdersByScalarValuesAfterComposition)
{
    // U+1F600 is a surrogate pair in UTF-16 and would sort before U+FB01 by code
    // units; by scalar values U+FB01 comes first.
    writeFile(root(), QStringLiteral("\U0001F600.pdf"));
    writeFile(root(), QStringLiteral("\uFB01.pdf"));
    // "e" + combining acute composes to U+00E9, which sorts before U+00EA.
    writeFile(root(), QStringLiteral("e\u0301.pdf"));
    writeFile(root(), QStringLiteral("\u00EA.pdf"));
    writeFile(root(), QStringLiteral("f.pdf"));
    const auto result = scanner.scan(root());
    // The keys start with U+0066, U+00E9, U+00EA, U+FB01 and U+1F600. Without composition the
    // second name would start with a plain "e", U+0065, and come before "f.pdf".
    EXPECT_EQ(relativePaths(result), (QStringList{QStringLiteral("f.pdf"), QStringLiteral("e\u0301.pdf"),
                                                  QStringLiteral("\u00EA.pdf"), QStringLiteral("\uFB01.pdf"),
                                                  QStringLiteral("\U0001F600.pdf")}));
    // The listed name keeps the file system's own characters.
    EXPECT_TRUE(result.pdfs[1].url.endsWith(QStringLiteral("e\u0301.pdf")));
}

TEST_F(FileScannerTest, IdentitySurvivesRenameAndMoveAndIsSharedByHardLinks)
{
    const QString a = writeFile(root(), QStringLiteral("a.pdf"));
    const auto before = fileIdentity(a);
    ASSERT_TRUE(before.has_value());
    QDir().mkpath(root() + QStringLiteral("/sub"));
    const QString moved = root() + QStringLiteral("/sub/renamed.pdf");
    // A rename within one file system keeps the inode, so an identity that depended on the path
    // would change here.
    ASSERT_EQ(::rename(QFile::encodeName(a).constData(), QFile::encodeName(moved).constData()), 0);
    EXPECT_EQ(fileIdentity(moved), before);

    const QString link = root() + QStringLiteral("/b.pdf");
    // A hard link is a second name for the same inode, so an equal identity does not mean an equal
    // path.
    ASSERT_EQ(::link(QFile::encodeName(moved).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_EQ(fileIdentity(link), before);

    // The first file still exists, so the new one cannot have been given its inode number.
    const QString other = writeFile(root(), QStringLiteral("c.pdf"));
    EXPECT_NE(fileIdentity(other), before);
    EXPECT_FALSE(fileIdentity(root() + QStringLiteral("/missing.pdf")).has_value());
}

TEST_F(FileScannerTest, IdentityChangesWhenAnInodeNumberIsReused)
{
    // ext4 and tmpfs hand a freed inode number to the next new file at once; the
    // identity must still tell the two files apart.
    const QString path = root() + QStringLiteral("/book.pdf");
    bool sawReuse = false;
    // Reuse cannot be forced, so the file is deleted and made again up to 20 times until the
    // number comes back. The identities must differ in every round, but only a round with reuse
    // proves the point, so without one the test is skipped.
    for (int attempt = 0; attempt < 20 && !sawReuse; ++attempt) {
        writeFile(root(), QStringLiteral("book.pdf"), "first");
        struct stat first {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &first), 0);
        const auto oldIdentity = fileIdentity(path);
        ASSERT_TRUE(oldIdentity.has_value());
        ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);

        writeFile(root(), QStringLiteral("book.pdf"), "second");
        struct stat second {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &second), 0);
        EXPECT_NE(fileIdentity(path), oldIdentity);
        sawReuse = first.st_ino == second.st_ino;
        ::unlink(QFile::encodeName(path).constData());
    }
    if (!sawReuse)
        GTEST_SKIP() << "this file system did not reuse the inode number";
}

TEST_F(FileScannerTest, ScansAFolderOfTroubleToTheEnd)
{
    writeFile(root(), QStringLiteral("good.pdf"), "%PDF-1.4");
    writeFile(root(), QStringLiteral("zero.pdf"), QByteArray());
    writeFile(root(), QStringLiteral("truncated.pdf"), "%PDF-1.7\n1 0 obj <<");

    // Names that are not UTF-8: a file and a folder (whose contents cannot be named).
    const QByteArray base = QFile::encodeName(root());
    // A failed open gives -1, and close(-1) fails as well, so one check covers both calls. The
    // path is built from raw bytes because a QString cannot carry the byte 0xff through to the
    // file system.
    ASSERT_GE(::close(::open((base + "/bad-\xff.pdf").constData(), O_CREAT | O_WRONLY, 0644)), 0);
    ASSERT_EQ(::mkdir((base + "/dir-\xfe").constData(), 0755), 0);
    ASSERT_GE(::close(::open((base + "/dir-\xfe/inner.pdf").constData(), O_CREAT | O_WRONLY, 0644)), 0);

    // Symbolic links: a loop, a link to a folder, a link to a PDF and a dangling one.
    QDir().mkpath(root() + QStringLiteral("/loop"));
    // Link targets are relative to the link's own folder, so "loop/up" leads back to the root, and
    // following it would meet the same files again. None of the links is expected in the result,
    // not even link.pdf, which points to a real PDF.
    ASSERT_EQ(::symlink("..", (base + "/loop/up").constData()), 0);
    ASSERT_EQ(::symlink("loop", (base + "/loop-link").constData()), 0);
    ASSERT_EQ(::symlink("good.pdf", (base + "/link.pdf").constData()), 0);
    ASSERT_EQ(::symlink("nowhere.pdf", (base + "/dangling.pdf").constData()), 0);
    // A pipe is no regular file, so it is neither listed nor counted, whatever its extension.
    ASSERT_EQ(::mkfifo((base + "/pipe.pdf").constData(), 0644), 0);

    // Deep nesting.
    QString deep = QStringLiteral("deep");
    // This makes 301 nested folders in a path of 604 characters below the root, well within
    // Linux's limit of 4096 bytes.
    for (int i = 0; i < 300; ++i)
        deep += QStringLiteral("/d");
    writeFile(root(), deep + QStringLiteral("/bottom.pdf"));

    // A folder that cannot be read (no effect when running as root).
    writeFile(root(), QStringLiteral("locked/hidden-from-us.pdf"));
    const QByteArray locked = base + "/locked";
    // Mode 0 takes away reading and entering for everyone but root, so what the scan should find
    // depends on the effective user.
    ASSERT_EQ(::chmod(locked.constData(), 0), 0);
    const bool permissionsBite = ::geteuid() != 0;

    // The mode is put back right after the scan, before any check, so that the folder can be
    // entered and removed again.
    const auto result = scanner.scan(root());
    ::chmod(locked.constData(), 0755);

    // The names are added in sorted order because the comparison below is by position. The locked
    // folder costs only its own contents; the scan goes on to the entries after it.
    QStringList expected{deep + QStringLiteral("/bottom.pdf"), QStringLiteral("good.pdf")};
    if (!permissionsBite)
        expected << QStringLiteral("locked/hidden-from-us.pdf");
    expected << QStringLiteral("truncated.pdf") << QStringLiteral("zero.pdf");
    EXPECT_EQ(relativePaths(result), expected);
    // The inner.pdf below the undecodable folder adds nothing; the folder counts once.
    EXPECT_EQ(result.ignoredCount, 2);  // the file and the folder with undecodable names
    // Named, so that the scan can say which and why.
    EXPECT_EQ(result.undecodable, (std::vector<LibraryFileScanner::Undecodable>{
                                      {base + "/bad-\xff.pdf", false}, {base + "/dir-\xfe", true}}));
    EXPECT_EQ(result.comingSoonCount, 0);
    // The last entry is zero.pdf. An empty or cut-off PDF is still listed, since the contents do
    // not decide it.
    EXPECT_EQ(result.pdfs.back().size, 0);
}

TEST(WalkFolderTest, ReportsRegularFilesAndUndecodableNamesOnly)
{
    testing::TempDir dir;
    writeFile(dir.path(), QStringLiteral("a/b/c.txt"));
    writeFile(dir.path(), QStringLiteral("a/.h/c.txt"));
    std::set<QString> seen;
    // The folders "a" and "a/b" are not reported, and nothing below the hidden "a/.h" is.
    walkFolder(dir.path(), [&](const FolderEntry& entry) {
        EXPECT_TRUE(entry.validName);
        EXPECT_FALSE(entry.isFolder);
        seen.insert(entry.path.mid(dir.path().size() + 1));
    });
    EXPECT_EQ(seen, (std::set<QString>{QStringLiteral("a/b/c.txt")}));
}

TEST(Utf8Test, RejectsMalformedSequences)
{
    EXPECT_TRUE(isValidUtf8("plain"));
    // A two-byte sequence for U+00E9 and a four-byte one for U+1F600.
    EXPECT_TRUE(isValidUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80"));
    EXPECT_FALSE(isValidUtf8("\xff"));
    EXPECT_FALSE(isValidUtf8("\xc3"));          // cut short
    EXPECT_FALSE(isValidUtf8("\xc0\xaf"));      // overlong "/"
    // These bytes would decode to U+D800.
    EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));  // a surrogate
    // This would decode to U+110000, one past the last code point.
    EXPECT_FALSE(isValidUtf8("\xf4\x90\x80\x80"));  // above U+10FFFF
}

TEST(FileScannerNames, OwnTemporaryNames)
{
    // The form is a dot, a name that is not empty, a dot, exactly 16 lower-case hex digits and
    // ".partial". The name may hold dots of its own.
    for (const char* name : {".a.pdf.0123456789abcdef.partial", ".x.00000000000000ff.partial",
                             ".library.sqlite.ffffffffffffffff.partial"})
        EXPECT_TRUE(isOwnTemporaryName(name)) << name;
    // Each name breaks the form in one place or more: no leading dot, an empty name, no digits,
    // upper-case digits, 15 digits, a dash before the digits, a suffix cut short, the suffix
    // alone, and nothing at all.
    for (const char* name : {"a.pdf.0123456789abcdef.partial", "..0123456789abcdef.partial", ".notes.partial",
                             ".a.pdf.0123456789ABCDEF.partial", ".a.pdf.0123456789abcde.partial",
                             ".a.pdf-0123456789abcdef.partial", ".a.pdf.0123456789abcdef.partia", ".partial", ""})
        EXPECT_FALSE(isOwnTemporaryName(name)) << name;
}

}  // namespace
}  // namespace qf
