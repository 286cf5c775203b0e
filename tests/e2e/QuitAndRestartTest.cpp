// The program's end seen from outside: the built program as a child process, driven from inside
// by the test driver (driver/ProgramDriver.cpp), ended by its Quit command or by SIGTERM, and
// started again.
#include "E2EHarness.h"
#include "ProgramProcess.h"

#include "platform/core/LibraryLock.h"
#include "store/LibraryAccess.h"
#include "store/LibraryStore.h"
#include "store/Sqlite.h"
#include "support/StallShim.h"
#include "support/ThreadStates.h"
#include "workspace/PlatformServices.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <thread>

namespace qf::e2e {
namespace {

using namespace std::chrono_literals;

// The quit command is the menu's Quit (Ctrl+Q under a desktop; this platform plugin has no
// standard keys, so the driver runs the menu command itself).
enum class Ending { quitCommand, sigterm };

const char* describe(Ending ending)
{
    return ending == Ending::quitCommand ? "ended by the Quit command" : "ended by SIGTERM";
}

// From the quit to the process's end the program takes at most 2 s whatever is in flight: past
// its limit the program ends itself. Only the end is timed: from the signal, or from the Quit
// command's sending. In the sanitizer tree the sanitizer's own exit, and on a busy machine this
// process's late notice of the end, come on top.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto endLimit = 3s;
#else
constexpr auto endLimit = 2s;
#endif

// Books enough that indexing them takes seconds.
constexpr int manyBooks = 20000;

// The program with the driver loaded, on a 1440×900 screen whose windows get a frame as a
// window manager's would.
class DrivenProgram {
public:
    explicit DrivenProgram(const ProgramHome& home) : m_process(environment(home), {}) {}
    DrivenProgram(const ProgramHome& home, const test::StallRules& stalls, const QString& stallLog)
        : m_process(stalledEnvironment(home, stalls, stallLog), {})
    {
    }

    static QProcessEnvironment environment(const ProgramHome& home)
    {
        const QString screen = home.filePath(QStringLiteral("screen.json"));
        QFile file(screen);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.write(R"({"windowFrameMargins": true, "screens": [{"name": "screen", "x": 0, "y": 0,
                          "width": 1440, "height": 900, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        QProcessEnvironment environment = home.environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screen);
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(QUIREFOLD_DRIVER_PLUGINS));
        environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("quirefolddriver"));
        // What the end says about work it cut short, which an ordinary quit never does.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quirefold.quit=true"));
        return environment;
    }

    // The same with the stalled-storage shim preloaded.
    static QProcessEnvironment stalledEnvironment(const ProgramHome& home, const test::StallRules& stalls,
                                                  const QString& stallLog)
    {
        QProcessEnvironment stalled = environment(home);
        test::preloadStallShim(stalled, stalls, stallLog);
        return stalled;
    }

    bool startUntilReady()
    {
        return m_process.start() && m_process.waitUntilReady();
    }

    // Sends a command to the driver and gives its answer (the line after "driver: "), empty when
    // none came.
    QByteArray ask(const QByteArray& command)
    {
        const qsizetype from = m_process.output().size();
        const QByteArray name = command.split(' ').value(0);
        const QByteArray prefix = "driver: " + name + ' ';
        m_process.write(command + '\n');
        QByteArray line;
        const bool answered = m_process.waitUntilOutput([&] {
            const QByteArray& output = m_process.output();
            const qsizetype start = output.indexOf(prefix, from);
            const qsizetype end = start < 0 ? -1 : output.indexOf('\n', start);
            if (end < 0)
                return false;
            line = output.mid(start + 8, end - start - 8);
            return true;
        });
        EXPECT_TRUE(answered) << "no answer to " << command.toStdString() << "\n" << m_process.output().toStdString();
        return line;
    }

    // Ends the program and gives the time from the quit to the process's end (none when it did
    // not end within the process limit).
    std::optional<std::chrono::milliseconds> end(Ending ending)
    {
        QElapsedTimer timer;
        if (ending == Ending::quitCommand) {
            timer.start();
            if (ask("menu Quit") != "menu done")
                return std::nullopt;
        } else {
            timer.start();
            m_process.terminate();
        }
        if (!m_process.waitForFinished())
            return std::nullopt;
        return std::chrono::milliseconds(timer.elapsed());
    }

    ProgramProcess& process() { return m_process; }
    QByteArray output() { return m_process.output(); }

private:
    ProgramProcess m_process;
};

class QuitAndRestart : public ::testing::TestWithParam<Ending> {
protected:
    void SetUp() override { ASSERT_TRUE(m_home.isValid()); }

    QString root() const { return m_home.filePath(QStringLiteral("Books/Quirefold")); }
    QString libraryFolder() const { return root() + QStringLiteral("/library"); }

    // A library with these books, indexed and prepared, and remembered in the program's settings.
    void prepareLibrary(const std::vector<std::pair<QString, QByteArray>>& books)
    {
        for (const auto& [name, bytes] : books)
            ASSERT_TRUE(writeBytes(libraryFolder() + QLatin1Char('/') + name, bytes));
        {
            auto store = std::make_unique<LibraryStore>(DirectLibraryAccess(root()));
            store->scan().waitForFinished();
            for (const Book& book : store->snapshot().result().take().books)
                store->preparePresentation(book).waitForFinished();
        }
        QDir().mkpath(QFileInfo(m_home.settingsFile()).absolutePath());
        Settings settings(std::make_unique<QSettings>(m_home.settingsFile(), QSettings::IniFormat));
        SettingsLibraryRootBookmarks bookmarks(settings);
        ASSERT_TRUE(bookmarks.save(root(), QString::fromLatin1(LibraryRootBookmarks::rootName)));
        settings.sync();
    }

    // The main window as the settings file on disk remembers it: "X Y W H maximized|normal".
    QString rememberedWindow() const
    {
        const QVariantMap saved =
            QSettings(m_home.settingsFile(), QSettings::IniFormat).value(QStringLiteral("Quirefold.windowGeometry.main")).toMap();
        if (saved.isEmpty())
            return QStringLiteral("nothing");
        return QStringLiteral("%1 %2 %3 %4 %5")
            .arg(saved.value(QStringLiteral("x")).toInt())
            .arg(saved.value(QStringLiteral("y")).toInt())
            .arg(saved.value(QStringLiteral("width")).toInt())
            .arg(saved.value(QStringLiteral("height")).toInt())
            .arg(saved.value(QStringLiteral("maximized")).toBool() ? QStringLiteral("maximized") : QStringLiteral("normal"));
    }

    std::int64_t count(const char* sql) const
    {
        sqlite::Connection db(root() + QStringLiteral("/library.sqlite"), sqlite::Connection::OpenMode::readOnly);
        return db.queryInt64(sql).value_or(-1);
    }

    // New books in the library folder: a file of its own name each (a scan reads no contents).
    void addManyBooks(int books)
    {
        for (int i = 0; i < books; ++i)
            ASSERT_TRUE(writeBytes(libraryFolder() + QStringLiteral("/More/Part %1/Book %2.pdf").arg(i / 1000).arg(i),
                                   "%PDF-1.4\n"));
    }

    // Starts the program again, checks that it opens the library, and ends it.
    void startAgainAndEnd()
    {
        DrivenProgram again(m_home);
        ASSERT_TRUE(again.startUntilReady()) << again.output().toStdString();
        EXPECT_EQ(again.process().readiness(), "library open");
        again.process().terminate();
        ASSERT_TRUE(again.process().waitForFinished());
        EXPECT_TRUE(again.process().endedCleanly()) << again.output().toStdString();
    }

    // Checks how a run ended: soon after the quit, by itself, with status 0.
    static void expectEndedSoonAndCleanly(DrivenProgram& program, std::optional<std::chrono::milliseconds> took)
    {
        ASSERT_TRUE(took) << "the program did not end\n" << program.output().toStdString();
        EXPECT_LT(*took, endLimit) << took->count() << " ms from the quit to the end";
        EXPECT_TRUE(program.process().endedCleanly()) << program.output().toStdString();
        EXPECT_FALSE(program.output().contains("ERROR: AddressSanitizer")) << program.output().toStdString();
    }

    ProgramHome m_home;
};

INSTANTIATE_TEST_SUITE_P(Endings, QuitAndRestart, ::testing::Values(Ending::quitCommand, Ending::sigterm),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return info.param == Ending::quitCommand ? "QuitCommand" : "Sigterm";
                         });

// Moved and resized, then maximised: each time the window comes back as it was at the quit, and
// the settings file on disk says so between the runs.
TEST_P(QuitAndRestart, TheMainWindowComesBackAsItWasAtTheQuit)
{
    SCOPED_TRACE(describe(GetParam()));
    {
        // The very first start fills the screen; the user then makes it smaller.
        DrivenProgram first(m_home);
        ASSERT_TRUE(first.startUntilReady()) << first.output().toStdString();
        ASSERT_EQ(first.ask("place 130 90 900 600"), "place done");
        expectEndedSoonAndCleanly(first, first.end(GetParam()));
        EXPECT_FALSE(first.output().contains("quirefold.quit")) << first.output().toStdString();
    }
    EXPECT_EQ(rememberedWindow(), "130 90 900 600 normal");
    {
        DrivenProgram second(m_home);
        ASSERT_TRUE(second.startUntilReady()) << second.output().toStdString();
        EXPECT_EQ(second.ask("geometry"), "geometry 130 90 900 600 normal");
        ASSERT_EQ(second.ask("maximize"), "maximize done");
        expectEndedSoonAndCleanly(second, second.end(GetParam()));
    }
    // Maximised, and where it goes back to when it is no longer.
    EXPECT_EQ(rememberedWindow(), "130 90 900 600 maximized");
    {
        DrivenProgram third(m_home);
        ASSERT_TRUE(third.startUntilReady()) << third.output().toStdString();
        EXPECT_TRUE(third.ask("geometry").endsWith(" maximized"));
        expectEndedSoonAndCleanly(third, third.end(GetParam()));
    }
    EXPECT_EQ(rememberedWindow(), "130 90 900 600 maximized");
}

// Large files being imported: the program ends soon after the quit; the file being copied is
// removed, the files copied before are whole, and the next start indexes just those.
TEST_P(QuitAndRestart, AQuitDuringAnImportEndsSoonAndLeavesOnlyWholeCopies)
{
    SCOPED_TRACE(describe(GetParam()));
    prepareLibrary({});
    // Sparse files: quick to make, and each takes a while to copy.
    const QString source = m_home.filePath(QStringLiteral("Downloads/Large"));
    constexpr qint64 size = qint64(512) << 20;
    QStringList sources;
    for (int i = 1; i <= 4; ++i) {
        const QString path = source + QStringLiteral("/Large %1.pdf").arg(i);
        ASSERT_TRUE(writeBytes(path, "%PDF-1.4\n"));
        ASSERT_TRUE(QFile::resize(path, size));
        sources << path;
    }
    const auto copying = [&] {
        QDirIterator it(libraryFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (it.next().endsWith(QStringLiteral(".partial")))
                return true;
        return false;
    };

    DrivenProgram program(m_home);
    ASSERT_TRUE(program.startUntilReady()) << program.output().toStdString();
    ASSERT_EQ(program.ask("choose Add Folder|" + source.toUtf8()), "choose done");
    ASSERT_TRUE(QTest::qWaitFor(copying, waitLimitMs)) << "no copy began";
    expectEndedSoonAndCleanly(program, program.end(GetParam()));

    // Nothing half-copied; what is there is whole; the files chosen are untouched.
    int whole = 0;
    QDirIterator it(libraryFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo copy(it.next());
        EXPECT_FALSE(copy.fileName().startsWith(QLatin1Char('.'))) << copy.filePath().toStdString();
        EXPECT_EQ(copy.size(), size) << copy.filePath().toStdString();
        ++whole;
    }
    EXPECT_LT(whole, sources.size()) << "the import ended before the quit";
    for (const QString& path : sources)
        EXPECT_EQ(QFileInfo(path).size(), size);

    startAgainAndEnd();
    EXPECT_EQ(count("SELECT COUNT(*) FROM books WHERE availability = 'available'"), whole);
}

// Another program holds the database's write lock and keeps it: a rescan waits on it, and the
// program still ends soon after the quit; once the lock is gone, the next start is sound.
TEST_P(QuitAndRestart, AQuitBehindAnotherProgramsWriteLockEndsSoon)
{
    SCOPED_TRACE(describe(GetParam()));
    prepareLibrary({{QStringLiteral("Atlas.pdf"), makeBook(3, "Atlas")}, {QStringLiteral("Birds.pdf"), makeBook(2, "Birds")}});
    DrivenProgram program(m_home);
    ASSERT_TRUE(program.startUntilReady()) << program.output().toStdString();
    QF_SKIP_UNLESS_THREAD_STATES_READABLE(static_cast<pid_t>(program.process().processId()));
    {
        sqlite::Connection other(root() + QStringLiteral("/library.sqlite"), sqlite::Connection::OpenMode::readWrite);
        other.execute("BEGIN IMMEDIATE");
        ASSERT_EQ(program.ask("key Ctrl+R"), "key done");  // Rescan Library
        // The quit comes while the rescan's write waits on the lock (SQLite's busy handler sleeps
        // between its tries on a store thread).
        const auto pid = static_cast<pid_t>(program.process().processId());
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::aThreadNamedIsInTimedSleep(pid, "qf.store"); }, waitLimitMs))
            << "the rescan never waited on the lock";
        expectEndedSoonAndCleanly(program, program.end(GetParam()));
        other.execute("ROLLBACK");
    }
    startAgainAndEnd();
    EXPECT_EQ(count("SELECT COUNT(*) FROM books WHERE availability = 'available'"), 2);
}

// Many new books being indexed: the program ends soon after the quit, the scan stops without
// writing any of it, and the next start indexes them all.
TEST_P(QuitAndRestart, AQuitDuringAScanOfManyBooksEndsSoonAndTheNextStartScansAgain)
{
    SCOPED_TRACE(describe(GetParam()));
    prepareLibrary({{QStringLiteral("Atlas.pdf"), makeBook(3, "Atlas")}});
    addManyBooks(manyBooks);
    {
        DrivenProgram program(m_home);
        ASSERT_TRUE(program.startUntilReady()) << program.output().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.ask("visible Library Scan Progress").endsWith(" yes"); },
                                    waitLimitMs))
            << "no scan was seen";
        expectEndedSoonAndCleanly(program, program.end(GetParam()));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM books"), 1);

    DrivenProgram again(m_home);
    ASSERT_TRUE(again.startUntilReady()) << again.output().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return count("SELECT COUNT(*) FROM books") == manyBooks + 1; }, 60000));
    expectEndedSoonAndCleanly(again, again.end(GetParam()));
}

// A book open in the reader while a rescan runs: the page it shows at the quit is its saved
// position once the program has ended.
TEST_P(QuitAndRestart, ThePageShownAtTheQuitIsSavedWhileAScanRuns)
{
    SCOPED_TRACE(describe(GetParam()));
    prepareLibrary({{QStringLiteral("Atlas.pdf"), makeBook(10, "Atlas")}});
    const auto titleShows = [](DrivenProgram& program, const QByteArray& title) {
        return QTest::qWaitFor([&] { return program.ask("title") == "title " + title; }, waitLimitMs);
    };
    DrivenProgram program(m_home);
    ASSERT_TRUE(program.startUntilReady()) << program.output().toStdString();
    ASSERT_EQ(program.ask("focus home.grid"), "focus done");
    ASSERT_EQ(program.ask("key Return"), "key done");
    ASSERT_TRUE(titleShows(program, "Atlas \u2014 Page 1 of 10")) << program.output().toStdString();
    // The title follows the saved position: page 2 is saved.
    ASSERT_EQ(program.ask("key Ctrl+Down"), "key done");
    ASSERT_TRUE(titleShows(program, "Atlas \u2014 Page 2 of 10")) << program.output().toStdString();

    addManyBooks(manyBooks / 4);
    ASSERT_EQ(program.ask("key Ctrl+R"), "key done");  // Rescan Library
    // Page 3, shown; the reader saves a position after half a second of quiet, or at the quit.
    ASSERT_EQ(program.ask("key Ctrl+Down"), "key done");
    expectEndedSoonAndCleanly(program, program.end(GetParam()));
    sqlite::Connection db(root() + QStringLiteral("/library.sqlite"), sqlite::Connection::OpenMode::readOnly);
    EXPECT_EQ(db.queryInt64("SELECT pageIndex FROM reading_states"), 2);

    startAgainAndEnd();
}

// A quit while a large library opens: the program ends soon, the copy of the database it was
// taking is gone with its journal, and the next start opens the library.
TEST_P(QuitAndRestart, AQuitWhileTheLibraryOpensEndsSoonAndLeavesNoPartOfItsCopy)
{
    SCOPED_TRACE(describe(GetParam()));
    prepareLibrary({{QStringLiteral("Atlas.pdf"), makeBook(3, "Atlas")}});
    {
        // Large enough that its copy at the opening takes a while.
        sqlite::Connection db(root() + QStringLiteral("/library.sqlite"), sqlite::Connection::OpenMode::readWrite);
        db.execute("CREATE TABLE filler (bytes BLOB)");
        db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 384) "
                   "INSERT INTO filler SELECT zeroblob(1048576) FROM n");
    }
    const QString partial = root() + QStringLiteral("/library.sqlite.before-migration.partial");
    const auto leftOvers = [&] {
        QStringList found;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            if (QFileInfo::exists(partial + QLatin1StringView(suffix)))
                found << QFileInfo(partial).fileName() + QLatin1StringView(suffix);
        return found;
    };
    {
        DrivenProgram program(m_home);
        ASSERT_TRUE(program.process().start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(partial); }, waitLimitMs))
            << "no copy began\n" << program.output().toStdString();
        expectEndedSoonAndCleanly(program, program.end(GetParam()));
        EXPECT_FALSE(program.output().contains(ProgramProcess::readinessPrefix)) << "the library opened before the quit";
    }
    EXPECT_EQ(leftOvers(), QStringList());
    startAgainAndEnd();
    EXPECT_EQ(leftOvers(), QStringList());
}

// The library's covers stop answering while the home reads one: the program still ends within
// the limit of the quit, leaving the read to the process's end when the end's one deadline comes
// (not held past it until the last resort ends the process), and says so in its log.
TEST_F(QuitAndRestart, AQuitWhileACoverReadHangsEndsWithinTheLimit)
{
    prepareLibrary({{QStringLiteral("Atlas.pdf"), makeBook(3, "Atlas")}, {QStringLiteral("Birds.pdf"), makeBook(2, "Birds")}});
    const QString stallLog = m_home.filePath(QStringLiteral("stall.log"));
    test::StallRules stalls(m_home.filePath(QStringLiteral("stall.rules")), {QStringLiteral("read hang cache/covers/")});
    DrivenProgram program(m_home, stalls, stallLog);
    ASSERT_TRUE(program.process().start());
    const auto coverReadHangs = [&] {
        const std::vector<test::StalledCall> calls = test::readStallLog(stallLog);
        return std::any_of(calls.begin(), calls.end(),
                           [](const test::StalledCall& call) { return call.call == QStringLiteral("read"); });
    };
    ASSERT_TRUE(QTest::qWaitFor(coverReadHangs, waitLimitMs)) << "no cover was read\n" << program.output().toStdString();
    expectEndedSoonAndCleanly(program, program.end(Ending::sigterm));
    stalls.clear();
    EXPECT_TRUE(program.output().contains("quirefold.quit")) << program.output().toStdString();
    EXPECT_TRUE(program.output().contains("cover reads")) << program.output().toStdString();
    // The library's folder itself answered: the lock went with the library's close.
    EXPECT_FALSE(QFileInfo::exists(LibraryLock::lockPath(root())));
}

// Programs ended by SIGKILL: no quit of theirs runs.
using KilledProgram = QuitAndRestart;

// A program killed during an import leaves the file it was copying under its hidden temporary
// name, and its library lock's file; the next start removes the first at once, since no program
// writes it any more, and opens the library as if the second were not there.
TEST_F(KilledProgram, APartialImportLeftByAKilledProgramGoesAtTheNextStart)
{
    prepareLibrary({});
    const QString source = m_home.filePath(QStringLiteral("Downloads/Huge"));
    const QString huge = source + QStringLiteral("/Huge.pdf");
    ASSERT_TRUE(writeBytes(huge, "%PDF-1.4\n"));
    ASSERT_TRUE(QFile::resize(huge, qint64(1) << 30));  // sparse: quick to make, long to copy
    const auto partials = [&] {
        QStringList found;
        QDirIterator it(libraryFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (const QString path = it.next(); path.endsWith(QStringLiteral(".partial")))
                found << path.mid(libraryFolder().size() + 1);
        return found;
    };
    {
        DrivenProgram program(m_home);
        ASSERT_TRUE(program.startUntilReady()) << program.output().toStdString();
        ASSERT_EQ(program.ask("choose Add Folder|" + source.toUtf8()), "choose done");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !partials().isEmpty(); }, waitLimitMs)) << "no copy began";
        program.process().kill();
        ASSERT_TRUE(program.process().waitForFinished());
    }
    ASSERT_FALSE(partials().isEmpty()) << "the copy ended before the kill";
    // The system let go of the lock with the process; its file stays.
    ASSERT_TRUE(QFileInfo::exists(LibraryLock::lockPath(root())));

    DrivenProgram again(m_home);
    ASSERT_TRUE(again.startUntilReady()) << again.output().toStdString();
    // The lock's file left behind neither keeps the library closed nor is warned about.
    EXPECT_EQ(again.process().readiness(), "library open");
    EXPECT_FALSE(again.output().contains(LibraryLock::fileName)) << again.output().toStdString();
    // The walk for stale temporaries runs after the first snapshot, so it is waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return partials().isEmpty(); }, waitLimitMs))
        << partials().join(u' ').toStdString();
    expectEndedSoonAndCleanly(again, again.end(Ending::sigterm));
}

}  // namespace
}  // namespace qf::e2e
