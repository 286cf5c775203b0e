/*
 * Opens SQLite databases, runs SQL on them and turns failed result codes into StoreErrors with a
 * message for the user. A Connection owns the database handle; a Statement prepared on it is
 * bound, stepped and read column by column, and reports SQLite's failures through the connection's
 * raise, which ends in makeError. A BusyWait on the heap is shared with SQLite's callbacks: the
 * busy handler reads its time limit, the progress handler its stop token. A Transaction begins
 * when constructed and rolls back when destroyed unless commit succeeded first.
 */
#include "Sqlite.h"

#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

namespace qf::sqlite {

namespace {

QString describe(int extendedCode, const QString& sqliteMessage)
{
    const QString detail = sqliteMessage.isEmpty() ? QString::fromUtf8(sqlite3_errstr(extendedCode)) : sqliteMessage;
    const QString codeText = QStringLiteral(" (SQLite error %1)").arg(extendedCode);
    // The low byte of an extended code is its primary code, so one case covers all its variants:
    // 2067 (a unique constraint) & 0xFF is 19, SQLITE_CONSTRAINT. The full code still appears in
    // codeText.
    switch (extendedCode & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("The library database is in use by another program. Try again in a moment. (%1)")
                   .arg(detail) + codeText;
    case SQLITE_FULL:
        return QStringLiteral("The disk holding the library is full. Free some space and try again. (%1)").arg(detail)
               + codeText;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
        return QStringLiteral("The library database cannot be opened for writing. Check that the library folder "
                              "is available and that you may write to it. (%1)")
                   .arg(detail) + codeText;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return QStringLiteral("The library database “library.sqlite” is damaged or is not a database. Restore it "
                              "from “library.sqlite.before-migration” or a backup. (%1)")
                   .arg(detail) + codeText;
    case SQLITE_IOERR:
        return QStringLiteral("The library database could not be read or written. Check the disk holding the "
                              "library. (%1)")
                   .arg(detail) + codeText;
    case SQLITE_CONSTRAINT:
        return QStringLiteral("The library database refused the change: %1.").arg(detail) + codeText;
    default:
        return QStringLiteral("The library database reported an error: %1.").arg(detail) + codeText;
    }
}

int openFlags(Connection::OpenMode mode)
{
    int flags = SQLITE_OPEN_NOMUTEX;  // each connection is used by one thread at a time
    switch (mode) {
    case Connection::OpenMode::readWriteCreate:
        return flags | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    case Connection::OpenMode::readWrite:
        return flags | SQLITE_OPEN_READWRITE;
    case Connection::OpenMode::readOnly:
        return flags | SQLITE_OPEN_READONLY;
    case Connection::OpenMode::readOnlyUnchanged:
        // Without the URI flag the "?immutable=1" that the constructor appends would be taken as
        // part of the file name.
        return flags | SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    }
    return flags;
}

}  // namespace

StoreError makeError(int extendedCode, const QString& sqliteMessage)
{
    return StoreError::sqlite(extendedCode, describe(extendedCode, sqliteMessage));
}

// Connection

struct Connection::BusyWait {
    using Clock = std::chrono::steady_clock;
    // Set from any thread; read by the handler on the connection's own thread.
    std::atomic<Clock::rep> giveUpAt{Clock::time_point::max().time_since_epoch().count()};
    // Needs no atomic: only the busy handler touches it, on the connection's own thread.
    Clock::time_point started;  // of the wait in progress
    std::stop_token stop;       // see stopWhen
};

// SQLite's own busy timeout, counted in time, that also ends at the moment set by giveUpWaitingAt.
int Connection::waitWhileBusy(void* context, int attempt)
{
    using Clock = BusyWait::Clock;
    auto* wait = static_cast<BusyWait*>(context);
    const Clock::time_point now = Clock::now();
    // SQLite counts attempts from 0 for each new lock it waits on, so 0 marks the start of a wait.
    if (attempt == 0)
        wait->started = now;
    // Loaded anew on each attempt, so a moment set during a wait takes effect after the current
    // sleep, 100 ms at most.
    const Clock::time_point giveUpAt{Clock::duration(wait->giveUpAt.load(std::memory_order_relaxed))};
    const Clock::time_point limit =
        std::min(wait->started + std::chrono::milliseconds(busyTimeoutMilliseconds), giveUpAt);
    // Returning 0 makes SQLite stop retrying and fail the call with a busy error; returning 1
    // makes it try the lock again.
    if (now >= limit)
        return 0;
    // The steps SQLite's handler sleeps: a lock held briefly is taken soon after its release.
    static constexpr int steps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int stepCount = static_cast<int>(std::size(steps));
    // Attempt 0 sleeps 1 ms, attempt 3 sleeps 10 ms, and from attempt 11 on each sleeps 100 ms.
    const std::chrono::milliseconds step(steps[std::min(attempt, stepCount - 1)]);
    // The last sleep is cut to the time left: with 30 ms to the limit, a 100 ms step sleeps 30 ms.
    std::this_thread::sleep_for(std::min<Clock::duration>(step, limit - now));
    return 1;
}

// A constructor that throws never reaches the destructor, so both failure paths here close the
// handle themselves.
Connection::Connection(const QString& path, OpenMode mode)
    : m_path(path), m_readOnly(mode == OpenMode::readOnly || mode == OpenMode::readOnlyUnchanged),
      m_busyWait(std::make_unique<BusyWait>())
{
    // "immutable" makes SQLite read the file without locks, journals or shared memory.
    const QByteArray encoded = mode == OpenMode::readOnlyUnchanged
        ? QUrl::fromLocalFile(path).toEncoded() + "?immutable=1"
        : path.toUtf8();
    const int rc = sqlite3_open_v2(encoded.constData(), &m_db, openFlags(mode), nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it carries the precise
        // error. The handle is null only when it could not be allocated, and then rc is all there
        // is.
        const int extended = m_db ? sqlite3_extended_errcode(m_db) : rc;
        // Copied before the close, because the message text belongs to the handle.
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw makeError(extended, message + QStringLiteral(": ") + path);
    }
    sqlite3_extended_result_codes(m_db, 1);
    // SQLite keeps this raw pointer for as long as the handle lives, so the BusyWait must move
    // along with the handle and keep its address.
    sqlite3_busy_handler(m_db, &Connection::waitWhileBusy, m_busyWait.get());
    try {
        // SQLite keeps this setting per connection, not in the file, so it has to be set on each
        // open.
        execute("PRAGMA foreign_keys = ON");
    } catch (...) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

Connection::Connection(Connection&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_path(std::move(other.m_path)), m_readOnly(other.m_readOnly),
      m_busyWait(std::move(other.m_busyWait))
{
}

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        // Closed before m_busyWait is replaced, since the old handle's callbacks point to the old
        // BusyWait. Closing a null handle does nothing.
        sqlite3_close_v2(m_db);
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::move(other.m_path);
        m_readOnly = other.m_readOnly;
        m_busyWait = std::move(other.m_busyWait);
    }
    return *this;
}

Connection::~Connection()
{
    // close_v2 defers the close until statements still alive are finalised.
    sqlite3_close_v2(m_db);
}

void Connection::execute(std::string_view sql)
{
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString detail = message ? QString::fromUtf8(message) : QString();
        // SQLite allocated the message, so it is freed here, after the copy and before the throw.
        sqlite3_free(message);
        throw makeError(sqlite3_extended_errcode(m_db), detail);
    }
}

void Connection::giveUpWaitingAt(std::chrono::steady_clock::time_point moment)
{
    const auto wanted = moment.time_since_epoch().count();
    auto current = m_busyWait->giveUpAt.load(std::memory_order_relaxed);
    // Only ever lowers the limit: with 100 stored, 80 replaces it and 120 changes nothing. A
    // failed exchange reloads current, so when two threads race the earlier moment wins.
    while (wanted < current && !m_busyWait->giveUpAt.compare_exchange_weak(current, wanted, std::memory_order_relaxed)) {
    }
}

void Connection::interrupt()
{
    if (m_db)
        sqlite3_interrupt(m_db);
}

int Connection::stopRequested(void* wait)
{
    // A nonzero result makes SQLite end the running statement with SQLITE_INTERRUPT.
    return static_cast<BusyWait*>(wait)->stop.stop_requested() ? 1 : 0;
}

// Call this on the thread that uses the connection: unlike giveUpAt, the token is a plain member
// that the progress handler reads while statements run.
void Connection::stopWhen(std::stop_token stop)
{
    if (!m_db)
        return;
    // Asked before the move below, which leaves the parameter without a stop state.
    const bool watched = stop.stop_possible();
    m_busyWait->stop = std::move(stop);
    // Looked at every thousand virtual machine steps: well under a millisecond apart.
    sqlite3_progress_handler(m_db, watched ? 1000 : 0, watched ? &Connection::stopRequested : nullptr, m_busyWait.get());
}

std::int64_t Connection::changes() const
{
    return sqlite3_changes64(m_db);
}

bool Connection::inTransaction() const
{
    // Autocommit is off from BEGIN until COMMIT or ROLLBACK, including a rollback SQLite does by
    // itself after some errors.
    return sqlite3_get_autocommit(m_db) == 0;
}

void Connection::raise(int rc) const
{
    const int extended = m_db ? sqlite3_extended_errcode(m_db) : rc;
    const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
    // After a failed step the connection's code is the precise one; fall back to rc.
    throw makeError((extended & 0xFF) == (rc & 0xFF) ? extended : rc, message);
}

// Statement

Statement::Statement(Connection& connection, std::string_view sql) : m_connection(&connection)
{
    // The length is passed, so the text needs no terminating zero. Only the first statement in it
    // is compiled; execute is the one that takes several.
    const int rc = sqlite3_prepare_v2(connection.handle(), sql.data(), static_cast<int>(sql.size()), &m_statement,
                                      nullptr);
    if (rc != SQLITE_OK)
        connection.raise(rc);
}

Statement::Statement(Statement&& other) noexcept
    : m_connection(other.m_connection), m_statement(std::exchange(other.m_statement, nullptr))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_statement);
        // The connection object is kept by address for reporting errors, so it must stay in place
        // while the statement is in use.
        m_connection = other.m_connection;
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

Statement::~Statement()
{
    sqlite3_finalize(m_statement);
}

Statement& Statement::bindValues(std::span<const Value> values)
{
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
    // comes first. This is also what lets one prepared statement be run repeatedly.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    const int count = sqlite3_bind_parameter_count(m_statement);
    if (static_cast<int>(values.size()) != count)
        throw makeError(SQLITE_RANGE, QStringLiteral("the statement takes %1 values, %2 were given")
                                          .arg(count)
                                          .arg(values.size()));
    int index = 1;
    for (const Value& value : values) {
        int rc = SQLITE_OK;
        const auto& storage = value.storage();
        // Text is bound with SQLITE_TRANSIENT, so SQLite copies it and the values may be gone
        // before the first step, as the temporary list in bind is. An empty string binds as empty
        // text, not as NULL.
        if (std::holds_alternative<std::monostate>(storage))
            rc = sqlite3_bind_null(m_statement, index);
        else if (const auto* i = std::get_if<std::int64_t>(&storage))
            rc = sqlite3_bind_int64(m_statement, index, *i);
        else if (const auto* d = std::get_if<double>(&storage))
            rc = sqlite3_bind_double(m_statement, index, *d);
        else if (const auto* t = std::get_if<QByteArray>(&storage))
            rc = sqlite3_bind_text64(m_statement, index, t->constData(), static_cast<sqlite3_uint64>(t->size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
        if (rc != SQLITE_OK)
            m_connection->raise(rc);
        ++index;
    }
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Ends the failed run before the exception leaves, so the statement is not still active when,
    // for example, a Transaction rolls back.
    sqlite3_reset(m_statement);
    m_connection->raise(rc);
}

void Statement::run()
{
    // The finished statement is not reset here; the next bindValues does that.
    while (step()) {
    }
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

int Statement::columnIndex(std::string_view name) const
{
    const int count = sqlite3_column_count(m_statement);
    for (int i = 0; i < count; ++i) {
        const char* columnName = sqlite3_column_name(m_statement, i);
        // The match is exact, letter case included, and the first of several equal names wins. The
        // -1 for no match can go straight into the column reads, which treat it as NULL.
        if (columnName && name == columnName)
            return i;
    }
    return -1;
}

bool Statement::isNull(int column) const
{
    return column < 0 || sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::int64_t Statement::int64(int column) const
{
    // NULL also reads as 0 here; optionalInt64 tells the two apart.
    return column < 0 ? 0 : sqlite3_column_int64(m_statement, column);
}

double Statement::real(int column) const
{
    return column < 0 ? 0.0 : sqlite3_column_double(m_statement, column);
}

QString Statement::text(int column) const
{
    if (column < 0)
        return {};
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    // Asked after sqlite3_column_text, which may convert the value and so change its length in
    // bytes.
    const int size = sqlite3_column_bytes(m_statement, column);
    return data ? QString::fromUtf8(data, size) : QString();
}

std::optional<std::int64_t> Statement::optionalInt64(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return int64(column);
}

std::optional<double> Statement::optionalReal(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return real(column);
}

std::optional<QString> Statement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::optional<Uuid> Statement::uuid(int column) const
{
    if (isNull(column))
        return std::nullopt;
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    // Checking the length first keeps the loop's 36 reads inside the column's bytes.
    if (!data || size != 36)
        return std::nullopt;
    // The 8-4-4-4-12 form in either letter case, parsed straight from the column's bytes.
    Uuid::Bytes bytes{};
    // Counts hex digits only, not dashes: 36 characters less 4 dashes give 32 digits, so nibble /
    // 2 runs from 0 to 15.
    int nibble = 0;
    for (int i = 0; i < 36; ++i) {
        const char c = data[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return std::nullopt;
            continue;
        }
        int value = 0;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else
            return std::nullopt;
        // The first digit of a pair fills the high half and the second the low half: "3F" gives
        // 0x30, then 0x30 | 0x0F = 0x3F. This relies on bytes starting at zero.
        bytes[static_cast<std::size_t>(nibble / 2)] |= static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : value);
        ++nibble;
    }
    return Uuid(bytes);
}

// Transaction

Transaction::Transaction(Connection& connection, Kind kind) : m_connection(connection)
{
    // IMMEDIATE takes the write lock now, so waiting for another writer happens here; DEFERRED
    // takes locks only when a statement needs them. If BEGIN throws, no destructor runs and
    // nothing is rolled back.
    connection.execute(kind == Kind::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Transaction::~Transaction()
{
    // SQLite may already have rolled back after an error such as a full disk, hence the
    // inTransaction check. sqlite3_exec is called directly because execute throws, which a
    // destructor must not do.
    if (m_open && m_connection.inTransaction())
        sqlite3_exec(m_connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    m_connection.execute("COMMIT");
    // Reached only when COMMIT succeeded; after a failed one m_open stays true and the destructor
    // rolls back.
    m_open = false;
}

}  // namespace qf::sqlite
