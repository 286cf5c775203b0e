#include "LibraryLock.h"

#include "model/PlainFile.h"
#include "model/SystemError.h"
#include "platform/core/BackgroundWork.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {

struct LibraryLock::HeldFile {
    // Its file calls run outside the registry's mutex: a take or a release of one library in
    // those states keeps the others of its file waiting, and nothing else.
    enum class State { taking, held, releasing };
    QByteArray path;
    int descriptor = -1;
    dev_t device = 0;
    ino_t inode = 0;
    int handles = 0;
    State state = State::taking;

    bool is(const struct stat& info) const { return device == info.st_dev && inode == info.st_ino; }
    // Whether its path still names it: a lock on a file no longer there is worth nothing.
    bool isAtItsPath() const
    {
        struct stat current { };
        return ::stat(path.constData(), &current) == 0 && is(current);
    }
};

namespace {

// The locks this process holds, takes or lets go of. Handles come and go on any thread; the
// mutex guards the list only, never a file call, which may stall on a network folder.
struct HeldFiles {
    std::mutex mutex;
    std::condition_variable settled;  // a file left the taking or releasing state
    std::list<LibraryLock::HeldFile> files;
};

HeldFiles& heldFiles()
{
    static auto* files = new HeldFiles;  // used until the process ends
    return *files;
}

// This process's held file that `info` describes, or none. Under the registry's mutex.
LibraryLock::HeldFile* heldFileOf(HeldFiles& registry, const struct stat& info)
{
    const auto file = std::find_if(registry.files.begin(), registry.files.end(),
                                   [&info](const LibraryLock::HeldFile& held) { return held.is(info); });
    return file == registry.files.end() ? nullptr : &*file;
}

constexpr qsizetype noteLimit = 4096;

// Clears O_NONBLOCK, the one status flag these descriptors are opened with that F_SETFL
// changes: one call, which on a slow folder counts.
bool blocksAsAPlainFile(int descriptor)
{
    return ::fcntl(descriptor, F_SETFL, 0) == 0;
}

// Removes the file `info` describes from `path`, unless another has taken its place.
void removeIfAtItsPath(const QByteArray& path, const struct stat& info)
{
    struct stat current { };
    if (::stat(path.constData(), &current) == 0 && current.st_dev == info.st_dev && current.st_ino == info.st_ino)
        ::unlink(path.constData());
}

flock lockedRange(short type)
{
    flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = LibraryLock::lockedByte;
    range.l_len = 1;
    return range;
}

QByteArray readNote(int descriptor)
{
    QByteArray note(noteLimit, Qt::Uninitialized);
    const ssize_t count = ::pread(descriptor, note.data(), std::size_t(note.size()), 0);
    note.truncate(count > 0 ? qsizetype(count) : 0);
    return note;
}

// The account's name, or its number when it has none. getpwuid_r: locks are taken and refused
// on several threads at once, and getpwuid's answer is one buffer for the whole process.
QString accountName(uid_t user)
{
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? std::size_t(suggested) : 1024);
    passwd entry {};
    passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found)) == ERANGE
           && buffer.size() < (std::size_t(1) << 20))
        buffer.resize(buffer.size() * 2);
    if (error == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(user);
}

QString userName()
{
    return accountName(::geteuid());
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(systemErrorMessage(error).c_str());
}

// What lies at the lock's path instead of a file, in words; empty for a plain file.
QString oddObject(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a plain file");
}

LibraryLock::Refusal unusable(const QString& message)
{
    return {LibraryLock::Refusal::Kind::unusable, std::nullopt, message};
}

LibraryLock::Refusal inTheWay(const QString& root, const QString& path, const QString& what)
{
    return unusable(QStringLiteral("Quirefold cannot open the library “%1”: “%2” is %3, but Quirefold needs a file "
                                   "there to make sure that only one Quirefold at a time opens this library. Remove "
                                   "“%2”, then open the library again.")
                        .arg(root, path, what));
}

LibraryLock::Refusal failed(const QString& root, const QString& path, int error)
{
    return unusable(QStringLiteral("Quirefold cannot open the library “%1”, because it cannot use “%2” to make sure "
                                   "that only one Quirefold at a time opens this library (%3). Check that the library "
                                   "folder can be written to, then open the library again.")
                        .arg(root, path, errorText(error)));
}

// No byte-range locks where the library lies (NFS without its lock service, some FUSE file
// systems): the folder can be written to, and no other folder is named.
bool meansNoLocks(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

LibraryLock::Refusal withoutLocks(const QString& root, int error)
{
    return unusable(QStringLiteral("Quirefold cannot open the library “%1”, because the file system it is on does not "
                                   "support file locks (%2), which Quirefold needs to make sure that only one "
                                   "Quirefold at a time opens this library. Move the library to a folder on a disk or "
                                   "network share that supports file locks, then open it there.")
                        .arg(root, errorText(error)));
}

// A lock file that this user cannot open for writing, in a folder of theirs: left by a program
// of another user (one run with sudo, say) that has ended, or made unusable by hand. Nobody
// holds it, or (`heldUnknown`) it cannot even be read to tell.
LibraryLock::Refusal leftBehind(const QString& root, const QString& path, const struct stat& info, bool heldUnknown)
{
    const bool own = info.st_uid == ::geteuid();
    const QString whose = own ? QStringLiteral("“%1” cannot be used (its permissions do not allow it)").arg(path)
                              : QStringLiteral("“%1” belongs to the user “%2” and cannot be used by you")
                                    .arg(path, accountName(info.st_uid));
    const QString then = !heldUnknown ? QStringLiteral("No Quirefold holds it: remove “%1”, then open the library again.")
                         : own        ? QStringLiteral("If no other Quirefold has this library open, remove “%1”, then "
                                                       "open the library again.")
                                     : QStringLiteral("If no Quirefold of that user has this library open, remove “%1”, "
                                                      "then open the library again.");
    return unusable(QStringLiteral("Quirefold cannot open the library “%1”, because %2. %3")
                        .arg(root, whose, then.arg(path)));
}

LibraryLock::Refusal held(const QString& root, int descriptor)
{
    // Empty for a moment after its holder took it, before the note is written.
    const QByteArray note = readNote(descriptor);
    std::optional<LibraryLock::Holder> holder;
    if (!note.isEmpty())
        holder = LibraryLock::Holder::fromNote(note);
    // A process of this computer that is gone is not named by its number: the lock is on its
    // way out, or held by what it left running.
    std::optional<LibraryLock::Holder> named = holder;
    if (named && named->processId > 0 && named->isOnThisComputer() && ::kill(pid_t(named->processId), 0) != 0
        && errno == ESRCH)
        named->processId = 0;
    return {LibraryLock::Refusal::Kind::held, holder,
            LibraryLock::heldMessage(root, named, LibraryLock::Remedy::openAgain)};
}

}  // namespace

LibraryLock::Holder LibraryLock::Holder::thisProcess(const QString& socket)
{
    return {QSysInfo::machineHostName(), QString::fromLatin1(QSysInfo::machineUniqueId()), qint64(::getpid()),
            userName(), socket};
}

bool LibraryLock::Holder::isOnThisComputer() const
{
    const QString here = QString::fromLatin1(QSysInfo::machineUniqueId());
    if (!machine.isEmpty() && !here.isEmpty())
        return machine == here;
    return host == QSysInfo::machineHostName();
}

QByteArray LibraryLock::Holder::toNote() const
{
    QByteArray note;
    const auto line = [&note](const char* key, const QString& value) {
        QString flat = value;
        flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
        note += key + QByteArray("=") + flat.toUtf8() + '\n';
    };
    line("host", host);
    line("machine", machine);
    line("process", QString::number(processId));
    line("user", user);
    line("socket", socket);
    return note.left(noteLimit);
}

LibraryLock::Holder LibraryLock::Holder::fromNote(const QByteArray& note)
{
    Holder holder;
    for (const QByteArray& line : note.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = line.left(equals);
        const QString value = QString::fromUtf8(line.mid(equals + 1));
        if (key == "host")
            holder.host = value;
        else if (key == "machine")
            holder.machine = value;
        else if (key == "process")
            holder.processId = value.toLongLong();
        else if (key == "user")
            holder.user = value;
        else if (key == "socket")
            holder.socket = value;
    }
    return holder;
}

QString LibraryLock::lockPath(const QString& root)
{
    return QDir(root).filePath(QString::fromLatin1(fileName));
}

QString LibraryLock::heldMessage(const QString& root, const std::optional<Holder>& holder, Remedy remedy)
{
    QString where = QStringLiteral("another Quirefold");
    if (holder && holder->processId > 0) {
        const Holder here = Holder::thisProcess();
        if (!holder->isOnThisComputer())
            where = holder->user.isEmpty()
                        ? QStringLiteral("Quirefold on the computer “%1” (process %2)")
                              .arg(holder->host)
                              .arg(holder->processId)
                        : QStringLiteral("Quirefold of the user “%1” on the computer “%2” (process %3)")
                              .arg(holder->user, holder->host)
                              .arg(holder->processId);
        else if (!holder->user.isEmpty() && holder->user != here.user)
            where = QStringLiteral("Quirefold of the user “%1” on this computer (process %2)")
                        .arg(holder->user)
                        .arg(holder->processId);
        else
            where = QStringLiteral("another Quirefold on this computer (process %1)").arg(holder->processId);
    }
    const QString then = remedy == Remedy::openAgain ? QStringLiteral("open the library again")
                                                     : QStringLiteral("start Quirefold again");
    return QStringLiteral("Quirefold cannot open the library “%1”, because it is open in %2. A library can be open in "
                          "only one Quirefold at a time: quit that Quirefold, then %3.")
        .arg(root, where, then);
}

LibraryLock::Taking LibraryLock::take(const QString& root, const Holder& holder)
{
    const QString path = lockPath(root);
    const QByteArray encoded = QFile::encodeName(path);
    HeldFiles& registry = heldFiles();

    // A holder removes the file as it lets go: a lock taken on a file no longer at the path is
    // worth nothing, and is taken again on the one there.
    for (int attempt = 0;; ++attempt) {
        // Not blocking on a named pipe, not following a link: what lies there is looked at first.
        // A file made here is removed again when no lock can be had on it.
        bool made = true;
        int descriptor =
            ::open(encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
        if (descriptor < 0 && errno == EEXIST) {
            made = false;
            descriptor = ::open(encoded.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            if (descriptor < 0 && errno == ENOENT && attempt < 16)
                continue;  // let go of meanwhile
        }
        if (descriptor < 0) {
            const int error = errno;
            struct stat info { };
            if (const QString odd = ::lstat(encoded.constData(), &info) == 0 ? oddObject(info.st_mode) : QString();
                !odd.isEmpty())
                return {nullptr, inTheWay(root, path, odd)};
            if (error == EACCES || error == EROFS || error == EPERM) {
                // Not ours to lock; the note still says whether someone holds it.
                struct stat readingInfo { };
                const int reading = openPlainFile(encoded.constData(), O_RDONLY | O_NOFOLLOW, readingInfo);
                flock probe = lockedRange(F_WRLCK);
                const bool probed = reading >= 0 && ::fcntl(reading, F_OFD_GETLK, &probe) == 0;
                const bool isHeld = probed && probe.l_type != F_UNLCK;
                // A file there that this user may not write, in a folder they can write to
                // (on a read-only file system the folder is what to look at).
                const bool leftThere = error != EROFS && ::lstat(encoded.constData(), &info) == 0 && S_ISREG(info.st_mode);
                Refusal refusal = isHeld      ? held(root, reading)
                                  : leftThere ? leftBehind(root, path, info, !probed)
                                              : failed(root, path, error);
                if (reading >= 0)
                    ::close(reading);
                return {nullptr, refusal};
            }
            return {nullptr, failed(root, path, error)};
        }
        struct stat info { };
        if (::fstat(descriptor, &info) != 0) {
            const int error = errno;
            ::close(descriptor);
            return {nullptr, failed(root, path, error)};
        }
        if (const QString odd = oddObject(info.st_mode); !odd.isEmpty()) {
            ::close(descriptor);
            return {nullptr, inTheWay(root, path, odd)};
        }
        // A plain file: its reads and writes block as a plain file's do (a file system that
        // honours the flag, some network and user-space ones, would fail one that has to wait).
        if (!blocksAsAPlainFile(descriptor)) {
            const int error = errno;
            if (made)
                removeIfAtItsPath(encoded, info);
            ::close(descriptor);
            return {nullptr, failed(root, path, error)};
        }

        HeldFile* file = nullptr;
        {
            std::unique_lock guard(registry.mutex);
            // Another thread of this process taking or letting go of this same file decides first.
            HeldFile* known = nullptr;
            registry.settled.wait(guard, [&] {
                known = heldFileOf(registry, info);
                return !known || known->state == HeldFile::State::held;
            });
            if (known) {
                // Closing another descriptor of the file leaves a lock of its own description alone.
                ++known->handles;
                guard.unlock();
                ::close(descriptor);
                return {std::shared_ptr<LibraryLock>(new LibraryLock(root, *known)), {}};
            }
            file = &registry.files.emplace_back(
                HeldFile{encoded, descriptor, info.st_dev, info.st_ino, 0, HeldFile::State::taking});
        }
        // Closed first: another thread with a descriptor of the file waits until it is, and
        // would otherwise find this description's lock in its way.
        const auto giveUp = [&registry, file, descriptor] {
            ::close(descriptor);
            std::lock_guard guard(registry.mutex);
            registry.files.remove_if([file](const HeldFile& each) { return &each == file; });
            registry.settled.notify_all();
        };

        flock range = lockedRange(F_WRLCK);
        if (::fcntl(descriptor, F_OFD_SETLK, &range) != 0) {
            const int error = errno;
            const bool isHeld = error == EAGAIN || error == EACCES;
            Refusal refusal = isHeld                ? held(root, descriptor)
                              : meansNoLocks(error) ? withoutLocks(root, error)
                                                    : failed(root, path, error);
            // Nobody has the file made here: nothing of it is left behind.
            if (made && !isHeld)
                removeIfAtItsPath(encoded, info);
            giveUp();
            return {nullptr, refusal};
        }
        if (!file->isAtItsPath()) {
            giveUp();
            if (attempt < 16)
                continue;
            return {nullptr, failed(root, path, EAGAIN)};
        }
        const QByteArray note = holder.toNote();
        if (::ftruncate(descriptor, 0) != 0
            || ::pwrite(descriptor, note.constData(), std::size_t(note.size()), 0) != note.size())
            qWarning("Quirefold could not write who holds the library in %s: %s", encoded.constData(),
                     systemErrorMessage(errno).c_str());
        {
            std::lock_guard guard(registry.mutex);
            file->state = HeldFile::State::held;
            file->handles = 1;
            registry.settled.notify_all();
        }
        return {std::shared_ptr<LibraryLock>(new LibraryLock(root, *file)), {}};
    }
}

LibraryLock::~LibraryLock()
{
    HeldFiles& registry = heldFiles();
    {
        std::lock_guard guard(registry.mutex);
        if (--m_file.handles > 0)
            return;
        m_file.state = HeldFile::State::releasing;
    }
    HeldFile* file = &m_file;
    const auto letGo = [file] {
        // Removed while still held, so that a library nobody has open holds nothing of ours; a
        // program that opened it meanwhile finds it gone once it has the lock, and takes the next.
        if (file->isAtItsPath())
            ::unlink(file->path.constData());
        ::close(file->descriptor);
        HeldFiles& files = heldFiles();
        std::lock_guard guard(files.mutex);
        files.files.remove_if([file](const HeldFile& each) { return &each == file; });
        files.settled.notify_all();
    };
    // Its file calls stall with a slow folder: never on the main thread, which answers the user.
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        runInBackground(BackgroundWork::releasing, letGo);
    else
        letGo();
}

}  // namespace qf
