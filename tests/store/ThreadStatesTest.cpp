#include "support/ThreadStates.h"

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qf::test {
namespace {

// Gives up, for the calling thread only, the right to trace processes that are not its to
// trace, as a user without privileges has none. False when the thread still has it.
bool dropTracingRight()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    constexpr unsigned bit = 1u << (CAP_SYS_PTRACE % 32);
    auto& effective = data[CAP_SYS_PTRACE / 32].effective;
    if ((effective & bit) == 0)
        return true;
    effective &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Where the kernel does not show what another process's threads wait in, the helper says so
// and why, so that a test waiting for such a state skips with it instead of waiting out its
// limit and failing. The other process is one that makes itself not dumpable, read from a
// thread without the right to trace it.
TEST(ThreadStatesTest, AProcessWhoseThreadsCannotBeSeenIsNamedWithTheReason)
{
    if (const QString own = threadStatesUnreadable(::getpid()); !own.isEmpty())
        GTEST_SKIP() << "not even this process's own: " << own.toStdString();

    int ready[2] = {-1, -1};
    int release[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(120);
        ::close(ready[0]);
        ::close(release[1]);
        ::prctl(PR_SET_DUMPABLE, 0);
        [[maybe_unused]] const auto written = ::write(ready[1], "y", 1);
        char ignored;
        [[maybe_unused]] const auto read = ::read(release[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);

    bool dropped = false;
    QString seenByOthers;
    QString seenOfItsOwn;
    std::thread reader([&] {
        dropped = dropTracingRight();
        seenByOthers = threadStatesUnreadable(child);
        seenOfItsOwn = threadStatesUnreadable(::getpid());
    });
    reader.join();
    ::close(release[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!dropped)
        GTEST_SKIP() << "a thread here cannot give up the right to trace";

    EXPECT_TRUE(seenByOthers.contains(QStringLiteral("/proc/%1/task/%1/syscall").arg(child)))
        << seenByOthers.toStdString();
    EXPECT_TRUE(seenByOthers.contains(QStringLiteral("cannot be seen"))) << seenByOthers.toStdString();
    // Its own process's threads are always shown to a thread.
    EXPECT_EQ(seenOfItsOwn, QString());
}

}  // namespace
}  // namespace qf::test
