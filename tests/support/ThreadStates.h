#pragma once

// What the threads of a process are doing, read from /proc: lets a test wait until another
// thread or process has reached a wait (a lock held elsewhere, a retry loop) instead of
// sleeping for a time that a busy machine may not honour.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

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
