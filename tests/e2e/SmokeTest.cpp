#include "E2EHarness.h"
#include "ProgramProcess.h"

#include "platform/core/BackgroundWork.h"
#include "store/LibraryAccess.h"
#include "store/LibraryStore.h"
#include "workspace/PlatformServices.h"

namespace qf::e2e {
namespace {

// The built program as a user starts it: its own HOME and XDG folders, the offscreen platform.
class Smoke : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_home.isValid()); }

    // Starts the program, waits for the line it writes once its window is shown and its library
    // open (or known not to be), ends it with SIGTERM and checks that it quit by itself with
    // status 0. Start-up on a loaded machine takes what it takes: nothing here waits a fixed time.
    // Returns what the program wrote, for the checks that follow.
    QByteArray runUntilReady(const QByteArray& readiness)
    {
        QByteArray output;
        runUntilReady(readiness, output);
        return output;
    }

    void runUntilReady(const QByteArray& readiness, QByteArray& output)
    {
        ProgramProcess program(m_home);
        ASSERT_TRUE(program.start());
        const bool ready = program.waitUntilReady();
        output = program.output();
        ASSERT_TRUE(ready) << output.toStdString();
        ASSERT_TRUE(output.contains(readiness)) << output.toStdString();
        program.terminate();
        ASSERT_TRUE(program.waitForFinished());
        output = program.output();
        EXPECT_TRUE(program.endedCleanly()) << output.toStdString();
        EXPECT_FALSE(output.contains("ERROR: AddressSanitizer")) << output.toStdString();
    }

    QString settingsFile() const { return m_home.settingsFile(); }

    ProgramHome m_home;
};

TEST_F(Smoke, StaysUpWithAnEmptyConfigurationAndQuitsOnSigterm)
{
    runUntilReady("Quirefold is ready (no library open).");
}

TEST_F(Smoke, StaysUpWithAPreparedLibraryAndQuitsOnSigterm)
{
    // A library with two books, remembered in the program's own settings file.
    const QString root = m_home.filePath(QStringLiteral("Books/Quirefold"));
    ASSERT_TRUE(writeBytes(root + QStringLiteral("/library/Atlas.pdf"), makeBook(3, "Atlas")));
    ASSERT_TRUE(writeBytes(root + QStringLiteral("/library/Birds.pdf"), makeBook(2, "Birds")));
    {
        DirectLibraryAccess access(root);
        QFuture<std::shared_ptr<LibraryStore>> opening = LibraryStore::open(access);
        ASSERT_TRUE(QTest::qWaitFor([&] { return opening.isFinished(); }, waitLimitMs));
        std::shared_ptr<LibraryStore> store = opening.result();
        ASSERT_TRUE(store);
        QFuture<void> scan = store->scan();
        ASSERT_TRUE(QTest::qWaitFor([&] { return scan.isFinished(); }, waitLimitMs));
    }
    qf::waitForBackgroundWork();
    {
        QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
        Settings settings(std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat));
        SettingsLibraryRootBookmarks bookmarks(settings);
        ASSERT_TRUE(bookmarks.save(root, QString::fromLatin1(LibraryRootBookmarks::rootName)));
        settings.sync();
    }
    ASSERT_FALSE(QFileInfo::exists(root + QStringLiteral("/library.sqlite.before-migration")));
    const QByteArray output = runUntilReady("Quirefold is ready (library open).");
    // Opening a library copies its database first: the program opened the one it was given.
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/library.sqlite.before-migration")));
    // The program opened the library it was given and closed it cleanly.
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/library.sqlite")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/library.sqlite-wal"))
                 && QFileInfo(root + QStringLiteral("/library.sqlite-wal")).size() > 0)
        << output.toStdString();
}

}  // namespace
}  // namespace qf::e2e
