#include "platform/core/LibraryLock.h"
#include "support/ForeignLibraryHolder.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qf {
namespace {

using Holder = LibraryLock::Holder;
using Kind = LibraryLock::Refusal::Kind;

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
        EXPECT_EQ(LibraryLock::holderOf(root.path()), elsewhere());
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
    EXPECT_EQ(LibraryLock::holderOf(root.path()), std::nullopt) << "this process is no other program";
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
    test::ForeignLibraryHolder other(root.path(), elsewhere().toNote());
    EXPECT_TRUE(other.holds()) << "kept after the last handle went";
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
        EXPECT_EQ(LibraryLock::holderOf(root.path()), std::nullopt);

        ASSERT_TRUE(QFile::remove(path) || QDir().rmdir(path));
        EXPECT_TRUE(LibraryLock::take(root.path(), Holder::thisProcess()).lock);
    }
}

}  // namespace
}  // namespace qf
