#pragma once

// What the threads of a process are doing, read from /proc: lets a test wait until another
// thread or process has reached a wait (a lock held elsewhere, a retry loop) instead of
// sleeping for a time that a busy machine may not honour.
//
// The system call a thread waits in is shown only to a reader that the kernel would let trace
// it (Yama's ptrace_scope 2 or 3, a container without that right, another user's process), and
// not at all by some kernels. A test that waits for it first asks threadStatesUnreadable(), and
// skips with its reason (QF_SKIP_UNLESS_THREAD_STATES_READABLE) instead of waiting out its limit.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <vector>

namespace qf::test {

inline QByteArray procTaskFile(pid_t process, pid_t thread, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/task/%2/%3").arg(process).arg(thread).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The threads of `process` whose name begins with `namePrefix` (names are cut at 15 bytes).
inline std::vector<pid_t> threadsNamed(pid_t process, const QByteArray& namePrefix)
{
    std::vector<pid_t> threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(process));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const pid_t thread = static_cast<pid_t>(task.toInt());
        if (procTaskFile(process, thread, "comm").startsWith(namePrefix))
            threads.push_back(thread);
    }
    return threads;
}

// Whether the thread is blocked in the kernel (on a lock, a condition or a sleep).
inline bool isAsleep(pid_t process, pid_t thread)
{
    // "id (name) state …": the state follows the name, which may hold spaces and parentheses.
    const QByteArray line = procTaskFile(process, thread, "stat");
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd >= 0 && line.size() > nameEnd + 2 && line[nameEnd + 2] == 'S';
}

// Why the system calls that the threads of `process` wait in cannot be read here; empty when
// they can.
inline QString threadStatesUnreadable(pid_t process)
{
    const QByteArray path = QStringLiteral("/proc/%1/task/%1/syscall").arg(process).toLocal8Bit();
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    char first = 0;
    const ssize_t count = descriptor >= 0 ? ::read(descriptor, &first, 1) : -1;
    const int error = errno;
    if (descriptor >= 0)
        ::close(descriptor);
    if (count == 1)
        return {};
    QString why = QStringLiteral("the kernel does not show %1 to this process (%2)")
                      .arg(QString::fromLocal8Bit(path), count == 0 ? QStringLiteral("empty")
                                                                    : QString::fromLocal8Bit(std::strerror(error)));
    QFile scope(QStringLiteral("/proc/sys/kernel/yama/ptrace_scope"));
    if (scope.open(QIODevice::ReadOnly))
        why += QStringLiteral("; kernel.yama.ptrace_scope is %1").arg(QString::fromLatin1(scope.readAll().trimmed()));
    return why + QStringLiteral(": the threads' waits cannot be seen");
}

// Skips the test at hand, with the reason, where the threads' waits of `process` cannot be read.
#define QF_SKIP_UNLESS_THREAD_STATES_READABLE(process)                                                                 \
    do {                                                                                                               \
        if (const QString unreadable = ::qf::test::threadStatesUnreadable(process); !unreadable.isEmpty())              \
            GTEST_SKIP() << unreadable.toStdString();                                                                  \
    } while (false)

// Whether the thread sleeps for a time (nanosleep), as a loop that retries does between tries;
// a thread waiting for work waits on a futex or a poll instead.
inline bool isInTimedSleep(pid_t process, pid_t thread)
{
    const QByteArray call = procTaskFile(process, thread, "syscall").split(' ').value(0);
    bool number = false;
    const long id = call.toLong(&number);
    if (!number)
        return false;
#ifdef SYS_nanosleep
    if (id == SYS_nanosleep)
        return true;
#endif
    return id == SYS_clock_nanosleep;
}

// Whether some thread of `process` named `namePrefix`… sleeps for a time.
inline bool aThreadNamedIsInTimedSleep(pid_t process, const QByteArray& namePrefix)
{
    for (const pid_t thread : threadsNamed(process, namePrefix))
        if (isInTimedSleep(process, thread))
            return true;
    return false;
}

}  // namespace qf::test
