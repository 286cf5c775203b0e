#include "platform/core/LibraryLock.h"
#include "platform/core/BackgroundWork.h"
#include "support/ForeignLibraryHolder.h"
#include "support/WaitLimit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qf {
namespace {

using Holder = LibraryLock::Holder;
using Kind = LibraryLock::Refusal::Kind;

// Runs `work` on a thread of its own and waits for it: what the thread changes of itself
// (its user, its filter of system calls) stays with it.
void onAThreadOfItsOwn(const std::function<void()>& work)
{
    std::thread thread(work);
    thread.join();
}

// The calling thread alone becomes the user `user` (the C library would change every thread).
bool becomeUserInThisThread(uid_t user)
{
    return ::syscall(SYS_setgroups, 0, nullptr) == 0 && ::syscall(SYS_setresgid, user, user, user) == 0
           && ::syscall(SYS_setresuid, user, user, user) == 0;
}

// The calling thread's taking of byte-range locks fails with `error`, as on a file system
// without them.
bool refuseLocksInThisThread(int error)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fcntl, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_OFD_SETLK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
           && ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// The calling thread's calls of the system call `number` wait, each, until `letGoOn` is called
// for it on the descriptor given (a supervisor of the thread's calls, as for a folder that does
// not answer); -1 where a thread cannot have its calls supervised here.
int stallInThisThread(long number)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return int(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
}

// Waits for the next stalled call on `supervisor` and returns its id; 0 when none came in time.
std::uint64_t nextStalledCall(int supervisor)
{
    pollfd entry{supervisor, POLLIN, 0};
    if (::poll(&entry, 1, test::waitLimitMs) != 1)
        return 0;
    seccomp_notif_sizes sizes{};
    if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0)
        return 0;
    std::vector<char> buffer(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    auto* call = reinterpret_cast<seccomp_notif*>(buffer.data());
    return ::ioctl(supervisor, SECCOMP_IOCTL_NOTIF_RECV, call) == 0 ? call->id : 0;
}

// Lets the stalled call `id` go on as it was made.
void letGoOn(int supervisor, std::uint64_t id)
{
    seccomp_notif_sizes sizes{};
    ::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes);
    std::vector<char> buffer(std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    auto* answer = reinterpret_cast<seccomp_notif_resp*>(buffer.data());
    answer->id = id;
    answer->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    ::ioctl(supervisor, SECCOMP_IOCTL_NOTIF_SEND, answer);
}

// Whether the descriptor of this process open on `path` has O_NONBLOCK set; none when no
// descriptor is open on it.
std::optional<bool> openWithoutBlocking(const QString& path)
{
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& name : descriptors.entryList(QDir::Files | QDir::System)) {
        if (QFile::symLinkTarget(descriptors.filePath(name)) != path)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + name);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("flags:"))
                return (line.mid(6).trimmed().toUInt(nullptr, 8) & O_NONBLOCK) != 0;
    }
    return std::nullopt;
}

Holder elsewhere()
{
    return {QStringLiteral("far-away"), QStringLiteral("0123456789abcdef0123456789abcdef"), 4242,
            QStringLiteral("reader"), QStringLiteral("/run/user/1000/quirefold.socket")};
}

// One program at a time has a library, whichever session it runs in: a holder's lock refuses
// every other, names its holder, and goes with its last handle.
TEST(LibraryLockTest, OneProgramAtATimeHoldsALibrary)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    {
        test::ForeignLibraryHolder other(root.path(), elsewhere().toNote());
        ASSERT_TRUE(other.holds());
        const LibraryLock::Taking refused = LibraryLock::take(root.path(), Holder::thisProcess());
        ASSERT_FALSE(refused.lock);
        EXPECT_EQ(refused.refusal.kind, Kind::held);
        EXPECT_EQ(refused.refusal.holder, elsewhere());
        EXPECT_TRUE(refused.refusal.message.contains(QStringLiteral("“far-away” (process 4242)")))
            << refused.refusal.message.toStdString();
        EXPECT_TRUE(refused.refusal.message.contains(root.path())) << refused.refusal.message.toStdString();
    }

    // Its holder gone, the lock is this process's, whatever the note left behind said.
    const Holder here = Holder::thisProcess(QStringLiteral("/tmp/here.socket"));
    LibraryLock::Taking first = LibraryLock::take(root.path(), here);
    ASSERT_TRUE(first.lock) << first.refusal.message.toStdString();
    LibraryLock::Taking second = LibraryLock::take(root.path(), Holder::thisProcess());
    ASSERT_TRUE(second.lock) << "this process refused its own library";
    {
        test::ForeignLibraryHolder other(root.path(), elsewhere().toNote());
        EXPECT_FALSE(other.holds()) << "taken beside this process";
    }
    first.lock.reset();
    {
        test::ForeignLibraryHolder other(root.path(), elsewhere().toNote());
        EXPECT_FALSE(other.holds()) << "let go while a handle is left";
    }
    second.lock.reset();
    waitForBackgroundWork();  // let go of on a pool thread
    test::ForeignLibraryHolder other(root.path(), elsewhere().toNote());
    EXPECT_TRUE(other.holds()) << "kept after the last handle went";
}

// A held lock file's reads and writes block as a plain file's do: a network or user-space file
// system that honours O_NONBLOCK would fail the note's write when it has to wait.
TEST(LibraryLockTest, TheLockFileIsUsedAsAPlainFile)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const LibraryLock::Taking taken = LibraryLock::take(root.path(), Holder::thisProcess());
    ASSERT_TRUE(taken.lock) << taken.refusal.message.toStdString();
    EXPECT_EQ(openWithoutBlocking(LibraryLock::lockPath(root.path())), std::optional<bool>(false));
}

// The main thread, which answers the user, lets go of a lock without its file calls: a pool
// thread makes them. Here every pool thread is kept busy until the check is made.
TEST(LibraryLockTest, TheMainThreadLetsGoOfALockWithoutItsFileCalls)
{
    // The application's thread is the main thread.
    int argc = 1;
    char name[] = "quirefold_tests";
    char* argv[] = {name, nullptr};
    std::optional<QCoreApplication> application;
    if (!QCoreApplication::instance())
        application.emplace(argc, argv);
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    LibraryLock::Taking taken = LibraryLock::take(root.path(), Holder::thisProcess());
    ASSERT_TRUE(taken.lock) << taken.refusal.message.toStdString();
    std::promise<void> free;
    const std::shared_future<void> freed = free.get_future().share();
    for (int i = 0; i < QThread::idealThreadCount() + 2; ++i)
        runInBackground(BackgroundWork::releasing, [freed] { freed.wait(); });
    taken.lock.reset();
    EXPECT_TRUE(QFile::exists(LibraryLock::lockPath(root.path()))) << "removed on the main thread";
    free.set_value();
    waitForBackgroundWork();
    EXPECT_FALSE(QFile::exists(LibraryLock::lockPath(root.path())));
    test::ForeignLibraryHolder other(root.path(), elsewhere().toNote());
    EXPECT_TRUE(other.holds());
}

// The lock of a library whose folder does not answer (its lock file's calls stall) keeps no other
// library of this process waiting: not a take, not a release.
TEST(LibraryLockTest, AStalledLibraryKeepsNoOtherLibraryWaiting)
{
    QTemporaryDir stalled;
    QTemporaryDir other;
    ASSERT_TRUE(stalled.isValid() && other.isValid());
    const Holder here = Holder::thisProcess();
    // Another library taken and let go of on a thread of its own, while the stalled one's call
    // waits; true when that ended within the limit.
    const auto otherLibraryAnswers = [&] {
        auto ended = std::make_shared<std::promise<bool>>();
        std::future<bool> answered = ended->get_future();
        std::thread([path = other.path(), here, ended] {
            LibraryLock::Taking taken = LibraryLock::take(path, here);
            const bool took = bool(taken.lock);
            taken.lock.reset();
            ended->set_value(took);
        }).detach();
        return answered.wait_for(std::chrono::milliseconds(test::waitLimitMs)) == std::future_status::ready
               && answered.get();
    };
    struct Case {
        const char* name;
        long call;
        bool held;  // the stalled library's lock is held first, and the stall is in its release
    };
    const Case cases[] = {
        {"a take stalled opening its file", SYS_openat, false},
        {"a release stalled removing its file", SYS_unlink, true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        std::promise<int> supervised;
        std::future<int> supervisor = supervised.get_future();
        std::thread stalling([&] {
            LibraryLock::Taking taken;
            if (each.held)
                taken = LibraryLock::take(stalled.path(), here);
            const int descriptor = stallInThisThread(each.call);
            supervised.set_value(descriptor);
            if (descriptor < 0)
                return;
            if (each.held)
                taken.lock.reset();  // off the main thread: let go of here
            else
                taken = LibraryLock::take(stalled.path(), here);
        });
        const int descriptor = supervisor.get();
        if (descriptor < 0) {
            stalling.join();
            GTEST_SKIP() << "a thread cannot have its calls supervised here";
        }
        const std::uint64_t call = nextStalledCall(descriptor);
        ASSERT_NE(call, 0u) << "the stalled library made no call";
        EXPECT_TRUE(otherLibraryAnswers()) << "another library waited for the stalled one";
        letGoOn(descriptor, call);
        stalling.join();
        ::close(descriptor);
    }
}

// A holder of this computer whose process is gone (its lock on its way out, or kept by what it
// left running) is not named by a process number nobody can find.
TEST(LibraryLockTest, AHolderOfThisComputerThatIsGoneIsNotNamedByItsNumber)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A process that has ended: its number is free.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    Holder gone = Holder::thisProcess(QStringLiteral("/tmp/gone.socket"));
    gone.processId = ended;
    test::ForeignLibraryHolder other(root.path(), gone.toNote());
    ASSERT_TRUE(other.holds());
    const LibraryLock::Taking refused = LibraryLock::take(root.path(), Holder::thisProcess());
    ASSERT_FALSE(refused.lock);
    EXPECT_EQ(refused.refusal.holder, gone) << "the note is read as written";
    EXPECT_FALSE(refused.refusal.message.contains(QStringLiteral("process"))) << refused.refusal.message.toStdString();
    EXPECT_TRUE(refused.refusal.message.contains(QStringLiteral("another Quirefold")))
        << refused.refusal.message.toStdString();
}

// The stand-in for another program, when it cannot start (no descriptor left for its second
// pipe), leaves none of its descriptors open.
TEST(LibraryLockTest, AForeignHolderThatCannotStartLeavesNoDescriptorOpen)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The lowest free descriptors, and a limit that lets one pipe be made but not two.
    std::vector<int> free;
    for (int descriptor = 0; free.size() < 3; ++descriptor)
        if (::fcntl(descriptor, F_GETFD) < 0 && errno == EBADF)
            free.push_back(descriptor);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = rlim_t(free[2]);
    {
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        test::ForeignLibraryHolder other(root.path(), elsewhere().toNote());
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        EXPECT_FALSE(other.holds());
    }
    for (const int descriptor : {free[0], free[1]})
        EXPECT_LT(::fcntl(descriptor, F_GETFD), 0) << "descriptor " << descriptor << " left open";
}

// The note says who holds a library as well as it can: a process of this computer, another
// user's, another computer's, or one whose note is not written yet.
TEST(LibraryLockTest, TheMessageNamesTheHolderAsFits)
{
    const Holder here = Holder::thisProcess();
    Holder sameUser = here;
    sameUser.processId = 77;
    Holder otherUser = here;
    otherUser.processId = 77;
    otherUser.user = QStringLiteral("someone-else");
    Holder sameNameElsewhere = elsewhere();
    sameNameElsewhere.host = here.host;
    struct Case {
        const char* name;
        std::optional<Holder> holder;
        QString words;
    };
    const std::vector<Case> cases = {
        {"this computer", sameUser, QStringLiteral("another Quirefold on this computer (process 77)")},
        {"another user", otherUser,
         QStringLiteral("Quirefold of the user “someone-else” on this computer (process 77)")},
        {"another computer", elsewhere(),
         QStringLiteral("Quirefold of the user “reader” on the computer “far-away” (process 4242)")},
        {"another computer of the same name", sameNameElsewhere, QStringLiteral("on the computer “%1”").arg(here.host)},
        {"no note yet", std::nullopt, QStringLiteral("open in another Quirefold.")},
        {"an empty note", Holder{}, QStringLiteral("open in another Quirefold.")},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        if (each.holder) {
            EXPECT_EQ(Holder::fromNote(each.holder->toNote()), *each.holder);
        }
        const QString message = LibraryLock::heldMessage(QStringLiteral("/books/Quirefold"), each.holder,
                                                         LibraryLock::Remedy::startAgain);
        EXPECT_TRUE(message.contains(each.words)) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("start Quirefold again"))) << message.toStdString();
    }
}

// Whatever lies at the lock's path instead of a file, nothing waits on it and the message says
// what to remove; once it is gone, the library can be had.
TEST(LibraryLockTest, SomethingElseAtTheLockPathIsNamedForRemoval)
{
    struct Case {
        const char* name;
        std::function<void(const QByteArray&)> put;
        QString words;
    };
    const std::vector<Case> cases = {
        {"a folder", [](const QByteArray& path) { ASSERT_EQ(::mkdir(path.constData(), 0700), 0); },
         QStringLiteral("is a folder")},
        {"a named pipe", [](const QByteArray& path) { ASSERT_EQ(::mkfifo(path.constData(), 0600), 0); },
         QStringLiteral("is a named pipe")},
        {"a link to nowhere", [](const QByteArray& path) { ASSERT_EQ(::symlink("/nowhere/at/all", path.constData()), 0); },
         QStringLiteral("is a symbolic link")},
        {"a socket",
         [](const QByteArray& path) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(std::size_t(path.size()), sizeof address.sun_path);
             std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
             const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             ::close(descriptor);
         },
         QStringLiteral("is a socket")},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString path = LibraryLock::lockPath(root.path());
        each.put(QFile::encodeName(path));
        const LibraryLock::Taking refused = LibraryLock::take(root.path(), Holder::thisProcess());
        ASSERT_FALSE(refused.lock);
        EXPECT_EQ(refused.refusal.kind, Kind::unusable);
        EXPECT_TRUE(refused.refusal.message.contains(each.words)) << refused.refusal.message.toStdString();
        EXPECT_TRUE(refused.refusal.message.contains(QStringLiteral("Remove “%1”").arg(path))) << refused.refusal.message.toStdString();
        EXPECT_EQ(test::lockHolderOf(root.path()), std::nullopt);

        ASSERT_TRUE(QFile::remove(path) || QDir().rmdir(path));
        EXPECT_TRUE(LibraryLock::take(root.path(), Holder::thisProcess()).lock);
    }
}

// A lock file left in the user's library folder that this user cannot open for writing (a
// program of another user, run with sudo say, was killed): the message names the file, its
// owner and what to remove, not the folder's permissions; once it is removed, which the
// folder's owner can do, the library can be had. As root, a thread of this test becomes another
// user whose folder it is, and the file is root's; otherwise the file is this user's own, with
// permissions that let nobody use it.
TEST(LibraryLockTest, ALeftOverLockThatThisUserCannotUseIsNamedWithWhatToRemove)
{
    const bool asRoot = ::geteuid() == 0;
    constexpr uid_t otherUser = 65534;
    struct Case {
        const char* name;
        mode_t mode;
        QString words;
    };
    const std::vector<Case> cases =
        asRoot ? std::vector<Case>{{"readable", 0644, QStringLiteral("No Quirefold holds it: remove “%1”")},
                                   {"unreadable", 0600,
                                    QStringLiteral("If no Quirefold of that user has this library open, remove “%1”")}}
               : std::vector<Case>{{"unreadable", 0000,
                                    QStringLiteral("If no other Quirefold has this library open, remove “%1”")}};
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString path = LibraryLock::lockPath(root.path());
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(Holder::thisProcess().toNote());
        }
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), each.mode), 0);
        if (asRoot) {
            ASSERT_EQ(::chown(QFile::encodeName(root.path()).constData(), otherUser, otherUser), 0);
        }

        bool becameOther = !asRoot;
        LibraryLock::Taking refused;
        bool removed = false;
        LibraryLock::Taking afterwards;
        onAThreadOfItsOwn([&] {
            if (asRoot && !(becameOther = becomeUserInThisThread(otherUser)))
                return;
            refused = LibraryLock::take(root.path(), Holder::thisProcess());
            removed = ::unlink(QFile::encodeName(path).constData()) == 0;
            afterwards = LibraryLock::take(root.path(), Holder::thisProcess());
            afterwards.lock.reset();
        });
        if (!becameOther)
            GTEST_SKIP() << "a thread cannot become another user here";
        ASSERT_FALSE(refused.lock);
        const QString message = refused.refusal.message;
        EXPECT_EQ(refused.refusal.kind, Kind::unusable);
        EXPECT_TRUE(message.contains(each.words.arg(path))) << message.toStdString();
        if (asRoot) {
            EXPECT_TRUE(message.contains(QStringLiteral("“%1” belongs to the user “root”").arg(path)))
                << message.toStdString();
        }
        EXPECT_FALSE(message.contains(QStringLiteral("can be written to"))) << message.toStdString();
        EXPECT_TRUE(removed);
        EXPECT_TRUE(afterwards.refusal.message.isEmpty()) << afterwards.refusal.message.toStdString();
    }
}

// A file system without byte-range locks: the message says so, not that the folder cannot be
// written to.
TEST(LibraryLockTest, AFileSystemWithoutLocksIsSaidToHaveNone)
{
    for (const int error : {ENOLCK, EOPNOTSUPP}) {
        SCOPED_TRACE(error);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        bool refusing = false;
        LibraryLock::Taking refused;
        onAThreadOfItsOwn([&] {
            if ((refusing = refuseLocksInThisThread(error)))
                refused = LibraryLock::take(root.path(), Holder::thisProcess());
        });
        if (!refusing)
            GTEST_SKIP() << "a thread cannot filter its own system calls here";
        ASSERT_FALSE(refused.lock);
        const QString message = refused.refusal.message;
        EXPECT_EQ(refused.refusal.kind, Kind::unusable);
        EXPECT_TRUE(message.contains(QStringLiteral("does not support file locks"))) << message.toStdString();
        EXPECT_TRUE(message.contains(root.path())) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("can be written to"))) << message.toStdString();
        EXPECT_FALSE(QFile::exists(LibraryLock::lockPath(root.path()))) << "its file left behind";
        EXPECT_TRUE(LibraryLock::take(root.path(), Holder::thisProcess()).lock) << "refused beyond the filter";
    }
}

}  // namespace
}  // namespace qf
