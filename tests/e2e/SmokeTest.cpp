#include "E2EHarness.h"

#include "store/LibraryAccess.h"
#include "store/LibraryStore.h"
#include "workspace/PlatformServices.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <csignal>

namespace qf::e2e {
namespace {

// The built program as a user starts it: its own HOME and XDG folders, the offscreen platform.
class Smoke : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        for (const char* folder : {"config", "data", "cache", "runtime"})
            QDir(m_home.path()).mkpath(QString::fromLatin1(folder));
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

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
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(QUIREFOLD_BINARY), {});
        ASSERT_TRUE(process.waitForStarted(processLimitMs));
        QDeadlineTimer deadline(processLimitMs);
        while (!output.contains(readiness) && process.state() == QProcess::Running && !deadline.hasExpired()) {
            process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
            output += process.readAll();
        }
        ASSERT_TRUE(output.contains(readiness)) << output.toStdString();
        ASSERT_EQ(process.state(), QProcess::Running) << output.toStdString();
        process.terminate();  // SIGTERM
        ASSERT_TRUE(process.waitForFinished(processLimitMs));
        output += process.readAll();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
        EXPECT_FALSE(output.contains("ERROR: AddressSanitizer")) << output.toStdString();
    }

    // A whole program's start or end, sanitizer included, on a busy machine.
    static constexpr int processLimitMs = 90000;

    QString settingsFile() const { return m_home.filePath(QStringLiteral("config/Quirefold/Quirefold.conf")); }

    QTemporaryDir m_home;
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
    QThreadPool::globalInstance()->waitForDone();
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
