#include "LibraryFilesystem.h"

#include "FileNames.h"
#include "Sqlite.h"
#include "StoreError.h"
#include "model/Date.h"
#include "model/PlainFile.h"
#include "model/SystemError.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <unistd.h>

namespace qf {

namespace {

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Whether the file at `copy` holds the database at `database` page for page. The header fields
// that only count writes (change counter, schema cookie, the number they belong to and the
// library version) differ in a copy SQLite wrote and are not compared. A file newer than the
// copy has been written since, and is not read.
bool sameDatabaseBytes(const QString& database, const QString& copy)
{
    struct stat databaseInfo {};
    struct stat copyInfo {};
    if (::stat(QFile::encodeName(database).constData(), &databaseInfo) != 0
        || ::stat(QFile::encodeName(copy).constData(), &copyInfo) != 0 || !S_ISREG(copyInfo.st_mode)
        || databaseInfo.st_size != copyInfo.st_size)
        return false;
    const auto nanoseconds = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    if (nanoseconds(databaseInfo.st_mtim) > nanoseconds(copyInfo.st_mtim))
        return false;

    // A named pipe put in either's place since would hold the opening in the open or the read.
    const auto openPlain = [](const QString& path, QFile& file) {
        struct stat opened {};
        const int descriptor = openPlainFile(QFile::encodeName(path).constData(), O_RDONLY, opened);
        if (descriptor < 0)
            return false;
        if (file.open(descriptor, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
            return true;
        ::close(descriptor);
        return false;
    };
    QFile databaseFile;
    QFile copyFile;
    if (!openPlain(database, databaseFile) || !openPlain(copy, copyFile))
        return false;
    // One small buffer for the whole comparison: a new one per chunk is memory the process
    // touches for the first time, a page fault per page, which cost more than the reading.
    constexpr qint64 chunk = 64 << 10;
    const std::unique_ptr<char[]> buffer(new char[2 * chunk]);
    char* const a = buffer.get();
    char* const b = buffer.get() + chunk;
    // Up to `length` bytes; fewer only at the end of the file, -1 on an error.
    const auto readChunk = [](QFile& file, char* into, qint64 length) {
        qint64 done = 0;
        while (done < length) {
            const qint64 n = file.read(into + done, length - done);
            if (n < 0)
                return qint64(-1);
            if (n == 0)
                break;
            done += n;
        }
        return done;
    };
    constexpr std::pair<int, int> bookkeeping[] = {{24, 28}, {40, 44}, {92, 100}};
    for (qint64 compared = 0;;) {
        const qint64 size = readChunk(databaseFile, a, chunk);
        if (size < 0 || readChunk(copyFile, b, chunk) != size)
            return false;
        if (size == 0)
            return compared == databaseInfo.st_size;
        if (compared == 0) {
            if (size < 100)
                return false;
            for (const auto& [from, to] : bookkeeping)
                for (int i = from; i < to; ++i)
                    a[i] = b[i] = 0;
        }
        if (std::memcmp(a, b, static_cast<std::size_t>(size)) != 0)
            return false;
        compared += size;
    }
}

// Removes a database file written by a copy with what SQLite keeps beside it.
void removeDatabaseFile(const QString& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1StringView(suffix));
}

// Pages one step of the copy takes: a stop is seen within a few megabytes.
constexpr int copyStepPages = 1024;
// Whole copies' worth of steps the copy may take, starting again because another program wrote
// between its steps, before it holds one state of the database for the steps left.
constexpr int copiesBeforeHolding = 4;

// Copies the database at source, as committed, to a new file at destination. A requested stop
// ends it between steps with the opening-stopped error.
void copyDatabase(const QString& source, const QString& destination, const std::stop_token& stop)
{
    // The online backup API copies the database as committed, including what still sits in the
    // write-ahead log, which a byte copy of the main file would miss.
    sqlite::Connection from(source, sqlite::Connection::OpenMode::readWrite);
    sqlite::Connection to(destination, sqlite::Connection::OpenMode::readWriteCreate);
    const std::stop_callback giveUpWaiting(stop, [&from] { from.giveUpWaitingAt(std::chrono::steady_clock::now()); });
    sqlite3_backup* backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
    if (!backup)
        throw sqlite::makeError(sqlite3_extended_errcode(to.handle()), QString::fromUtf8(sqlite3_errmsg(to.handle())));
    // Between steps the source is not locked: a write by another connection makes the next step
    // start the copy again, so it still holds one state of the database. Under steady writes it
    // would start again for ever: after the steps of a few whole copies, a read transaction holds
    // one state of the source until the copy ends (with write-ahead logging, writers go on
    // meanwhile). A lock another program holds has already been waited for (busy timeout), so a
    // busy result is an error rather than a reason to spin.
    int rc = SQLITE_OK;
    int steps = 0;
    std::optional<sqlite::Transaction> held;
    try {
        do {
            if (stop.stop_requested())
                throw LibraryFilesystem::openingStopped();
            if (!held && steps > 0) {
                const int stepsPerCopy = std::max(1, (sqlite3_backup_pagecount(backup) + copyStepPages - 1) / copyStepPages);
                if (steps >= copiesBeforeHolding * stepsPerCopy) {
                    held.emplace(from);
                    from.queryInt64("SELECT COUNT(*) FROM sqlite_master");  // the read begins here
                }
            }
            rc = sqlite3_backup_step(backup, copyStepPages);
            ++steps;
        } while (rc == SQLITE_OK);
    } catch (...) {
        sqlite3_backup_finish(backup);
        throw;
    }
    sqlite3_backup_finish(backup);
    held.reset();  // rolls back: it only read
    if (rc != SQLITE_DONE)
        throw sqlite::makeError(rc, QString::fromUtf8(sqlite3_errmsg(to.handle())));
}

}  // namespace

StoreError LibraryFilesystem::openingStopped()
{
    return StoreError::quirefold(StoreError::openingStopped,
                                 QStringLiteral("The library was not opened: Quirefold is quitting."));
}

void LibraryFilesystem::createFolder(const QString& path)
{
    std::error_code error;
    std::filesystem::create_directories(fsPath(path), error);
    if (!error && !QFileInfo(path).isDir())
        error = std::make_error_code(std::errc::not_a_directory);
    if (error)
        throw StoreError::file(error.value(), QStringLiteral("Quirefold could not create the folder “%1”: %2. Check "
                                                             "that the library location is available and writable.")
                                                  .arg(path, QString::fromLocal8Bit(error.message())));
}

void LibraryFilesystem::prepare(const LibraryAccess& access, std::stop_token stop)
{
    createFolder(access.rootURL());
    createFolder(access.libraryDirectory());
    createFolder(LibraryLayout::trashDirectory(access));
    createFolder(access.coversDirectory());

    const QString database = access.databaseURL();
    struct stat info {};
    if (::stat(QFile::encodeName(database).constData(), &info) != 0)
        return;  // a new library has no database yet (or its attributes cannot be read)
    if (!S_ISREG(info.st_mode) || info.st_size <= 0)
        return;

    const QString backup = QFileInfo(database).absolutePath() + u'/' + QLatin1StringView(LibraryLayout::backupFileName);
    backupDatabase(database, backup, std::move(stop));
}

namespace {

enum class TemporaryWriters { holdLocks, mayNotHoldLocks };

void removeStale(const std::vector<LibraryFileScanner::Temporary>& temporaries, TemporaryWriters writers)
{
    const Date oldest = currentDate() - LibraryFilesystem::staleTemporaryAge;
    for (const LibraryFileScanner::Temporary& temporary : temporaries) {
        // Looked at again: a writer may have touched it since it was listed.
        const QByteArray path = QFile::encodeName(temporary.url);
        const qsizetype slash = path.lastIndexOf('/');
        const QByteArray name = path.mid(slash + 1);
        struct stat info {};
        if (!isOwnTemporaryName(std::string_view(name.constData(), static_cast<std::size_t>(name.size())))
            || ::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (writers == TemporaryWriters::holdLocks) {
            // Its lock, taken here, says whether a writer still holds it. Left non-blocking: the
            // descriptor is only locked, never read or written, which the flag does not change.
            const int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                const int locked = lockWholeFile(fd);
                struct stat opened {};
                const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino;
                if (locked == 0 && same)
                    ::unlink(path.constData());  // a failure only leaves the file for the next time
                ::close(fd);
                if (locked == 0 || locked == EAGAIN || locked == EACCES)
                    continue;
                // Any other answer: this file system cannot tell locks.
            }
        }
        if (temporary.modifiedAt >= oldest)
            continue;
        const double modified =
            static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
        if (modified < oldest)
            ::unlink(path.constData());  // a failure only leaves the file for the next time
    }
}

}  // namespace

void LibraryFilesystem::removeStaleCoverTemporaries(const QString& coversDirectory)
{
    std::vector<LibraryFileScanner::Temporary> found;
    const auto collect = [&](const FolderEntry& entry) { found.push_back({entry.path, entry.modifiedAt}); };
    walkFolder(coversDirectory, [](const FolderEntry&) {}, collect);
    removeStale(found, TemporaryWriters::mayNotHoldLocks);
}

void LibraryFilesystem::removeStaleTemporaries(const std::vector<LibraryFileScanner::Temporary>& temporaries)
{
    removeStale(temporaries, TemporaryWriters::holdLocks);
}

void LibraryFilesystem::backupDatabase(const QString& source, const QString& destination, std::stop_token stop)
{
    const QString partial = destination + QStringLiteral(".partial");
    // Left by a process that ended during a copy; its journal must not reach a new copy.
    removeDatabaseFile(partial);

    {
        // Read-write: a hot journal left by a client that died mid-transaction is rolled back
        // when the copy starts reading, where a read-only connection would refuse the file.
        sqlite::Connection from(source, sqlite::Connection::OpenMode::readWrite);
        // A stop ends the check (and any wait for another program's lock) at its next step.
        const std::stop_callback interruptCheck(stop, [&from] {
            from.giveUpWaitingAt(std::chrono::steady_clock::now());
            from.interrupt();
        });
        if (from.queryInt64("PRAGMA user_version").value_or(0) == migrationsRunningMark)
            return;
        // A database that has not changed since the copy was taken is not checked and copied
        // again: the copy already holds it as it stands, and it passed the check when it was
        // taken. What the write-ahead log holds is moved into the main file first (committed
        // pages only; nothing waits for readers), so that the file holds the database.
        {
            sqlite::Statement checkpoint = from.prepare("PRAGMA wal_checkpoint(PASSIVE)");
            const bool logInFile = checkpoint.step() && checkpoint.int64(0) == 0
                                   && checkpoint.int64(1) == checkpoint.int64(2);
            if (logInFile && sameDatabaseBytes(source, destination))
                return;
        }
        // The backup copies damaged pages as they are: a damaged database never replaces the
        // copy that may be the way back, and is not opened. The full check, because an index
        // that disagrees with its table reads well page by page and loses rows only in lookups.
        // The new copy is written meanwhile, under its temporary name on a connection of its
        // own; it replaces the old one only once the check has passed.
        std::future<void> copied = std::async(std::launch::async, [&] { copyDatabase(source, partial, stop); });
        std::optional<QString> check;
        std::exception_ptr checkFailure;
        try {
            // Also when the stop came before the check began, which an interrupt misses.
            from.stopWhen(stop);
            check = from.queryText("PRAGMA integrity_check(1)");
        } catch (...) {
            checkFailure = std::current_exception();
        }
        std::exception_ptr copyFailure;
        try {
            copied.get();
        } catch (...) {
            copyFailure = std::current_exception();
        }
        const bool failed = checkFailure || check != QStringLiteral("ok") || copyFailure;
        if (failed)
            removeDatabaseFile(partial);
        // A check or copy cut short by the stop is not the database's fault.
        if (failed && stop.stop_requested())
            throw openingStopped();
        if (checkFailure)
            std::rethrow_exception(checkFailure);
        if (check != QStringLiteral("ok"))
            throw sqlite::makeError(SQLITE_CORRUPT, check.value_or(QStringLiteral("integrity_check found no result")));
        if (copyFailure)
            std::rethrow_exception(copyFailure);
    }

    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(destination).constData()) != 0) {
        const int error = errno;
        QFile::remove(partial);
        throw StoreError::file(error, QStringLiteral("Quirefold could not save the database copy “%1”: %2. Check that "
                                                     "the library folder is writable.")
                                          .arg(destination, QString::fromLocal8Bit(systemErrorMessage(error).c_str())));
    }
}

}  // namespace qf
