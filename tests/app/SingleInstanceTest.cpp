#include "app/SingleInstance.h"
#include "support/WaitLimit.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qf {
namespace {

using Claim = SingleInstance::Claim;

using test::waitLimitMs;

// A later start in its own thread, as the real one runs in its own process: the hand-over waits
// for the running instance's answer, which this thread's event loop gives.
std::future<Claim> startLater(const QString& socket, const QString& message, SingleInstance::Timing timing = {})
{
    return std::async(std::launch::async, [socket, message, timing] {
        SingleInstance later(socket, timing);
        return later.claim(message);
    });
}

Claim waitFor(std::future<Claim>& claim)
{
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return claim.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, waitLimitMs));
    return claim.get();
}

sockaddr_un addressOf(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()));
    return address;
}

ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

int openDescriptorCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

bool readable(int descriptor)
{
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

// Lowers this process's limit of open files for the scope, so that a flood can exhaust it.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

// A child process that opens `count` silent connections to the socket and holds them until
// `release` closes; then one more that sends a message and waits for its answer, which comes
// once the receiver has worked through all the others. It writes one byte to `ready` after.
pid_t forkFlood(const QString& path, int count, const int (&ready)[2], const int (&release)[2])
{
    const sockaddr_un address = addressOf(path);
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    ::alarm(60);
    ::close(ready[0]);
    ::close(release[1]);
    const auto connectOne = [&address] {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (descriptor >= 0 && ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(descriptor);
            return -1;
        }
        return descriptor;
    };
    for (int i = 0; i < count; ++i)
        connectOne();
    if (const int last = connectOne(); last >= 0) {
        const char line[] = "quirefold://flood-done\n";
        if (::write(last, line, sizeof line - 1) == ssize_t(sizeof line - 1)) {
            char answer[3];
            [[maybe_unused]] const auto count = ::read(last, answer, sizeof answer);
        }
    }
    const char byte = 'r';
    [[maybe_unused]] const auto written = ::write(ready[1], &byte, 1);
    char ignored;
    [[maybe_unused]] const auto read = ::read(release[0], &ignored, 1);
    ::_exit(0);
}

TEST(SingleInstanceTest, ALaterStartHandsItsLinkToTheFirst)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath("q.socket");
    SingleInstance first(socket);
    ASSERT_EQ(first.claim({}), Claim::primary);
    EXPECT_TRUE(first.isPrimary());
    EXPECT_TRUE(first.isListening());
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    auto second = startLater(socket, QStringLiteral("quirefold://abcdefghjk"));
    EXPECT_EQ(waitFor(second), Claim::handedOver);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("quirefold://abcdefghjk"));

    auto third = startLater(socket, {});
    EXPECT_EQ(waitFor(third), Claim::handedOver);
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received.at(1).at(0).toString(), QString());
}

TEST(SingleInstanceTest, OversizedOrUnfinishedMessagesAreDropped)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath("q.socket");
    SingleInstance first(socket);
    ASSERT_EQ(first.claim({}), Claim::primary);
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    QLocalSocket flood;
    flood.connectToServer(socket);
    ASSERT_TRUE(flood.waitForConnected(1000));
    flood.write(QByteArray(SingleInstance::maximumMessageBytes + 100, 'a'));
    flood.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return flood.state() == QLocalSocket::UnconnectedState; }, waitLimitMs));

    QLocalSocket unfinished;
    unfinished.connectToServer(socket);
    ASSERT_TRUE(unfinished.waitForConnected(1000));
    unfinished.write("quirefold://abc");
    unfinished.disconnectFromServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return unfinished.state() == QLocalSocket::UnconnectedState; }, waitLimitMs));

    // Served in order: the only message that arrives is the whole one sent last.
    auto later = startLater(socket, QStringLiteral("quirefold://whole"));
    EXPECT_EQ(waitFor(later), Claim::handedOver);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("quirefold://whole"));
}

TEST(SingleInstanceTest, ASocketNobodyAnswersOnIsTakenOver)
{
    QTemporaryDir dir;
    // A plain file, and a socket whose process died without removing it.
    const QString plain = dir.filePath("plain.socket");
    {
        QFile stale(plain);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    const QString dead = dir.filePath("dead.socket");
    {
        const sockaddr_un address = addressOf(dead);
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(descriptor);
    }
    for (const QString& socket : {plain, dead}) {
        SingleInstance instance(socket);
        EXPECT_EQ(instance.claim({}), Claim::primary) << socket.toStdString();
        EXPECT_TRUE(instance.isListening());
        auto later = startLater(socket, QStringLiteral("quirefold://x"));
        EXPECT_EQ(waitFor(later), Claim::handedOver);
    }
}

// A process that holds the socket but does not accept (busy or stuck) keeps it: a later start
// reports that nobody answered instead of deleting the socket and running a second instance.
TEST(SingleInstanceTest, ASocketThatIsThereButSlowIsNeverTakenOver)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath("q.socket");
    const sockaddr_un address = addressOf(socket);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> waiting;  // fill the backlog: further connections are refused with EAGAIN
    for (int i = 0; i < 64; ++i) {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const bool connected = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        waiting.push_back(descriptor);
        if (!connected)
            break;
    }
    const ino_t before = inodeOf(socket);

    SingleInstance::Timing quick;
    quick.handOver = std::chrono::milliseconds(300);
    SingleInstance later(socket, quick);
    EXPECT_EQ(later.claim(QStringLiteral("quirefold://x")), Claim::unanswered);
    EXPECT_FALSE(later.isPrimary());
    EXPECT_EQ(inodeOf(socket), before);

    for (int descriptor : waiting)
        ::close(descriptor);
    ::close(listener);
}

// Hundreds of connections held open against a process short of file descriptors: it serves a
// bounded number at a time, keeps its socket, and a later start still reaches it.
TEST(SingleInstanceTest, AFloodOfHeldConnectionsDoesNotEndListening)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath("q.socket");
    SingleInstance first(socket);
    ASSERT_EQ(first.claim({}), Claim::primary);
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const pid_t flood = forkFlood(socket, 400, ready, release);
    ASSERT_GT(flood, 0);
    {
        const DescriptorLimit limit(rlim_t(openDescriptorCount() + 64));
        ASSERT_TRUE(QTest::qWaitFor([&] { return readable(ready[0]); }, 30000));
        EXPECT_TRUE(first.isListening());
        EXPECT_NE(inodeOf(socket), ino_t(0));
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("quirefold://flood-done"));

        auto later = startLater(socket, QStringLiteral("quirefold://after-the-flood"));
        EXPECT_EQ(waitFor(later), Claim::handedOver);
        ASSERT_EQ(received.size(), 2);
        EXPECT_EQ(received.at(1).at(0).toString(), QStringLiteral("quirefold://after-the-flood"));
    }
    ::close(release[1]);
    int status = 0;
    ::waitpid(flood, &status, 0);
    for (int descriptor : {ready[0], ready[1], release[0]})
        ::close(descriptor);
}

// accept() failing for lack of descriptors (used up elsewhere in the process) pauses accepting;
// the socket stays, and the waiting start is served once descriptors are free again.
TEST(SingleInstanceTest, AcceptFailingForLackOfDescriptorsKeepsTheSocket)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath("q.socket");
    SingleInstance first(socket);
    ASSERT_EQ(first.claim({}), Claim::primary);
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const sockaddr_un address = addressOf(socket);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(60);
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(2);
        const char line[] = "quirefold://waited\n";
        if (::write(descriptor, line, sizeof line - 1) != ssize_t(sizeof line - 1))
            ::_exit(3);
        const char byte = 'c';
        [[maybe_unused]] const auto written = ::write(ready[1], &byte, 1);
        char answer[3] = {};
        const ssize_t count = ::read(descriptor, answer, sizeof answer);
        ::_exit(count == 3 && std::memcmp(answer, "ok\n", 3) == 0 ? 0 : 4);
    }

    {
        const DescriptorLimit limit(rlim_t(openDescriptorCount() + 16));
        std::vector<int> used;
        for (int descriptor; (descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            used.push_back(descriptor);
        ASSERT_TRUE(QTest::qWaitFor([&] { return readable(ready[0]); }, waitLimitMs));
        // The connection waits to be accepted; this turn of the loop tries and fails.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(first.isListening());
        EXPECT_NE(inodeOf(socket), ino_t(0));
        EXPECT_EQ(received.size(), 0);
        for (int descriptor : used)
            ::close(descriptor);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 1; }, waitLimitMs));
    EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("quirefold://waited"));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace qf
