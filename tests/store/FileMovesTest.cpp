/*
 * Exercises moving and copying a file under the rule that an existing destination is never
 * replaced. The tests look at both ends after a call: a move removes the source, while a copy or a
 * failed move leaves it as it was. Failures arrive as std::system_error, in two tests with a
 * definite code. Listing the folder afterwards shows that no temporary file stays behind, whether
 * the call succeeded or failed.
 */
#include "store/FileMoves.h"

#include "StoreFileTestSupport.h"
#include "support/WaitLimit.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {
namespace {

using testing::exists;
using testing::readFile;
using testing::writeFile;

// Lists the direct entries of a folder by name. Hidden and System are needed so that a leftover
// dot file or a pipe shows up too. The iterator promises no order, hence the sort. The folder must
// come without a closing slash, since one character beyond its length is cut off.
QStringList entries(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext())
        out << it.next().mid(folder.size() + 1);
    out.sort();
    return out;
}

class FileMovesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

TEST_F(FileMovesTest, MovesIntoAFreeName)
{
    const QString from = writeFile(dir.path(), QStringLiteral("a.pdf"), "mine");
    const QString to = dir.path() + QStringLiteral("/Trash/A-a.pdf");
    // The destination's folder has to exist before the move, which does not create it.
    QDir().mkpath(dir.path() + QStringLiteral("/Trash"));
    moveFileWithoutReplacing(from, to);
    EXPECT_FALSE(exists(from));
    EXPECT_EQ(readFile(to), QByteArray("mine"));
}

TEST_F(FileMovesTest, NeverReplacesAnExistingFile)
{
    const QString from = writeFile(dir.path(), QStringLiteral("a.pdf"), "mine");
    const QString to = writeFile(dir.path(), QStringLiteral("b.pdf"), "theirs");
    try {
        moveFileWithoutReplacing(from, to);
        FAIL() << "the move replaced a file";
    } catch (const std::system_error& error) {
        // Comparing with std::errc matches the portable meaning, so the system's own EEXIST counts
        // as file_exists.
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }
    EXPECT_EQ(readFile(from), QByteArray("mine"));
    EXPECT_EQ(readFile(to), QByteArray("theirs"));

    EXPECT_THROW(copyFileWithoutReplacing(from, to), std::system_error);
    EXPECT_EQ(readFile(to), QByteArray("theirs"));
    EXPECT_EQ(entries(dir.path()), (QStringList{"a.pdf", "b.pdf"}));  // no temporary left behind
}

TEST_F(FileMovesTest, MissingSourceOrFolderFails)
{
    EXPECT_THROW(moveFileWithoutReplacing(dir.path() + QStringLiteral("/none.pdf"), dir.path() + QStringLiteral("/x.pdf")),
                 std::system_error);
    const QString from = writeFile(dir.path(), QStringLiteral("a.pdf"));
    EXPECT_THROW(moveFileWithoutReplacing(from, dir.path() + QStringLiteral("/missing/x.pdf")), std::system_error);
    // A move that fails on its destination must not have touched the source.
    EXPECT_TRUE(exists(from));
    EXPECT_THROW(copyFileWithoutReplacing(dir.path(), dir.path() + QStringLiteral("/copy")), std::system_error);
}

// A named pipe put in a source file's place is no file to copy: the copy fails at once, as for a
// folder, rather than waiting on the pipe for a writer.
TEST_F(FileMovesTest, APipeInTheSourcesPlaceFailsTheCopyAtOnce)
{
    const QString pipe = dir.path() + QStringLiteral("/pipe.pdf");
    const QString copy = dir.path() + QStringLiteral("/copy.pdf");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The copy runs on its own thread so that a wait on the pipe can be timed. The future's
    // destructor waits for that thread, so a stuck copy would hang the test unless it is let go
    // first.
    auto copying = std::async(std::launch::async, [&] { copyFileWithoutReplacing(pipe, copy); });
    const bool ended = copying.wait_for(std::chrono::milliseconds(test::waitLimitMs)) == std::future_status::ready;
    if (!ended) {
        // A copy that does wait on the pipe is let go, so that the failure ends the test.
        const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // A non-blocking open for writing succeeds only while someone has the pipe open for
        // reading or is waiting to. It lets that reader's open finish, and closing gives it end of
        // file. With no reader it returns -1 and there is nothing to close.
        if (writer >= 0)
            ::close(writer);
    }
    EXPECT_TRUE(ended);
    try {
        // get() rethrows here what the copy threw on its own thread.
        copying.get();
        ADD_FAILURE() << "a pipe was copied";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::invalid_argument);
    }
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("pipe.pdf")});
}

TEST_F(FileMovesTest, CopiesThroughAHiddenTemporary)
{
    // The 17 extra bytes keep the size off any round block size, so a short last block is copied
    // too. The single 'z' makes the contents uneven, so that a misplaced block can show.
    QByteArray big(3 * 1024 * 1024 + 17, 'q');
    big[12345] = 'z';
    const QString from = writeFile(dir.path(), QStringLiteral("src/big.pdf"), big);
    QDir().mkpath(dir.path() + QStringLiteral("/dst"));
    copyFileWithoutReplacing(from, dir.path() + QStringLiteral("/dst/big.pdf"));
    EXPECT_EQ(readFile(dir.path() + QStringLiteral("/dst/big.pdf")), big);
    EXPECT_EQ(entries(dir.path() + QStringLiteral("/dst")), QStringList{QStringLiteral("big.pdf")});
    EXPECT_EQ(readFile(from), big);
}

TEST_F(FileMovesTest, MovesAcrossFileSystems)
{
    // /dev/shm is a separate tmpfs on most systems; rename(2) gives EXDEV there.
    QTemporaryDir shm(QStringLiteral("/dev/shm/quirefold-test-XXXXXX"));
    // The folder is not valid when /dev/shm is missing or cannot be written to.
    if (!shm.isValid())
        GTEST_SKIP() << "no second file system to move to";
    const QString from = writeFile(dir.path(), QStringLiteral("a.pdf"), "across");
    const QString to = shm.path() + QStringLiteral("/a.pdf");
    moveFileWithoutReplacing(from, to);
    EXPECT_FALSE(exists(from));
    EXPECT_EQ(readFile(to), QByteArray("across"));
    EXPECT_EQ(entries(shm.path()), QStringList{QStringLiteral("a.pdf")});

    // The destination is now taken, so the second move has to fail across file systems as well,
    // keep both files and leave no partial copy.
    const QString again = writeFile(dir.path(), QStringLiteral("a.pdf"), "second");
    EXPECT_THROW(moveFileWithoutReplacing(again, to), std::system_error);
    EXPECT_EQ(readFile(to), QByteArray("across"));
    EXPECT_EQ(readFile(again), QByteArray("second"));
    EXPECT_EQ(entries(shm.path()), QStringList{QStringLiteral("a.pdf")});
}

}  // namespace
}  // namespace qf
