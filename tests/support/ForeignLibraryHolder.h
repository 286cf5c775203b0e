#pragma once

#include "platform/core/LibraryLock.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qf::test {

// Another program holding a library's lock, as one of another session, user or computer does:
// a child process that takes the lock with plain system calls, writes `note` as its holder's,
// and keeps it until this object goes.
class ForeignLibraryHolder {
public:
    ForeignLibraryHolder(const QString& root, const QByteArray& note)
    {
        const QByteArray path = QFile::encodeName(LibraryLock::lockPath(root));
        int report[2] = {-1, -1};
        int release[2] = {-1, -1};
        const auto closeAll = [&] {
            for (const int descriptor : {report[0], report[1], release[0], release[1]})
                if (descriptor >= 0)
                    ::close(descriptor);
        };
        if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
            closeAll();
            return;
        }
        m_child = ::fork();
        if (m_child < 0) {
            closeAll();
            return;
        }
        if (m_child == 0) {
            ::alarm(120);
            ::close(report[0]);
            ::close(release[1]);
            const int descriptor = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            flock range{};
            range.l_type = F_WRLCK;
            range.l_whence = SEEK_SET;
            range.l_start = LibraryLock::lockedByte;
            range.l_len = 1;
            const bool holds = descriptor >= 0 && ::fcntl(descriptor, F_OFD_SETLK, &range) == 0
                               && ::ftruncate(descriptor, 0) == 0
                               && ::pwrite(descriptor, note.constData(), std::size_t(note.size()), 0) == note.size();
            [[maybe_unused]] const auto written = ::write(report[1], holds ? "y" : "n", 1);
            char ignored;
            [[maybe_unused]] const auto read = ::read(release[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(release[0]);
        char answer = 0;
        m_holds = ::read(report[0], &answer, 1) == 1 && answer == 'y';
        ::close(report[0]);
        m_release = release[1];
    }
    ~ForeignLibraryHolder()
    {
        if (m_release >= 0)
            ::close(m_release);
        int status = 0;
        if (m_child > 0)
            ::waitpid(m_child, &status, 0);
    }
    ForeignLibraryHolder(const ForeignLibraryHolder&) = delete;
    ForeignLibraryHolder& operator=(const ForeignLibraryHolder&) = delete;

    // Whether the child took the lock.
    bool holds() const { return m_holds; }
    qint64 processId() const { return m_child; }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_holds = false;
};

// Who holds the lock of the library at `root`, as another program sees it (a process of this
// test holding it too), with no process id when its note is not written yet; none when nobody
// holds it.
inline std::optional<LibraryLock::Holder> lockHolderOf(const QString& root)
{
    const QByteArray path = QFile::encodeName(LibraryLock::lockPath(root));
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return std::nullopt;
    std::optional<LibraryLock::Holder> holder;
    struct stat info { };
    flock probe{};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = LibraryLock::lockedByte;
    probe.l_len = 1;
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && ::fcntl(descriptor, F_OFD_GETLK, &probe) == 0
        && probe.l_type != F_UNLCK) {
        QByteArray note(4096, Qt::Uninitialized);
        const ssize_t count = ::pread(descriptor, note.data(), std::size_t(note.size()), 0);
        note.truncate(count > 0 ? qsizetype(count) : 0);
        holder = LibraryLock::Holder::fromNote(note);
    }
    ::close(descriptor);
    return holder;
}

}  // namespace qf::test
