#include "ProgramProcess.h"
#include "support/ConnectionFlood.h"
#include "support/ForeignLibraryHolder.h"
#include "support/StallShim.h"
#include "support/StandInInstance.h"
#include "support/ThreadStates.h"
#include "support/WaitLimit.h"

#include "platform/core/LibraryLock.h"
#include "platform/core/Settings.h"
#include "store/LibraryAccess.h"
#include "store/LibraryStore.h"
#include "workspace/PlatformServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// One program per user and library, seen from outside: the built program as child processes
// sharing one home, started, stopped, flooded and ended as a user's system would.

namespace qf::e2e {
namespace {

// A program's state letter in /proc ('T' stopped, 'Z' ended but not yet collected), or 0.
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() ? line.at(end + 2) : 0;
}

// Sends a command to the test driver loaded into `program` (driver/ProgramDriver.cpp) and gives
// its answer, the line after "driver: "; empty when none came.
QByteArray ask(ProgramProcess& program, const QByteArray& command)
{
    const qsizetype from = program.output().size();
    const QByteArray prefix = "driver: " + command.split(' ').value(0) + ' ';
    program.write(command + '\n');
    QByteArray line;
    program.waitUntilOutput([&] {
        const QByteArray& output = program.output();
        const qsizetype start = output.indexOf(prefix, from);
        const qsizetype end = start < 0 ? -1 : output.indexOf('\n', start);
        if (end >= 0)
            line = output.mid(start + 8, end - start - 8);
        return end >= 0;
    });
    return line;
}

class InstanceProcess : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_home.isValid()); }

    QString socketPath() const { return QDir(m_home.runtimeFolder()).filePath(QStringLiteral("quirefold.socket")); }

    // The first program, running with its window shown. Tests stop it with SIGSTOP.
    void startFirst()
    {
        m_first.runInOwnProcessGroup();
        ASSERT_TRUE(m_first.start());
        ASSERT_TRUE(m_first.waitUntilReady()) << m_first.output().toStdString();
    }

    // Ends the first program with SIGTERM, as a session ending does; it quits by itself.
    void endFirst(int limitMs = ProgramProcess::processLimitMs)
    {
        m_first.terminate();
        EXPECT_TRUE(m_first.waitForFinished(limitMs)) << "still running after SIGTERM";
        EXPECT_TRUE(m_first.endedCleanly()) << m_first.output().toStdString();
    }

    // A later start that cannot reach the first says why in a window and waits for the user:
    // it writes the message, does not run beside the first and does not end by itself.
    void expectProblemShown(ProgramProcess& later, const QByteArray& words)
    {
        EXPECT_TRUE(later.waitForOutput(words)) << later.output().toStdString();
        EXPECT_FALSE(later.output().contains(ProgramProcess::readinessPrefix)) << later.output().toStdString();
        EXPECT_FALSE(later.waitForFinished(1000)) << later.output().toStdString();
        later.terminate();
        EXPECT_TRUE(later.waitForFinished());
    }

    // A library made and remembered in the programs' settings: every start opens it.
    QString rememberLibrary(const QString& relativePath = QStringLiteral("Books/Quirefold"))
    {
        const QString root = m_home.filePath(relativePath);
        {
            LibraryStore created{DirectLibraryAccess(root)};
        }
        QDir().mkpath(QFileInfo(m_home.settingsFile()).absolutePath());
        Settings settings(std::make_unique<QSettings>(m_home.settingsFile(), QSettings::IniFormat));
        SettingsLibraryRootBookmarks bookmarks(settings);
        EXPECT_TRUE(bookmarks.save(root, QString::fromLatin1(LibraryRootBookmarks::rootName)));
        settings.sync();
        return root;
    }

    // Whether strace can run a program here (it needs to trace it).
    static bool straceTraces()
    {
        return QProcess::execute(QStringLiteral("strace"),
                                 {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("true")})
               == 0;
    }

    // The programs' environment for one run under strace, where the leak checker cannot run.
    QProcessEnvironment tracedEnvironment() const
    {
        QProcessEnvironment environment = m_home.environment();
        const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           (sanitizer.isEmpty() ? QString() : sanitizer + QLatin1Char(':')) + "detect_leaks=0");
        return environment;
    }

    // The command that runs the program under strace, tampering as `tampering` says with its
    // system calls on `path` (in all its threads) and printing nothing.
    static QStringList tracedBy(const QString& path, const QStringList& tampering)
    {
        const QStringList quietly{QStringLiteral("strace"), QStringLiteral("-f"), QStringLiteral("-qq"),
                                  QStringLiteral("--seccomp-bpf"), QStringLiteral("-o"), QStringLiteral("/dev/null")};
        return quietly + QStringList{QStringLiteral("-P"), path} + tampering;
    }

    // Ends a process group (strace and the program it runs) however the test ends, unless let go.
    struct GroupEnd {
        qint64 leader = 0;
        ~GroupEnd()
        {
            if (leader > 0)
                ::kill(-pid_t(leader), SIGKILL);
        }
    };

    // The one child process of `parent` (the program strace runs), or 0.
    static qint64 onlyChildOf(qint64 parent)
    {
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
        if (!children.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> ids = children.readAll().simplified().split(' ');
        return ids.size() == 1 ? ids.first().toLongLong() : 0;
    }

    // A watch that reports each time a start has read the note of the library lock at `path`
    // (as it tries to take the lock, or only looks at it).
    static int watchNoteReads(const QString& path)
    {
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (watch >= 0 && ::inotify_add_watch(watch, QFile::encodeName(path).constData(), IN_CLOSE) < 0) {
            ::close(watch);
            return -1;
        }
        return watch;
    }

    // The programs' environment with a runtime folder of its own, or none (a start from su,
    // sudo or a scheduled job); the temporary folder stays in the home either way.
    QProcessEnvironment environmentWithRuntime(const std::optional<QString>& runtime) const
    {
        QProcessEnvironment environment = m_home.environment();
        const QString temporary = m_home.filePath(QStringLiteral("tmp"));
        QDir().mkpath(temporary);
        environment.insert(QStringLiteral("TMPDIR"), temporary);
        if (!runtime) {
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            return environment;
        }
        QDir().mkpath(*runtime);
        QFile::setPermissions(*runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), *runtime);
        return environment;
    }

    // The programs' environment with the test driver loaded.
    QProcessEnvironment drivenEnvironment() const
    {
        QProcessEnvironment environment = m_home.environment();
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(QUIREFOLD_DRIVER_PLUGINS));
        environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("quirefolddriver"));
        return environment;
    }

    ProgramHome m_home;
    ProgramProcess m_first{m_home};
};

// Connections as fast as a process can make them: the program keeps answering, a later start
// hands over its link during the flood, and SIGTERM still ends it promptly.
TEST_F(InstanceProcess, AFloodOfConnectionsNeitherFreezesNorKeepsTheProgramRunning)
{
    startFirst();
    test::ConnectionFlood flood(socketPath(), std::chrono::minutes(5));
    ASSERT_TRUE(flood.isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return flood.connections() >= 20000; }, 120000)) << flood.connections();

    ProgramProcess later(m_home, {QStringLiteral("quirefold://during-the-flood")});
    ASSERT_TRUE(later.start());
    EXPECT_TRUE(later.waitForFinished());
    EXPECT_TRUE(later.endedCleanly()) << later.output().toStdString();
    EXPECT_GT(flood.connections(), 20000);

    // Well above the program's own limit, for a loaded machine; a frozen loop takes minutes.
    endFirst(15000);
}

// A start while the first is ending waits for it, and runs once it is gone; meanwhile it does
// not run beside it. The first's end is held up by stopping the process right after its quit
// began, when its socket has gone.
TEST_F(InstanceProcess, AStartWhileTheProgramIsEndingWaitsForItThenRuns)
{
    startFirst();
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(m_home.runtimeFolder()).constData(), IN_DELETE), 0);
    m_first.terminate();
    pollfd entry{watch, POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, ProgramProcess::processLimitMs), 1) << "the socket stayed after the quit began";
    ::kill(pid_t(m_first.processId()), SIGSTOP);
    ::close(watch);
    // The stop takes effect a moment after the signal is sent: wait for it, or for the end.
    [[maybe_unused]] const bool settled = QTest::qWaitFor(
        [&] {
            const char state = processState(m_first.processId());
            return state == 'T' || state == 'Z' || state == 0;
        },
        ProgramProcess::processLimitMs);
    if (processState(m_first.processId()) != 'T') {
        // Ended before it could be held up: nothing left to see here.
        EXPECT_TRUE(m_first.waitForFinished());
        GTEST_SKIP() << "the first program ended before it could be stopped";
    }

    ProgramProcess later(m_home);
    ASSERT_TRUE(later.start());
    EXPECT_FALSE(later.waitForOutput(ProgramProcess::readinessPrefix, 1000)) << later.output().toStdString();
    ::kill(pid_t(m_first.processId()), SIGCONT);
    EXPECT_TRUE(m_first.waitForFinished());
    EXPECT_TRUE(m_first.endedCleanly()) << m_first.output().toStdString();

    EXPECT_TRUE(later.waitUntilReady()) << later.output().toStdString();
    later.terminate();
    EXPECT_TRUE(later.waitForFinished());
    EXPECT_TRUE(later.endedCleanly()) << later.output().toStdString();
}

// A start whose "go" the running program reads no more, as it has begun to quit, does not end
// as if its link had been taken: it waits for that program's end and runs with its link.
TEST_F(InstanceProcess, AStartWhoseLinkTheQuittingProgramDidNotTakeRunsWithIt)
{
    test::StandInInstance quitting(socketPath());
    ASSERT_TRUE(quitting.isValid());
    ProgramProcess later(m_home, {QStringLiteral("quirefold://handed-over-at-the-quit")});
    ASSERT_TRUE(later.start());
    const int sender = quitting.accept(ProgramProcess::processLimitMs);
    ASSERT_GE(sender, 0) << later.output().toStdString();
    const int limitMs = ProgramProcess::processLimitMs;
    EXPECT_EQ(test::StandInInstance::readLine(sender, limitMs), QByteArray("quirefold://handed-over-at-the-quit\n"));
    EXPECT_TRUE(test::StandInInstance::send(sender, "ready\n"));
    EXPECT_EQ(test::StandInInstance::readLine(sender, limitMs), QByteArray("go\n"));
    // The quit: the connection closed unconfirmed, the socket gone, and a moment later the lock.
    ::close(sender);
    quitting.stopListening();
    EXPECT_FALSE(later.waitForFinished(300)) << "ended as if the link had been taken: " << later.output().toStdString();
    quitting.letGoOfTheLock();

    EXPECT_TRUE(later.waitUntilReady()) << later.output().toStdString();
    later.terminate();
    EXPECT_TRUE(later.waitForFinished());
    EXPECT_TRUE(later.endedCleanly()) << later.output().toStdString();
}

// A quit that one of its windows declines leaves the program running, and it goes on taking
// later starts' hand-overs; the quit that follows ends it.
TEST_F(InstanceProcess, AQuitThatAWindowDeclinesLeavesTheProgramTakingHandOvers)
{
    ProgramProcess first(drivenEnvironment(), {});
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitUntilReady()) << first.output().toStdString();
    ASSERT_EQ(ask(first, "refuse-close").toStdString(), "refuse-close done") << first.output().toStdString();
    ASSERT_EQ(ask(first, "menu Quit").toStdString(), "menu done") << first.output().toStdString();
    // The driver runs one command per turn of the program's loop: the quit has been handled.
    EXPECT_EQ(ask(first, "visible refusing").toStdString(), "visible refusing yes") << first.output().toStdString();
    ASSERT_TRUE(first.isRunning());

    ProgramProcess later(m_home);
    ASSERT_TRUE(later.start());
    // One that found nobody to take its hand-over would run, or say in a window that it cannot.
    EXPECT_FALSE(later.waitForOutput("Quirefold is")) << later.output().toStdString();
    EXPECT_TRUE(later.endedCleanly()) << later.output().toStdString();
    EXPECT_EQ(ask(first, "visible main").toStdString(), "visible main yes") << "not raised by the hand-over";

    ASSERT_EQ(ask(first, "allow-close").toStdString(), "allow-close done");
    first.terminate();
    EXPECT_TRUE(first.waitForFinished());
    EXPECT_TRUE(first.endedCleanly()) << first.output().toStdString();
}

// Whatever a start's runtime folder, a library is open in one program at a time: a start of
// another session hands its link to the program that has the library, and says in a window
// which program has it when that one does not answer.
TEST_F(InstanceProcess, ALibraryIsOpenInOneProgramWhateverTheRuntimeFolder)
{
    rememberLibrary();
    startFirst();
    ASSERT_EQ(m_first.readiness(), "library open");

    struct Case {
        const char* name;
        std::optional<QString> runtime;
    };
    const Case cases[] = {
        {"another runtime folder", m_home.filePath(QStringLiteral("other-runtime"))},
        {"no runtime folder", std::nullopt},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ProgramProcess later(environmentWithRuntime(each.runtime), {QStringLiteral("quirefold://from-another-session")});
        ASSERT_TRUE(later.start());
        EXPECT_TRUE(later.waitForFinished()) << later.output().toStdString();
        EXPECT_TRUE(later.endedCleanly()) << later.output().toStdString();
        EXPECT_TRUE(later.readiness().isEmpty()) << "opened the library beside the first";
        EXPECT_TRUE(m_first.isRunning());
    }

    ::kill(pid_t(m_first.processId()), SIGSTOP);
    {
        ProgramProcess later(environmentWithRuntime(m_home.filePath(QStringLiteral("other-runtime"))), {});
        ASSERT_TRUE(later.start());
        expectProblemShown(later, QStringLiteral("is open in another Quirefold on this computer (process %1)")
                                      .arg(m_first.processId())
                                      .toUtf8());
    }
    ::kill(pid_t(m_first.processId()), SIGCONT);
    endFirst();
}

// Something other than a file at the library's lock path: the program runs without the library
// (its window says what to remove) rather than open it unguarded.
TEST_F(InstanceProcess, SomethingElseAtTheLibraryLockKeepsTheLibraryClosed)
{
    const QString root = rememberLibrary();
    ASSERT_TRUE(QDir().mkpath(LibraryLock::lockPath(root)));
    startFirst();
    EXPECT_EQ(m_first.readiness(), "no library open");
    endFirst();
}

// A start whose library is held by a program it cannot reach at all (one that listens
// nowhere) names that program at once: the patience is for one that is there but slow, or
// quitting. The library is let go of right after the start read who holds it, and the start has
// said who by then all the same.
TEST_F(InstanceProcess, AStartNamesAHolderThatListensNowhereAtOnce)
{
    const QString root = rememberLibrary();
    ProgramProcess later(m_home);
    {
        test::ForeignLibraryHolder holder(root, LibraryLock::Holder::thisProcess().toNote());
        ASSERT_TRUE(holder.holds());
        const int reads = watchNoteReads(LibraryLock::lockPath(root));
        ASSERT_GE(reads, 0);
        ASSERT_TRUE(later.start());
        pollfd entry{reads, POLLIN, 0};
        EXPECT_EQ(::poll(&entry, 1, ProgramProcess::processLimitMs), 1) << later.output().toStdString();
        ::close(reads);
    }
    expectProblemShown(later, QStringLiteral("is open in another Quirefold on this computer (process %1)")
                                  .arg(::getpid())
                                  .toUtf8());
}

// A holder of this user on this computer that nothing answers for has stopped listening, as a
// program does when it begins to quit, and lets go of the library when it has ended: a start of
// another session waits for it, then runs with its link, never naming it. One whose note names
// a process that is no longer there is not named by its process either, once the patience is
// spent.
TEST_F(InstanceProcess, AStartWaitsForAHolderThatStoppedListening)
{
    const QString root = rememberLibrary();
    const QString socket = m_home.filePath(QStringLiteral("elsewhere.socket"));
    const QProcessEnvironment otherSession = environmentWithRuntime(m_home.filePath(QStringLiteral("other-runtime")));
    struct Case {
        const char* name;
        bool bound;  // a socket there that nobody listens at: connections are refused
    };
    for (const Case each : {Case{"nothing at the socket", false}, Case{"nobody listening", true}}) {
        SCOPED_TRACE(each.name);
        int bound = -1;
        if (each.bound) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(socket);
            ASSERT_LT(std::size_t(path.size()), sizeof address.sun_path);
            std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
            bound = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_EQ(::bind(bound, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        }
        ProgramProcess later(otherSession, {QStringLiteral("quirefold://while-the-holder-quits")});
        {
            test::ForeignLibraryHolder holder(root, LibraryLock::Holder::thisProcess(socket).toNote());
            ASSERT_TRUE(holder.holds());
            const int reads = watchNoteReads(LibraryLock::lockPath(root));
            ASSERT_GE(reads, 0);
            ASSERT_TRUE(later.start());
            pollfd entry{reads, POLLIN, 0};
            EXPECT_EQ(::poll(&entry, 1, ProgramProcess::processLimitMs), 1) << later.output().toStdString();
            ::close(reads);
        }
        EXPECT_TRUE(later.waitUntilReady()) << later.output().toStdString();
        EXPECT_EQ(later.readiness(), "library open");
        EXPECT_FALSE(later.output().contains("is open in")) << later.output().toStdString();
        later.terminate();
        EXPECT_TRUE(later.waitForFinished());
        EXPECT_TRUE(later.endedCleanly()) << later.output().toStdString();
        if (bound >= 0)
            ::close(bound);
        QFile::remove(socket);
    }

    // A process that has ended, its number free.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    LibraryLock::Holder gone = LibraryLock::Holder::thisProcess(socket);
    gone.processId = ended;
    test::ForeignLibraryHolder holder(root, gone.toNote());
    ASSERT_TRUE(holder.holds());
    ProgramProcess later(otherSession, {});
    ASSERT_TRUE(later.start());
    expectProblemShown(later, "is open in another Quirefold.");
    EXPECT_FALSE(later.output().contains("(process")) << later.output().toStdString();
}

// Starts at the same moment from different runtime folders meet only at the library's lock:
// one runs with the library, and every other hands its link (or nothing) to that one and ends,
// as starts of one runtime folder do. They are made to meet there: the library is held by a
// program that has not written its note yet, which they wait for, until all six wait.
TEST_F(InstanceProcess, SimultaneousStartsOfDifferentRuntimeFoldersLeaveOneProgram)
{
    const QString root = rememberLibrary();
    auto holder = std::make_unique<test::ForeignLibraryHolder>(root, QByteArray());
    ASSERT_TRUE(holder->holds());
    constexpr int starts = 6;
    std::vector<std::unique_ptr<ProgramProcess>> programs;
    for (int i = 0; i < starts; ++i) {
        QStringList arguments;
        if (i % 2 == 0)
            arguments << QStringLiteral("quirefold://start-%1").arg(i);
        QProcessEnvironment environment = environmentWithRuntime(m_home.filePath(QStringLiteral("runtime-%1").arg(i)));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quirefold.instance.info=true"));
        programs.push_back(std::make_unique<ProgramProcess>(environment, arguments));
    }
    for (const auto& program : programs)
        ASSERT_TRUE(program->start());
    // The children's waits: another process's may be hidden where this one's are not. A pool's
    // thread that retries the lock; the main thread also sleeps between looks at a slow folder.
    QF_SKIP_UNLESS_THREAD_STATES_READABLE(static_cast<pid_t>(programs.front()->processId()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(programs.begin(), programs.end(), [](const auto& program) {
                const auto pid = static_cast<pid_t>(program->processId());
                return pid > 0 && test::aThreadNamedIsInTimedSleep(pid, "Thread (pooled)");
            });
        },
        ProgramProcess::processLimitMs));
    holder.reset();
    // Each either runs, having said so, or has ended.
    const auto settled = [&] {
        return std::all_of(programs.begin(), programs.end(), [](const auto& program) {
            program->output();
            return !program->isRunning() || !program->readiness().isEmpty();
        });
    };
    ASSERT_TRUE(QTest::qWaitFor(settled, ProgramProcess::processLimitMs));
    int running = 0;
    QByteArray taken;  // what the one that runs took from the others
    for (const auto& program : programs) {
        program->waitForFinished(0);
        const std::string output = program->output().toStdString();
        if (program->isRunning()) {
            ++running;
            EXPECT_EQ(program->readiness(), "library open") << output;
            program->terminate();
            EXPECT_TRUE(program->waitForFinished()) << output;
            EXPECT_TRUE(program->endedCleanly()) << output;
            taken = program->output();
        } else {
            EXPECT_TRUE(program->endedCleanly()) << output;
            EXPECT_TRUE(program->readiness().isEmpty()) << output;
        }
    }
    ASSERT_EQ(running, 1);
    // Every other start's message reached it, once: its link, or nothing for a plain start.
    EXPECT_EQ(taken.count("Took a later start's message"), starts - 1) << taken.toStdString();
    for (int i = 0; i < starts; i += 2) {
        const QByteArray message = QStringLiteral("message \"quirefold://start-%1\"").arg(i).toUtf8();
        const bool itsOwn = programs[std::size_t(i)]->isRunning() || programs[std::size_t(i)]->output() == taken;
        EXPECT_EQ(taken.count(message), itsOwn ? 0 : 1) << message.toStdString() << "\n" << taken.toStdString();
    }
}

// A link that is no link, given to the start that opens the library, is not dropped by the
// library's opening: the window says so.
TEST_F(InstanceProcess, AnInvalidLinkGivenToTheStartThatOpensTheLibraryIsSaidToBeSo)
{
    rememberLibrary();
    ProgramProcess program(drivenEnvironment(), {QStringLiteral("quirefold://not-a-link")});
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(program.waitUntilReady()) << program.output().toStdString();
    EXPECT_EQ(program.readiness(), "library open");
    // Shown a turn or two of the loop after the error was set.
    QByteArray alert;
    (void)QTest::qWaitFor([&] { return (alert = ask(program, "alert")) != "alert none"; }, 30000);
    EXPECT_EQ(alert.toStdString(), "alert This is not a valid Quirefold local link.");
    program.terminate();
    EXPECT_TRUE(program.waitForFinished());
    EXPECT_TRUE(program.endedCleanly()) << program.output().toStdString();
}

// A start looks once at which library it opens: one it found unavailable (a network folder not
// yet there, say), and so did not look at for another program holding it, is not opened when it
// is there a moment later. The program runs under strace, which fails its first look at the
// library's database as if it were not there.
TEST_F(InstanceProcess, AStartOpensOnlyTheLibraryItLookedAt)
{
    if (!straceTraces())
        GTEST_SKIP() << "strace cannot trace a program here";
    const QString root = rememberLibrary();
    // Each kind of look fails the first time in each thread.
    const QString looks = QStringLiteral("access,faccessat,faccessat2,newfstatat,statx,stat,lstat");
    ProgramProcess traced(tracedEnvironment(), {});
    traced.runInOwnProcessGroup();
    traced.runUnder(tracedBy(QDir(root).filePath(QStringLiteral("library.sqlite")),
                             {QStringLiteral("-e"), QStringLiteral("trace=") + looks, QStringLiteral("-e"),
                              QStringLiteral("inject=%1:error=ENOENT:when=1").arg(looks)}));
    GroupEnd end;
    ASSERT_TRUE(traced.start());
    end.leader = traced.processId();
    ASSERT_TRUE(traced.waitUntilReady()) << traced.output().toStdString();
    EXPECT_EQ(traced.readiness(), "no library open");
    EXPECT_FALSE(test::lockHolderOf(root)) << "opened a library the start did not look at";
    // The program itself is ended: strace, ended, would let it run on. It ends strace with its status.
    const qint64 program = onlyChildOf(traced.processId());
    ASSERT_GT(program, 0);
    ::kill(pid_t(program), SIGTERM);
    EXPECT_TRUE(traced.waitForFinished()) << "still running after SIGTERM";
    EXPECT_TRUE(traced.endedCleanly()) << traced.output().toStdString();
    end.leader = 0;
}

// A library folder whose file calls are slow (a network folder) does not freeze the window while
// its lock is taken: a later start hands its link over meanwhile. The program runs under strace,
// which holds up the writing of the lock's note.
TEST_F(InstanceProcess, TakingTheLibraryLockInASlowFolderLeavesTheWindowAnswering)
{
    if (!straceTraces())
        GTEST_SKIP() << "strace cannot trace a program here";
    const QString root = rememberLibrary();
    ProgramProcess traced(tracedEnvironment(), {});
    traced.runInOwnProcessGroup();
    traced.runUnder(tracedBy(LibraryLock::lockPath(root), {QStringLiteral("-e"), QStringLiteral("trace=ftruncate"),
                                                           QStringLiteral("-e"),
                                                           QStringLiteral("inject=ftruncate:delay_enter=600s")}));
    GroupEnd end;  // the tracer and the program, held up as they are
    ASSERT_TRUE(traced.start());
    end.leader = traced.processId();
    // Taken, its note not yet written: the lock's file calls are held up there.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<LibraryLock::Holder> holder = test::lockHolderOf(root);
            return holder && holder->processId == 0;
        },
        ProgramProcess::processLimitMs))
        << traced.output().toStdString();

    ProgramProcess later(m_home, {QStringLiteral("quirefold://while-the-folder-is-slow")});
    ASSERT_TRUE(later.start());
    EXPECT_TRUE(later.waitForFinished()) << later.output().toStdString();
    EXPECT_TRUE(later.endedCleanly()) << later.output().toStdString();
}

// A library folder that stops answering, as a network share can: the window shows and answers all
// the same and says what it waits for, and the library opens once the folder answers. The main
// thread makes no call on the folder, neither at the start nor once the library is open and the
// folder stops answering again (a rescan, the rebuilds of the home and the menus).
TEST_F(InstanceProcess, AStalledLibraryFolderLeavesTheWindowAnswering)
{
    const QString root = rememberLibrary();
    const QString log = m_home.filePath(QStringLiteral("stall.log"));
    const QStringList stalled{QStringLiteral("all hang ") + root};
    test::StallRules rules(m_home.filePath(QStringLiteral("stall.rules")), stalled);
    QProcessEnvironment environment = drivenEnvironment();
    test::preloadStallShim(environment, rules, log);
    ProgramProcess program(environment, {});
    ASSERT_TRUE(program.start());
    const auto mainThreadCalls = [&] {
        QStringList calls;
        for (const test::StalledCall& call : test::readStallLog(log))
            if (call.onMainThread)
                calls << call.call + QLatin1Char(' ') + call.path;
        return calls.join(QLatin1Char('\n')).toStdString();
    };

    ASSERT_TRUE(QTest::qWaitFor([&] { return ask(program, "visible home.waiting").endsWith(" yes"); },
                                test::waitLimitMs))
        << program.output().toStdString() << mainThreadCalls();
    EXPECT_FALSE(program.output().contains(ProgramProcess::readinessPrefix));
    // The folder answers; its calls are still logged, the opening's watches on it among them.
    const QStringList answering{QStringLiteral("all 0 ") + root};
    rules.set(answering);
    ASSERT_TRUE(program.waitUntilReady()) << program.output().toStdString();
    EXPECT_EQ(program.readiness(), "library open");
    // The opening's own scan has ended: the rescan can be asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ask(program, "enabled Rescan Library").endsWith(" yes"); },
                                test::waitLimitMs));

    rules.set(stalled);
    ASSERT_EQ(ask(program, "menu Rescan Library"), "menu done");
    EXPECT_EQ(ask(program, "visible home.waiting"), "visible home.waiting no");
    EXPECT_EQ(mainThreadCalls(), "");
    rules.clear();
    program.terminate();
    EXPECT_TRUE(program.waitForFinished()) << "still running after SIGTERM";
}

// A library chosen while the remembered one's folder does not answer opens all the same: neither
// the window nor the other library's opening waits for the stalled folder.
TEST_F(InstanceProcess, ALibraryChosenWhileTheRememberedOneHangsOpens)
{
    const QString root = rememberLibrary();
    const QString other = m_home.filePath(QStringLiteral("Local/Quirefold"));
    {
        LibraryStore created{DirectLibraryAccess(other)};
    }
    test::StallRules rules(m_home.filePath(QStringLiteral("stall.rules")), {QStringLiteral("all hang ") + root});
    QProcessEnvironment environment = drivenEnvironment();
    test::preloadStallShim(environment, rules, m_home.filePath(QStringLiteral("stall.log")));
    ProgramProcess program(environment, {});
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ask(program, "visible home.waiting").endsWith(" yes"); },
                                test::waitLimitMs))
        << program.output().toStdString();

    ASSERT_EQ(ask(program, "choose-menu Choose Library\u2026|" + other.toUtf8()), "choose-menu done");
    ASSERT_TRUE(program.waitUntilReady()) << program.output().toStdString();
    EXPECT_EQ(program.readiness(), "library open");
    EXPECT_EQ(ask(program, "visible home.waiting"), "visible home.waiting no");
    rules.clear();
    program.terminate();
    EXPECT_TRUE(program.waitForFinished()) << "still running after SIGTERM";
}

// A start whose library's lock does not answer (a network folder) shows its window meanwhile, which
// says what it waits for, and once the lock says who holds the library, hands its link to that
// program and ends, as any start does.
TEST_F(InstanceProcess, AStartWhoseLockAnswersSlowlyStillHandsOver)
{
    const QString root = rememberLibrary();
    const QString socket = m_home.filePath(QStringLiteral("holder.socket"));
    test::StandInInstance holderInstance(socket);
    ASSERT_TRUE(holderInstance.isValid());
    test::ForeignLibraryHolder holder(root, LibraryLock::Holder::thisProcess(socket).toNote());
    ASSERT_TRUE(holder.holds());

    QProcessEnvironment environment = environmentWithRuntime(m_home.filePath(QStringLiteral("other-runtime")));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(QUIREFOLD_DRIVER_PLUGINS));
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("quirefolddriver"));
    test::StallRules rules(m_home.filePath(QStringLiteral("stall.rules")),
                           {QStringLiteral("open,fcntl hang ") + LibraryLock::lockPath(root)});
    test::preloadStallShim(environment, rules, m_home.filePath(QStringLiteral("stall.log")));
    ProgramProcess later(environment, {QStringLiteral("quirefold://from-a-slow-folder")});
    ASSERT_TRUE(later.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ask(later, "visible home.waiting").endsWith(" yes"); },
                                test::waitLimitMs))
        << later.output().toStdString();

    rules.clear();
    const int connection = holderInstance.accept(ProgramProcess::processLimitMs);
    ASSERT_GE(connection, 0) << "no hand-over came\n" << later.output().toStdString();
    EXPECT_EQ(test::StandInInstance::readLine(connection, ProgramProcess::processLimitMs),
              QByteArray("quirefold://from-a-slow-folder\n"));
    EXPECT_TRUE(test::StandInInstance::send(connection, "ready\n"));
    EXPECT_EQ(test::StandInInstance::readLine(connection, ProgramProcess::processLimitMs), QByteArray("go\n"));
    EXPECT_TRUE(test::StandInInstance::send(connection, "taken\n"));
    ::close(connection);
    EXPECT_TRUE(later.waitForFinished()) << later.output().toStdString();
    EXPECT_TRUE(later.endedCleanly()) << later.output().toStdString();
    EXPECT_TRUE(later.readiness().isEmpty()) << "opened the library beside its holder";
}

// A start that gives up on a frozen program says so in a window, and the program, once it
// runs again, still takes a later start's hand-over.
TEST_F(InstanceProcess, AStartThatGivesUpSaysSoInAWindow)
{
    startFirst();
    ::kill(pid_t(m_first.processId()), SIGSTOP);
    {
        ProgramProcess later(m_home, {QStringLiteral("quirefold://given-up")});
        ASSERT_TRUE(later.start());
        expectProblemShown(later, "The link was not opened.");
        EXPECT_TRUE(later.output().contains("did not respond")) << later.output().toStdString();
    }
    ::kill(pid_t(m_first.processId()), SIGCONT);

    ProgramProcess again(m_home);
    ASSERT_TRUE(again.start());
    EXPECT_TRUE(again.waitForFinished());
    EXPECT_TRUE(again.endedCleanly()) << again.output().toStdString();
    endFirst();
}

// A folder in place of the socket: the first start runs without it, a later one does not run
// beside it and says what is in the way.
TEST_F(InstanceProcess, AFolderAtTheSocketPathStillLetsOnlyOneRun)
{
    ASSERT_TRUE(QDir().mkpath(socketPath()));
    {
        QFile kept(QDir(socketPath()).filePath(QStringLiteral("kept")));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    }
    startFirst();

    ProgramProcess later(m_home, {QStringLiteral("quirefold://blocked")});
    ASSERT_TRUE(later.start());
    expectProblemShown(later, "is not a socket");
    EXPECT_TRUE(later.output().contains(QFile::encodeName(socketPath()))) << later.output().toStdString();
    endFirst();
}

}  // namespace
}  // namespace qf::e2e
