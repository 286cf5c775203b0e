#include "StoreTestSupport.h"

#include "store/LibraryFilesystem.h"

#include "support/WaitLimit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>

namespace qf::test {
namespace {

TEST(LibraryAccessTest, LayoutFollowsTheRoot)
{
    const DirectLibraryAccess access(QStringLiteral("/home/reader/Books/Quirefold/"));
    EXPECT_EQ(access.rootURL(), "/home/reader/Books/Quirefold");
    EXPECT_EQ(access.libraryDirectory(), "/home/reader/Books/Quirefold/library");
    EXPECT_EQ(access.databaseURL(), "/home/reader/Books/Quirefold/library.sqlite");
    EXPECT_EQ(access.coversDirectory(), "/home/reader/Books/Quirefold/cache/covers");
    EXPECT_EQ(access.fileURL(QStringLiteral("Novels/Book One.pdf")),
              "/home/reader/Books/Quirefold/library/Novels/Book One.pdf");
    EXPECT_EQ(LibraryLayout::trashDirectory(access), "/home/reader/Books/Quirefold/Trash");
}

TEST(LibraryAccessTest, FileNamesBuiltFromABook)
{
    // Safe on every file system: only letters, digits, '.', '-' and '_' stay as they are.
    const std::pair<QString, QString> covers[] = {
        {QStringLiteral("file:66306:1234"), QStringLiteral("file%3A66306%3A1234.png")},
        {QStringLiteral("file:Novels/Atlas one.pdf"), QStringLiteral("file%3ANovels%2FAtlas%20one.pdf.png")},
        {QStringLiteral("file:a-b_c.D%"), QStringLiteral("file%3Aa-b_c.D%25.png")},
        {QStringLiteral("file:\u00e9\\"), QStringLiteral("file%3A%C3%A9%5C.png")},
    };
    for (const auto& [fingerprint, name] : covers)
        EXPECT_EQ(LibraryLayout::coverFileName(fingerprint), name) << fingerprint.toStdString();
    EXPECT_EQ(LibraryLayout::trashFileName(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"),
                                           QStringLiteral("Atlas.pdf"), 255),
              "3F2504E0-4F89-11D3-9A0C-0305E82C3301-Atlas.pdf");
}

// A Trash name over the file system's limit keeps the identifier in front and the extension,
// and cuts the book's name after whole characters.
TEST(LibraryAccessTest, TrashNamesFitTheNameLimit)
{
    const QString id = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    const QString prefix = id + u'-';  // 37 bytes
    const QString kanji(82, QChar(0x66F8));  // 246 bytes
    const struct {
        QString fileName;
        qsizetype limit;
        QString expected;
    } cases[] = {
        // Exactly at the limit: as it is.
        {QString(214, u'a') + QStringLiteral(".pdf"), 255, prefix + QString(214, u'a') + QStringLiteral(".pdf")},
        // One byte over: one character less.
        {QString(215, u'a') + QStringLiteral(".pdf"), 255, prefix + QString(214, u'a') + QStringLiteral(".pdf")},
        // A three-byte character that would be split is left out whole (254 bytes).
        {kanji + QStringLiteral(".pdf"), 255, prefix + QString(71, QChar(0x66F8)) + QStringLiteral(".pdf")},
        // No extension: only the name is cut.
        {kanji, 60, prefix + QString(7, QChar(0x66F8))},
        // An extension too long to keep: the whole is cut.
        {QStringLiteral("a.") + kanji, 60, prefix + QStringLiteral("a.") + QString(7, QChar(0x66F8))},
    };
    for (const auto& [fileName, limit, expected] : cases) {
        const QString name = LibraryLayout::trashFileName(id, fileName, limit);
        EXPECT_EQ(name, expected) << fileName.toStdString() << " at " << limit;
        EXPECT_LE(name.toUtf8().size(), limit) << fileName.toStdString();
    }
}

TEST(LibraryAccessTest, RelativePathOnlyForFilesInsideTheLibraryFolder)
{
    const DirectLibraryAccess access(QStringLiteral("/data/Quirefold"));
    struct Case {
        const char* file;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"/data/Quirefold/library/Atlas.pdf", QStringLiteral("Atlas.pdf")},
        {"/data/Quirefold/library/Novels/Book One.pdf", QStringLiteral("Novels/Book One.pdf")},
        {"/data/Quirefold/library//Novels/./x/../Book.pdf", QStringLiteral("Novels/Book.pdf")},
        {"/data/Quirefold/library", std::nullopt},
        {"/data/Quirefold/library/", std::nullopt},
        {"/data/Quirefold/library-old/Atlas.pdf", std::nullopt},
        {"/data/Quirefold/library/../Trash/Atlas.pdf", std::nullopt},
        {"/elsewhere/Atlas.pdf", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relativePathInLibrary(access, QString::fromUtf8(c.file)), c.expected) << c.file;
}

class LibraryFilesystemTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

TEST_F(LibraryFilesystemTest, CreatesEveryFolderOfANewLibrary)
{
    const DirectLibraryAccess access(dir.path() + QStringLiteral("/not/yet/Quirefold"));
    LibraryFilesystem::prepare(access);
    for (const QString& folder : {access.rootURL(), access.libraryDirectory(), LibraryLayout::trashDirectory(access),
                                  access.rootURL() + QStringLiteral("/cache"), access.coversDirectory()})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    EXPECT_FALSE(QFileInfo::exists(access.rootURL() + QStringLiteral("/library.sqlite.before-migration")));
}

TEST_F(LibraryFilesystemTest, AFileWhereAFolderBelongsFailsWithAFileError)
{
    const DirectLibraryAccess access(dir.path() + QStringLiteral("/Quirefold"));
    QDir().mkpath(access.rootURL());
    QFile blocker(access.rootURL() + QStringLiteral("/Trash"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto error = storeErrorOf([&] { LibraryFilesystem::prepare(access); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), StoreError::Domain::file);
    EXPECT_TRUE(error->message().contains(QStringLiteral("/Trash"))) << error->message().toStdString();
    // Folders of the earlier steps stay.
    EXPECT_TRUE(QFileInfo(access.libraryDirectory()).isDir());
}

TEST_F(LibraryFilesystemTest, EmptyDatabaseIsNotCopiedAndTheOlderCopyStays)
{
    const DirectLibraryAccess access(dir.path() + QStringLiteral("/Quirefold"));
    QDir().mkpath(access.rootURL());
    const QString backup = access.rootURL() + QStringLiteral("/library.sqlite.before-migration");
    QFile old(backup);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("older copy");
    old.close();
    QFile empty(access.databaseURL());
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();

    LibraryFilesystem::prepare(access);
    EXPECT_EQ(fileBytes(backup), QByteArray("older copy"));
}

TEST_F(LibraryFilesystemTest, CopyHoldsWhatIsStillInTheWriteAheadLog)
{
    const DirectLibraryAccess access(dir.path() + QStringLiteral("/Quirefold"));
    QDir().mkpath(access.rootURL());
    sqlite::Connection writer(access.databaseURL(), sqlite::Connection::OpenMode::readWriteCreate);
    writer.execute("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                   "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('committed in the log');");
    ASSERT_GT(QFileInfo(access.databaseURL() + QStringLiteral("-wal")).size(), 0);

    LibraryFilesystem::prepare(access);  // the writer stays open: nothing was checkpointed

    const QString backup = access.rootURL() + QStringLiteral("/library.sqlite.before-migration");
    sqlite::Connection copy(backup, sqlite::Connection::OpenMode::readOnly);
    EXPECT_EQ(copy.queryText("SELECT v FROM t"), QStringLiteral("committed in the log"));
    EXPECT_FALSE(QFileInfo::exists(backup + QStringLiteral(".partial")));
}

// Another program writing without pause restarts a copy taken step by step at every step: the
// copy still ends while it writes on, and holds one committed state of the database.
TEST_F(LibraryFilesystemTest, TheCopyEndsUnderSteadyWritesAndHoldsOneStateOfTheDatabase)
{
    const DirectLibraryAccess access(dir.path() + QStringLiteral("/Quirefold"));
    QDir().mkpath(access.rootURL());
    {
        sqlite::Connection db(access.databaseURL(), sqlite::Connection::OpenMode::readWriteCreate);
        // A few steps of the copy; every write below counts in both tables, in one transaction.
        db.execute("PRAGMA journal_mode = WAL; CREATE TABLE filler (bytes BLOB);"
                   "CREATE TABLE written (at INTEGER); CREATE TABLE total (n INTEGER); INSERT INTO total VALUES (0);"
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 24) "
                   "INSERT INTO filler SELECT zeroblob(1048576) FROM n");
    }
    std::atomic<bool> copied{false};
    std::atomic<bool> writerGaveUp{false};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        sqlite::Connection db(access.databaseURL(), sqlite::Connection::OpenMode::readWrite);
        db.execute("PRAGMA synchronous = OFF");  // many writes in the time of one step
        QElapsedTimer writing;
        writing.start();
        while (!copied.load()) {
            if (writing.elapsed() > waitLimitMs) {
                writerGaveUp = true;
                return;
            }
            db.execute("BEGIN IMMEDIATE; INSERT INTO written VALUES (1); UPDATE total SET n = n + 1; COMMIT");
            ++writes;
        }
    });
    QElapsedTimer started;
    started.start();
    while (writes.load() == 0 && started.elapsed() < waitLimitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const QString backup = access.rootURL() + QStringLiteral("/library.sqlite.before-migration");
    LibraryFilesystem::backupDatabase(access.databaseURL(), backup);
    copied = true;
    writer.join();
    EXPECT_FALSE(writerGaveUp.load()) << "the copy ended only once the writes had stopped";

    sqlite::Connection copy(backup, sqlite::Connection::OpenMode::readOnly);
    EXPECT_EQ(copy.queryText("PRAGMA integrity_check"), QStringLiteral("ok"));
    EXPECT_EQ(copy.queryInt64("SELECT COUNT(*) FROM written"), copy.queryInt64("SELECT n FROM total"));
    EXPECT_EQ(copy.queryInt64("SELECT COUNT(*) FROM filler"), 24);
}

// An unchanged database keeps its copy, which is compared byte for byte but for the header fields
// that only count writes: a copy that differs anywhere else, first or last chunk alike, is taken again.
TEST_F(LibraryFilesystemTest, OnlyACopyThatDiffersOutsideTheWriteCountersIsTakenAgain)
{
    const DirectLibraryAccess access(dir.path() + QStringLiteral("/Quirefold"));
    QDir().mkpath(access.rootURL());
    {
        sqlite::Connection db(access.databaseURL(), sqlite::Connection::OpenMode::readWriteCreate);
        // Several chunks of the comparison, the last one partial.
        db.execute("PRAGMA journal_mode = WAL; CREATE TABLE filler (bytes BLOB);"
                   "INSERT INTO filler VALUES (randomblob(300000))");
    }
    const QString backup = access.rootURL() + QStringLiteral("/library.sqlite.before-migration");
    const auto inode = [](const QString& path) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        return info.st_ino;
    };
    LibraryFilesystem::backupDatabase(access.databaseURL(), backup);
    const qint64 size = QFileInfo(backup).size();
    ASSERT_GT(size, 4 * 65536);
    ASSERT_NE(size % 65536, 0);

    const struct {
        qint64 offset;
        bool takenAgain;
    } cases[] = {{24, false}, {27, false}, {40, false}, {43, false}, {92, false}, {99, false},
                 {0, true},   {23, true},  {28, true},  {44, true},  {100, true}, {65535, true},
                 {65536, true}, {size / 2, true}, {size - 1, true}};
    for (const auto& [offset, takenAgain] : cases) {
        QFile copy(backup);
        ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
        ASSERT_TRUE(copy.seek(offset));
        char byte = 0;
        ASSERT_TRUE(copy.getChar(&byte));
        ASSERT_TRUE(copy.seek(offset));
        ASSERT_TRUE(copy.putChar(char(byte ^ 0x5A)));
        copy.close();
        const auto before = inode(backup);
        LibraryFilesystem::backupDatabase(access.databaseURL(), backup);
        // A byte left changed in the counters changes nothing for the cases after it.
        EXPECT_EQ(inode(backup) != before, takenAgain) << "a different byte at " << offset;
    }
    // Shorter by its last page.
    ASSERT_TRUE(QFile::resize(backup, size - 4096));
    const auto before = inode(backup);
    LibraryFilesystem::backupDatabase(access.databaseURL(), backup);
    EXPECT_NE(inode(backup), before);
    EXPECT_EQ(QFileInfo(backup).size(), size);
}

}  // namespace
}  // namespace qf::test
