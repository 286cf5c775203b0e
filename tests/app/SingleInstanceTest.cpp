#include "app/SingleInstance.h"
#include "support/StandInInstance.h"
#include "support/WaitLimit.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <utility>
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
using namespace std::chrono_literals;

using test::waitLimitMs;

sockaddr_un addressOf(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()));
    return address;
}

int connectTo(const QString& path, int flags = 0)
{
    const sockaddr_un address = addressOf(path);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    if (descriptor >= 0 && ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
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

bool readable(int descriptor, int timeoutMs = 0)
{
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) == 1;
}

QByteArray readLine(int descriptor)
{
    return test::StandInInstance::readLine(descriptor, waitLimitMs);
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

// A later start in a child process, speaking the hand-over by hand: first `silent` connections
// that say nothing and stay open, then one that sends `message`, waits for "ready", answers
// "go" and waits for "taken". It reports on a pipe: 's' once the message is written, then 'h'
// when it was handed over or 'x' when not. It ends when this object goes.
class ForkedStart {
public:
    ForkedStart(const QString& socket, const QByteArray& message, int silent = 0)
    {
        int report[2];
        int release[2];
        EXPECT_EQ(::pipe2(report, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(release, O_CLOEXEC), 0);
        const QByteArray path = QFile::encodeName(socket);
        m_child = ::fork();
        if (m_child == 0) {
            ::close(report[0]);
            ::close(release[1]);
            run(path, message + '\n', silent, report[1]);
            char ignored;
            [[maybe_unused]] const auto read = ::read(release[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(release[0]);
        m_report = report[0];
        m_release = release[1];
    }
    ~ForkedStart()
    {
        ::close(m_release);
        ::close(m_report);
        int status = 0;
        if (m_child > 0)
            ::waitpid(m_child, &status, 0);
    }
    ForkedStart(const ForkedStart&) = delete;
    ForkedStart& operator=(const ForkedStart&) = delete;

    bool hasReported() { return readable(m_report); }
    // The next report, or 0 when none came.
    char report()
    {
        char byte = 0;
        return ::read(m_report, &byte, 1) == 1 ? byte : 0;
    }

private:
    static void run(const QByteArray& path, const QByteArray& line, int silent, int report)
    {
        ::alarm(60);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        const auto connectOne = [&address] {
            const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (descriptor >= 0
                && ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(descriptor);
                return -1;
            }
            return descriptor;
        };
        for (int i = 0; i < silent; ++i)
            connectOne();
        const int descriptor = connectOne();
        bool handedOver = false;
        if (descriptor >= 0 && ::write(descriptor, line.constData(), std::size_t(line.size())) == line.size()) {
            [[maybe_unused]] const auto sent = ::write(report, "s", 1);
            char answer[6] = {};
            char confirmation[6] = {};
            handedOver = ::read(descriptor, answer, sizeof answer) == 6 && std::memcmp(answer, "ready\n", 6) == 0
                         && ::send(descriptor, "go\n", 3, MSG_NOSIGNAL) == 3
                         && ::read(descriptor, confirmation, sizeof confirmation) == 6
                         && std::memcmp(confirmation, "taken\n", 6) == 0;
        }
        [[maybe_unused]] const auto written = ::write(report, handedOver ? "h" : "x", 1);
    }

    pid_t m_child = -1;
    int m_report = -1;
    int m_release = -1;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    // A later start in its own thread, as the real one runs in its own process: the hand-over
    // waits for the running instance's answer, which this thread's event loop gives.
    std::future<Claim> startLater(const QString& message, SingleInstance::Timing timing = {},
                                  QString* problem = nullptr)
    {
        return startWith([socket = m_socket, message, timing, problem] {
            SingleInstance later(socket, timing);
            const Claim claim = later.claim(message);
            if (problem)
                *problem = later.problem();
            return claim;
        });
    }

    // A QThread, since a later start that becomes the running instance listens with Qt.
    std::future<Claim> startWith(std::function<Claim()> start)
    {
        auto promise = std::make_shared<std::promise<Claim>>();
        std::future<Claim> claim = promise->get_future();
        m_threads.emplace_back(QThread::create([promise, start] { promise->set_value(start()); }));
        m_threads.back()->start();
        return claim;
    }

    void TearDown() override
    {
        for (const auto& thread : m_threads)
            thread->wait();
    }

    static Claim waitFor(std::future<Claim>& claim)
    {
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return claim.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                            waitLimitMs));
        return claim.get();
    }

    // The running instance, listening on the test's socket.
    SingleInstance& startFirst(SingleInstance::Timing timing = {})
    {
        m_first = std::make_unique<SingleInstance>(m_socket, timing);
        EXPECT_EQ(m_first->claim({}), Claim::primary);
        EXPECT_TRUE(m_first->isPrimary());
        m_received = std::make_unique<QSignalSpy>(m_first.get(), &SingleInstance::messageReceived);
        return *m_first;
    }

    QStringList received() const
    {
        QStringList messages;
        for (const QList<QVariant>& arguments : *m_received)
            messages.push_back(arguments.at(0).toString());
        return messages;
    }

    // The messages received once the receiver has read what was sent (a sender's claim ends
    // once the receiver confirmed its "go", on the turn that takes the message).
    QStringList receivedOnceRead(const QStringList& expected) const
    {
        // Whether it came is for the caller's comparison to say.
        [[maybe_unused]] const bool came = QTest::qWaitFor([&] { return received() == expected; }, waitLimitMs);
        return received();
    }

    static SingleInstance::Timing quickly()
    {
        SingleInstance::Timing timing;
        timing.handOver = 300ms;
        return timing;
    }

    QTemporaryDir m_dir;
    QString m_socket = m_dir.filePath(QStringLiteral("q.socket"));
    std::unique_ptr<SingleInstance> m_first;
    std::unique_ptr<QSignalSpy> m_received;
    std::vector<std::unique_ptr<QThread>> m_threads;
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsLinkToTheFirst)
{
    EXPECT_TRUE(startFirst().isListening());

    auto second = startLater(QStringLiteral("quirefold://abcdefghjk"));
    EXPECT_EQ(waitFor(second), Claim::handedOver);
    auto third = startLater(QString());
    EXPECT_EQ(waitFor(third), Claim::handedOver);
    const QStringList both{QStringLiteral("quirefold://abcdefghjk"), QString()};
    EXPECT_EQ(receivedOnceRead(both), both);
}

TEST_F(SingleInstanceTest, OversizedOrUnfinishedMessagesAreDropped)
{
    startFirst();

    QLocalSocket flood;
    flood.connectToServer(m_socket);
    ASSERT_TRUE(flood.waitForConnected(1000));
    flood.write(QByteArray(SingleInstance::maximumMessageBytes + 100, 'a'));
    flood.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return flood.state() == QLocalSocket::UnconnectedState; }, waitLimitMs));

    QLocalSocket unfinished;
    unfinished.connectToServer(m_socket);
    ASSERT_TRUE(unfinished.waitForConnected(1000));
    unfinished.write("quirefold://abc");
    unfinished.disconnectFromServer();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return unfinished.state() == QLocalSocket::UnconnectedState; }, waitLimitMs));

    // Served in order: the only message that arrives is the whole one sent last.
    auto later = startLater(QStringLiteral("quirefold://whole"));
    EXPECT_EQ(waitFor(later), Claim::handedOver);
    const QStringList whole{QStringLiteral("quirefold://whole")};
    EXPECT_EQ(receivedOnceRead(whole), whole);
}

// A sender that gave up has told its user so: the running instance never opens its link later,
// whichever side stopped waiting first. Each case ends with a hand-over that does arrive, behind
// the one given up on.
TEST_F(SingleInstanceTest, AMessageItsSenderGaveUpOnIsNeverActedOn)
{
    SingleInstance::Timing briefly;
    briefly.receive = 200ms;
    startFirst(briefly);
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"the running instance was frozen until the sender's time was up",
         [&] {
             auto late = startLater(QStringLiteral("quirefold://given-up"), quickly());
             EXPECT_EQ(late.get(), Claim::unanswered);  // this thread's loop does not run meanwhile
         }},
        {"the sender closed after the acknowledgement, without going ahead",
         [&] {
             const int descriptor = connectTo(m_socket);
             ASSERT_GE(descriptor, 0);
             ASSERT_EQ(::write(descriptor, "quirefold://given-up\n", 21), 21);
             ASSERT_TRUE(QTest::qWaitFor([&] { return readable(descriptor); }, waitLimitMs));
             char answer[6] = {};
             EXPECT_EQ(::read(descriptor, answer, 6), 6);
             ::close(descriptor);
         }},
        {"the running instance stopped waiting before the sender went ahead",
         [&] {
             const int descriptor = connectTo(m_socket);
             ASSERT_GE(descriptor, 0);
             ASSERT_EQ(::write(descriptor, "quirefold://given-up\n", 21), 21);
             QByteArray answer;
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     char buffer[8];
                     while (readable(descriptor)) {
                         const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
                         if (count <= 0)
                             return true;  // closed by the receiver
                         answer.append(buffer, count);
                     }
                     return false;
                 },
                 waitLimitMs));
             EXPECT_EQ(answer, QByteArray("ready\n"));
             // Too late: the sender learns that its message was not taken.
             EXPECT_NE(::send(descriptor, "go\n", 3, MSG_NOSIGNAL), 3);
             ::close(descriptor);
         }},
        {"the sender stopped waiting for the confirmation of its go",
         [&] {
             const int descriptor = connectTo(m_socket);
             ASSERT_GE(descriptor, 0);
             ASSERT_EQ(::write(descriptor, "quirefold://given-up\n", 21), 21);
             ASSERT_TRUE(QTest::qWaitFor([&] { return readable(descriptor); }, waitLimitMs));
             EXPECT_EQ(readLine(descriptor), QByteArray("ready\n"));
             // Gone ahead, then given up before the running instance's loop read the "go", as
             // a sender does whose time for the confirmation ran out.
             EXPECT_EQ(::send(descriptor, "go\n", 3, MSG_NOSIGNAL), 3);
             ::shutdown(descriptor, SHUT_RD);
             // Until the running instance has read it and closed.
             EXPECT_TRUE(QTest::qWaitFor(
                 [&] {
                     pollfd entry{descriptor, 0, 0};
                     return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP);
                 },
                 waitLimitMs));
             ::close(descriptor);
         }},
    };
    int round = 0;
    for (const auto& [name, giveUp] : cases) {
        SCOPED_TRACE(name);
        giveUp();
        const QString arriving = QStringLiteral("quirefold://arriving-%1").arg(++round);
        auto later = startLater(arriving);
        EXPECT_EQ(waitFor(later), Claim::handedOver);
        QTest::qWait(int(briefly.receive.count()) * 2);  // past the receiver's own deadline
        EXPECT_EQ(received(), QStringList{arriving});
        m_received->clear();
    }
}

// The running program confirms a "go" once it takes the message; one that has begun to quit
// takes nothing, and closes a connection whose "go" it has not read without confirming it.
TEST_F(SingleInstanceTest, TheReceiverConfirmsWhatItTakesAndNothingOnceItStopped)
{
    SingleInstance& first = startFirst();
    const auto goAhead = [&](const QByteArray& line) {
        const int descriptor = connectTo(m_socket);
        EXPECT_GE(descriptor, 0);
        EXPECT_EQ(::write(descriptor, line.constData(), std::size_t(line.size())), line.size());
        // The receiver answers on a turn of this thread's event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return readable(descriptor); }, waitLimitMs));
        EXPECT_EQ(readLine(descriptor), QByteArray("ready\n"));
        EXPECT_EQ(::send(descriptor, "go\n", 3, MSG_NOSIGNAL), 3);
        return descriptor;
    };

    const int taken = goAhead("quirefold://taken\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return readable(taken); }, waitLimitMs));
    EXPECT_EQ(readLine(taken), QByteArray("taken\n"));
    ::close(taken);
    EXPECT_EQ(received(), QStringList{QStringLiteral("quirefold://taken")});

    // The quit comes before the receiver's loop has read the "go".
    const int late = goAhead("quirefold://late\n");
    first.stopListening();
    QTest::qWait(0);  // nor on a later turn
    EXPECT_EQ(readLine(late), QByteArray()) << "confirmed by a program that quits";
    ::close(late);
    EXPECT_EQ(received(), QStringList{QStringLiteral("quirefold://taken")});
}

// A hand-over is taken on both sides or on neither, whenever the running program's "taken"
// comes: just after the sender's time for "ready" ran out (within the sender's own time for the
// confirmation), once the sender gave up, or about when the sender's time runs out. The running
// program is spoken by hand, and the sender tries once.
TEST_F(SingleInstanceTest, SenderAndReceiverAgreeWheneverTheConfirmationComes)
{
    using Clock = std::chrono::steady_clock;
    test::StandInInstance receiver(m_socket);
    ASSERT_TRUE(receiver.isValid());
    struct Round {
        int descriptor = -1;
        // After the sender started: its deadline for "ready" is before this plus its time for it.
        Clock::time_point accepted;
        // After the sender wrote "go": its time for "taken" ends before this plus that time.
        Clock::time_point wentAhead;
        std::future<Claim> sender;
    };
    // A hand-over up to the sender's "go", as the stand-in sees it.
    const auto untilGo = [&](SingleInstance::Timing timing) {
        Round round;
        round.sender = startWith([socket = m_socket, timing] {
            SingleInstance sender(socket, timing);
            const bool done = sender.handOverOnce(QStringLiteral("quirefold://link")) == SingleInstance::HandOver::done;
            return done ? Claim::handedOver : Claim::unanswered;
        });
        round.descriptor = receiver.accept(waitLimitMs);
        round.accepted = Clock::now();
        EXPECT_GE(round.descriptor, 0);
        EXPECT_EQ(readLine(round.descriptor), QByteArray("quirefold://link\n"));
        EXPECT_TRUE(test::StandInInstance::send(round.descriptor, "ready\n"));
        EXPECT_EQ(readLine(round.descriptor), QByteArray("go\n"));
        round.wentAhead = Clock::now();
        return round;
    };
    // Whether the stand-in's "taken" went through (it acts then) and whether the sender saw it.
    const auto confirm = [](Round& round) {
        const bool confirmed = test::StandInInstance::send(round.descriptor, "taken\n");
        const bool handedOver = waitFor(round.sender) == Claim::handedOver;
        ::close(round.descriptor);
        return std::pair{confirmed, handedOver};
    };

    {
        SCOPED_TRACE("just after the sender's time for \"ready\" ran out");
        SingleInstance::Timing timing;
        timing.handOver = 2s;
        timing.confirm = std::chrono::milliseconds(waitLimitMs);
        Round round = untilGo(timing);
        // Until the sender's deadline for "ready" has passed, however late this thread runs.
        std::this_thread::sleep_until(round.accepted + timing.handOver);
        EXPECT_EQ(confirm(round), std::pair(true, true));
    }
    {
        SCOPED_TRACE("once the sender gave up");
        SingleInstance::Timing timing;
        timing.handOver = std::chrono::milliseconds(waitLimitMs);
        timing.confirm = 50ms;
        Round round = untilGo(timing);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return round.sender.wait_for(0s) == std::future_status::ready; }, waitLimitMs));
        EXPECT_EQ(confirm(round), std::pair(false, false));
    }
    // Around the end of the sender's time, either way: the sides agree.
    SingleInstance::Timing timing;
    timing.handOver = std::chrono::milliseconds(waitLimitMs);
    timing.confirm = 20ms;
    const std::chrono::milliseconds offsets[] = {-15ms, -8ms, -3ms, -1ms, 0ms, 1ms, 3ms};
    for (int each = 0; each < 21; ++each) {
        SCOPED_TRACE(each);
        Round round = untilGo(timing);
        // Answered about when the sender's time ends: taken or not, as the machine runs them.
        std::this_thread::sleep_until(round.wentAhead + timing.confirm + offsets[each % std::size(offsets)]);
        const auto [confirmed, handedOver] = confirm(round);
        EXPECT_EQ(confirmed, handedOver);
    }
}

// A sender reports success only once the running program confirmed its "go"; closed without a
// confirmation (the program began to quit), it waits for the lock and runs with its message.
// An older program, which confirms nothing, takes the message on the written "go".
TEST_F(SingleInstanceTest, ASenderWhoseGoIsNotConfirmedRunsOnceTheLockIsFree)
{
    struct Case {
        const char* name;
        QByteArray answer;
        QByteArray confirmation;  // none: the receiver closes after reading "go"
        Claim expected;
    };
    const Case cases[] = {
        {"the program takes the message", "ready\n", "taken\n", Claim::handedOver},
        {"the program began to quit", "ready\n", {}, Claim::primary},
        {"an older program", "ok\n", {}, Claim::handedOver},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        QTemporaryDir dir;
        const QString socket = dir.filePath(QStringLiteral("q.socket"));
        test::StandInInstance receiver(socket);
        ASSERT_TRUE(receiver.isValid());
        auto later = startWith([socket] {
            SingleInstance instance(socket);
            return instance.claim(QStringLiteral("quirefold://link"));
        });
        const int descriptor = receiver.accept(waitLimitMs);
        ASSERT_GE(descriptor, 0);
        EXPECT_EQ(readLine(descriptor), QByteArray("quirefold://link\n"));
        EXPECT_TRUE(test::StandInInstance::send(descriptor, each.answer));
        EXPECT_EQ(readLine(descriptor), QByteArray("go\n"));
        if (!each.confirmation.isEmpty()) {
            EXPECT_TRUE(test::StandInInstance::send(descriptor, each.confirmation));
        }
        ::close(descriptor);
        receiver.stopListening();
        receiver.letGoOfTheLock();
        EXPECT_EQ(waitFor(later), each.expected);
    }
}

// A socket named by a file that another user can write (a shared library's lock) may be
// another user's: such a peer is given nothing, however willingly it answers.
TEST_F(SingleInstanceTest, APeerOfAnotherUserIsGivenNoMessage)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs to run a listener as another user";
    char folder[] = "/tmp/quirefold-peer-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ::chmod(folder, 0777);
    const std::string socketPath = std::string(folder) + "/q.socket";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only calls that are safe after a fork: the listener of another user answers as a
        // running program does.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener, 4) != 0)
            ::_exit(3);
        (void)!::write(ready[1], "x", 1);
        const int connection = ::accept(listener, nullptr, nullptr);
        char buffer[256];
        (void)!::read(connection, buffer, sizeof buffer);
        (void)!::write(connection, "ready\n", 6);
        (void)!::read(connection, buffer, sizeof buffer);
        (void)!::write(connection, "taken\n", 6);
        ::_exit(0);
    }
    ::close(ready[1]);
    char signal = 0;
    const bool listening = ::read(ready[0], &signal, 1) == 1;
    ::close(ready[0]);
    SingleInstance::Timing timing;
    timing.handOver = std::chrono::milliseconds(2000);
    const bool handedOver = listening
                            && SingleInstance(QString::fromStdString(socketPath), timing)
                                       .handOverOnce(QStringLiteral("quirefold://link"))
                                   == SingleInstance::HandOver::done;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(listening);
    EXPECT_FALSE(handedOver);
}

// Whatever lies at the socket's path, the lock decides: the first start runs, a later one hands
// over or, when it cannot reach the first, says why; it never runs beside it.
TEST_F(SingleInstanceTest, WhateverLiesAtTheSocketPathOnlyOneRuns)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> put;
        bool reachable;
    };
    const std::vector<Case> cases = {
        {"nothing", [](const QString&) {}, true},
        {"a plain file",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         true},
        {"a socket whose process died",
         [](const QString& path) {
             const sockaddr_un address = addressOf(path);
             const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             ::close(descriptor);
         },
         true},
        {"a named pipe", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         true},
        {"a link to nowhere",
         [](const QString& path) { ASSERT_TRUE(QFile::link(path + QStringLiteral(".missing"), path)); }, true},
        {"an empty folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }, true},
        {"a folder with a file in it",
         [](const QString& path) {
             ASSERT_TRUE(QDir().mkpath(path));
             QFile file(path + QStringLiteral("/kept"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        QTemporaryDir dir;
        const QString socket = dir.filePath(QStringLiteral("q.socket"));
        each.put(socket);
        {
            SingleInstance first(socket);
            EXPECT_EQ(first.claim({}), Claim::primary);
            EXPECT_EQ(first.isListening(), each.reachable);
            QString problem;
            auto later = startWith([&] {
                SingleInstance instance(socket, quickly());
                const Claim claim = instance.claim(QStringLiteral("quirefold://x"));
                problem = instance.problem();
                return claim;
            });
            EXPECT_EQ(waitFor(later), each.reachable ? Claim::handedOver : Claim::unanswered);
            if (!each.reachable) {
                EXPECT_TRUE(problem.contains(socket)) << problem.toStdString();
                EXPECT_TRUE(problem.contains(QStringLiteral("The link was not opened."))) << problem.toStdString();
            }
        }
        // The first one gone, the next start runs.
        SingleInstance next(socket);
        EXPECT_EQ(next.claim({}), Claim::primary);
    }
}

// A lock file that cannot be taken (here a folder in its place) starts nothing, and says why.
TEST_F(SingleInstanceTest, WithoutItsLockNothingRuns)
{
    SingleInstance instance(m_socket, quickly());
    ASSERT_TRUE(QDir().mkpath(instance.lockPath()));
    EXPECT_EQ(instance.claim({}), Claim::unavailable);
    EXPECT_FALSE(instance.isPrimary());
    EXPECT_FALSE(instance.isListening());
    EXPECT_TRUE(instance.problem().contains(instance.lockPath())) << instance.problem().toStdString();
}

// A program that is quitting stops listening at once but keeps its lock: a later start waits
// for it to end and then runs, and does not run beside it in the meantime.
TEST_F(SingleInstanceTest, AStartWaitsForAnEndingProgramToLetGoOfItsLock)
{
    SingleInstance& first = startFirst();
    first.stopListening();
    EXPECT_FALSE(first.isListening());
    EXPECT_EQ(inodeOf(m_socket), ino_t(0));

    QString problem;
    auto impatient = startLater(QStringLiteral("quirefold://x"), quickly(), &problem);
    EXPECT_EQ(waitFor(impatient), Claim::unanswered);
    EXPECT_TRUE(problem.contains(QStringLiteral("still closing"))) << problem.toStdString();

    auto patient = startLater(QStringLiteral("quirefold://x"));
    QTest::qWait(300);  // the ending program takes a moment longer
    EXPECT_EQ(patient.wait_for(0s), std::future_status::timeout);
    m_first.reset();
    EXPECT_EQ(waitFor(patient), Claim::primary);
}

// The program's lock outlives its object, for whatever of the process still runs after it.
TEST_F(SingleInstanceTest, ALockKeptUntilExitOutlivesItsObject)
{
    startFirst().keepLockUntilExit();
    m_received.reset();
    m_first.reset();
    EXPECT_EQ(inodeOf(m_socket), ino_t(0));
    auto later = startLater(QString(), quickly());
    EXPECT_EQ(waitFor(later), Claim::unanswered);
}

// A process that holds the socket but does not accept (busy or stuck) keeps it: a later start
// reports that nobody answered instead of deleting the socket and running a second instance.
TEST_F(SingleInstanceTest, ASocketThatIsThereButSlowIsNeverTakenOver)
{
    const sockaddr_un address = addressOf(m_socket);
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
    const ino_t before = inodeOf(m_socket);

    SingleInstance later(m_socket, quickly());
    EXPECT_EQ(later.claim(QStringLiteral("quirefold://x")), Claim::unanswered);
    EXPECT_FALSE(later.isPrimary());
    EXPECT_EQ(inodeOf(m_socket), before);
    EXPECT_TRUE(later.problem().contains(QStringLiteral("did not respond"))) << later.problem().toStdString();

    for (int descriptor : waiting)
        ::close(descriptor);
    ::close(listener);
}

// Hundreds of connections held open against a process short of file descriptors: it serves a
// bounded number at a time, keeps its socket, and a later start still reaches it.
TEST_F(SingleInstanceTest, AFloodOfHeldConnectionsDoesNotEndListening)
{
    startFirst();
    ForkedStart flood(m_socket, "quirefold://flood-done", 400);
    {
        const DescriptorLimit limit(rlim_t(openDescriptorCount() + 64));
        ASSERT_TRUE(QTest::qWaitFor([&] { return flood.hasReported() && flood.report() == 's'; }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return flood.hasReported(); }, 30000));
        EXPECT_EQ(flood.report(), 'h');
        ASSERT_TRUE(QTest::qWaitFor([&] { return !received().isEmpty(); }, waitLimitMs));
        EXPECT_TRUE(m_first->isListening());
        EXPECT_NE(inodeOf(m_socket), ino_t(0));
        EXPECT_EQ(received(), QStringList{QStringLiteral("quirefold://flood-done")});

        auto later = startLater(QStringLiteral("quirefold://after-the-flood"));
        EXPECT_EQ(waitFor(later), Claim::handedOver);
        const QStringList both{QStringLiteral("quirefold://flood-done"), QStringLiteral("quirefold://after-the-flood")};
        EXPECT_EQ(receivedOnceRead(both), both);
    }
}

// accept() failing for lack of descriptors (used up elsewhere in the process) pauses accepting;
// the socket stays, and the waiting start is served once descriptors are free again.
TEST_F(SingleInstanceTest, AcceptFailingForLackOfDescriptorsKeepsTheSocket)
{
    startFirst();
    ForkedStart waiting(m_socket, "quirefold://waited");
    {
        const DescriptorLimit limit(rlim_t(openDescriptorCount() + 16));
        std::vector<int> used;
        for (int descriptor; (descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            used.push_back(descriptor);
        ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.hasReported(); }, waitLimitMs));
        EXPECT_EQ(waiting.report(), 's');
        // The connection waits to be accepted; this turn of the loop tries and fails.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(m_first->isListening());
        EXPECT_NE(inodeOf(m_socket), ino_t(0));
        EXPECT_TRUE(received().isEmpty());
        for (int descriptor : used)
            ::close(descriptor);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.hasReported(); }, waitLimitMs));
    EXPECT_EQ(waiting.report(), 'h');
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received().isEmpty(); }, waitLimitMs));
    EXPECT_EQ(received(), QStringList{QStringLiteral("quirefold://waited")});
}

// The stand-in for a running program leaves alone what lies at a path it could not take: the
// socket of a process listening there stays.
TEST(StandInInstanceTest, LeavesASocketItCouldNotBindWhereItWas)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("q.socket"));
    const sockaddr_un address = addressOf(socket);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    const ino_t before = inodeOf(socket);
    {
        test::StandInInstance standIn(socket);
        EXPECT_FALSE(standIn.isValid());
    }
    EXPECT_EQ(inodeOf(socket), before);
    const int descriptor = connectTo(socket);
    EXPECT_GE(descriptor, 0) << "the listening socket is no longer reachable";
    ::close(descriptor);
    ::close(listener);
}

}  // namespace
}  // namespace qf
