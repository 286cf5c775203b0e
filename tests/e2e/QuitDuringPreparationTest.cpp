// A quit while the PDF engine works on a book's file, seen from outside: the built program as a
// child process, ended by SIGTERM while it prepares a large damaged book, and started again.
#include "E2EHarness.h"
#include "ProgramProcess.h"
#include "support/DamagedBook.h"

#include "store/LibraryAccess.h"
#include "store/LibraryStore.h"
#include "workspace/PlatformServices.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <chrono>
#include <cstdint>

namespace qf::e2e {
namespace {

using namespace std::chrono_literals;

// From the quit to the process's end the program takes at most 2 s whatever is in flight; a
// busy machine (and the sanitizer's exit) may add to it.
constexpr auto quitToEndLimit = 4s;

// A book followed by 128 MiB of what an interrupted download leaves: the engine rebuilds its
// table by reading all of it, for longer than a quit may take.
bool writeDamagedLargeBook(const QString& path)
{
    return writeBytes(path, makeBook(3, "Damaged")) && test::appendInterruptedDownload(path, 128);
}

// A library with the damaged book indexed (which reads no contents) but not prepared, remembered
// in the programs' settings, so that a start opens it and prepares the book. Empty on failure.
QString rememberLibraryWithADamagedBook(const ProgramHome& home)
{
    const QString root = home.filePath(QStringLiteral("Books/Quirefold"));
    if (!writeDamagedLargeBook(root + QStringLiteral("/library/Damaged.pdf")))
        return {};
    {
        auto store = std::make_unique<LibraryStore>(DirectLibraryAccess(root));
        store->scan().waitForFinished();
        if (store->snapshot().result()->books.size() != 1u)
            return {};
    }
    QDir().mkpath(QFileInfo(home.settingsFile()).absolutePath());
    Settings settings(std::make_unique<QSettings>(home.settingsFile(), QSettings::IniFormat));
    SettingsLibraryRootBookmarks bookmarks(settings);
    if (!bookmarks.save(root, QString::fromLatin1(LibraryRootBookmarks::rootName)))
        return {};
    settings.sync();
    return root;
}

// The program prepares the cover and details of a large damaged book as it starts; SIGTERM
// then ends it soon, whatever the engine was doing with the file, and a start right after it has
// ended runs and opens the library (it would say "still closing" while the first held its lock).
TEST(QuitDuringPreparation, ASigtermWhileTheEngineRepairsALargeFileEndsSoonAndTheNextStartRuns)
{
    ProgramHome home;
    ASSERT_TRUE(home.isValid());
    const QString root = rememberLibraryWithADamagedBook(home);
    ASSERT_FALSE(root.isEmpty());
    // The engine's messages show when it begins to rebuild the file's table.
    QProcessEnvironment environment = home.environment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quirefold.pdf*=true"));

    ProgramProcess program(environment, {});
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitForOutput("Damaged.pdf: trying to repair broken xref")) << program.output().toStdString();
    QElapsedTimer sinceQuit;
    sinceQuit.start();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished()) << "the program did not end";
    const auto took = std::chrono::milliseconds(sinceQuit.elapsed());
    EXPECT_LT(took, quitToEndLimit) << took.count() << " ms from SIGTERM to the end";
    EXPECT_TRUE(program.endedCleanly()) << program.output().toStdString();
    EXPECT_FALSE(program.output().contains("ERROR: AddressSanitizer")) << program.output().toStdString();

    ProgramProcess again(environment, {});
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(again.waitUntilReady()) << again.output().toStdString();
    EXPECT_EQ(again.readiness(), "library open");
    again.terminate();
    ASSERT_TRUE(again.waitForFinished());
    EXPECT_TRUE(again.endedCleanly()) << again.output().toStdString();
}

// The program with the test driver loaded (driver/ProgramDriver.cpp): commands on its standard
// input, answers on its standard error.
QProcessEnvironment drivenEnvironment(QProcessEnvironment environment)
{
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(QUIREFOLD_DRIVER_PLUGINS));
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("quirefolddriver"));
    return environment;
}

bool ask(ProgramProcess& program, const QByteArray& command, const QByteArray& answer)
{
    const qsizetype from = program.output().size();
    program.write(command + '\n');
    return program.waitUntilOutput([&] { return program.output().indexOf("driver: " + answer, from) >= 0; });
}

// The reader opens the large damaged book from the grid; SIGTERM once the engine repairs the file
// for it ends the program soon, and a start 0.3 s after the SIGTERM (while the first may still be
// ending) runs and opens the library: it waits for the first to let go, for less than the first
// would take to end if it waited for the repair.
TEST(QuitDuringPreparation, ASigtermWhileTheReaderOpensALargeDamagedBookEndsSoonAndAStartRightAfterRuns)
{
    ProgramHome home;
    ASSERT_TRUE(home.isValid());
    const QString root = rememberLibraryWithADamagedBook(home);
    ASSERT_FALSE(root.isEmpty());
    QProcessEnvironment environment = drivenEnvironment(home.environment());
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quirefold.pdf*=true"));
    const QByteArray repair = "Damaged.pdf: trying to repair broken xref";

    ProgramProcess program(environment, {});
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitUntilReady()) << program.output().toStdString();
    // The book's preparation repairs the file first (it has no cover yet); the reader's open is
    // the next repair.
    ASSERT_TRUE(program.waitForOutput(repair)) << program.output().toStdString();
    const qsizetype repairsBefore = program.output().count(repair);
    ASSERT_TRUE(ask(program, "focus home.grid", "focus done")) << program.output().toStdString();
    ASSERT_TRUE(ask(program, "key Right", "key done"));
    ASSERT_TRUE(ask(program, "key Return", "key done"));
    ASSERT_TRUE(program.waitUntilOutput([&] { return program.output().count(repair) > repairsBefore; }))
        << program.output().toStdString();

    QElapsedTimer sinceQuit;
    sinceQuit.start();
    program.terminate();
    // The start comes 0.3 s later (or once the first has ended, if sooner), as a user's next
    // start does.
    (void)program.waitForFinished(300);
    ProgramProcess again(environment, {});
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(program.waitForFinished()) << "the program did not end";
    const auto took = std::chrono::milliseconds(sinceQuit.elapsed());
    EXPECT_LT(took, quitToEndLimit) << took.count() << " ms from SIGTERM to the end";
    EXPECT_TRUE(program.endedCleanly()) << program.output().toStdString();
    EXPECT_FALSE(program.output().contains("ERROR: AddressSanitizer")) << program.output().toStdString();

    ASSERT_TRUE(again.waitUntilReady()) << again.output().toStdString();
    EXPECT_EQ(again.readiness(), "library open") << again.output().toStdString();
    again.terminate();
    ASSERT_TRUE(again.waitForFinished());
    EXPECT_TRUE(again.endedCleanly()) << again.output().toStdString();
}

}  // namespace
}  // namespace qf::e2e
