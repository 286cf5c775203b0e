#pragma once

#include "StoreError.h"
#include "model/Date.h"
#include "model/EnumText.h"
#include "model/Uuid.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A small owning layer over the SQLite C library: connections, prepared statements with
// positional binding and typed column reads, and a transaction guard. Every failure is
// thrown as a StoreError of the SQLite domain with SQLite's result codes.
namespace qf::sqlite {

// One bindable value. Identifiers bind as upper-case text, enumerations as their raw
// names, an absent optional as NULL.
class Value {
public:
    using Storage = std::variant<std::monostate, std::int64_t, double, QByteArray>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(std::nullopt_t) {}
    Value(bool b) : m_storage(std::int64_t(b ? 1 : 0)) {}
    template <class I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
    Value(I i) : m_storage(static_cast<std::int64_t>(i))
    {
    }
    Value(double d) : m_storage(d) {}
    Value(const QString& s) : m_storage(s.toUtf8()) {}
    Value(const char* s) : m_storage(QByteArray(s)) {}
    Value(std::string_view s) : m_storage(QByteArray(s.data(), static_cast<qsizetype>(s.size()))) {}
    Value(const Uuid& u) : m_storage(u.toString().toLatin1()) {}
    template <TextEnum E>
    Value(E e)
    {
        const std::string_view name = rawName(e);
        m_storage = QByteArray(name.data(), static_cast<qsizetype>(name.size()));
    }
    template <class T>
    Value(const std::optional<T>& o)
    {
        if (o)
            *this = Value(*o);
    }

    const Storage& storage() const { return m_storage; }

private:
    Storage m_storage;
};

class Connection;

class Statement {
public:
    Statement(Connection& connection, std::string_view sql);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Resets the statement and binds the values to the parameters 1, 2, ...
    Statement& bindValues(std::span<const Value> values);
    template <class... A>
    Statement& bind(const A&... values)
    {
        const Value list[] = {Value(values)..., Value()};
        return bindValues(std::span<const Value>(list, sizeof...(A)));
    }

    // Advances to the next row: true when a row is available, false when done.
    bool step();
    // Runs the statement to its end, ignoring any rows.
    void run();

    int columnCount() const;
    // The index of the named result column, or -1 when the result has no such column.
    int columnIndex(std::string_view name) const;

    // Column reads; a missing column (-1) reads as NULL.
    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    std::optional<std::int64_t> optionalInt64(int column) const;
    std::optional<double> optionalReal(int column) const;
    std::optional<QString> optionalText(int column) const;
    // A text column parsed as an identifier; NULL or a text that does not parse gives none.
    std::optional<Uuid> uuid(int column) const;
    Date date(int column) const { return real(column); }

    sqlite3_stmt* handle() const { return m_statement; }

private:
    Connection* m_connection;
    sqlite3_stmt* m_statement = nullptr;
};

class Connection {
public:
    // readOnlyUnchanged reads the main file as it stands and creates nothing beside it (no
    // -wal or -shm files): for looking at a database before deciding to open it.
    enum class OpenMode { readWriteCreate, readWrite, readOnly, readOnlyUnchanged };

    // Opens the database and switches foreign-key enforcement on. A statement that finds the
    // database locked by another connection waits up to busyTimeoutMilliseconds for it.
    Connection(const QString& path, OpenMode mode);
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    static constexpr int busyTimeoutMilliseconds = 5000;

    // Waits on another connection's lock end at `moment` at the latest, the one waiting now
    // included (the application's end bounds them). From any thread; an earlier moment set
    // before stays.
    void giveUpWaitingAt(std::chrono::steady_clock::time_point moment);
    // The statement running on another thread stops at its next step with SQLITE_INTERRUPT.
    // From any thread, while the connection is open.
    void interrupt();
    // Until the next call, every statement stops with SQLITE_INTERRUPT within a few thousand
    // steps of `stop` being requested, also one that starts after the request (an interrupt
    // that finds no statement running is lost). A token without a stop state ends this.
    void stopWhen(std::stop_token stop);

    // Runs one or more statements without parameters.
    void execute(std::string_view sql);
    Statement prepare(std::string_view sql) { return Statement(*this, sql); }

    // Runs one statement with the given parameters; any rows are ignored.
    template <class... A>
    void run(std::string_view sql, const A&... values)
    {
        prepare(sql).bind(values...).run();
    }

    // The first column of the first row, or none when there is no row or it is NULL.
    template <class... A>
    std::optional<std::int64_t> queryInt64(std::string_view sql, const A&... values)
    {
        Statement statement = prepare(sql);
        statement.bind(values...);
        if (!statement.step())
            return std::nullopt;
        return statement.optionalInt64(0);
    }
    template <class... A>
    std::optional<QString> queryText(std::string_view sql, const A&... values)
    {
        Statement statement = prepare(sql);
        statement.bind(values...);
        if (!statement.step())
            return std::nullopt;
        return statement.optionalText(0);
    }

    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    bool isReadOnly() const { return m_readOnly; }
    bool inTransaction() const;
    const QString& path() const { return m_path; }
    sqlite3* handle() const { return m_db; }

    // Throws the connection's current error for the result code rc.
    [[noreturn]] void raise(int rc) const;

private:
    struct BusyWait;
    static int waitWhileBusy(void* wait, int attempt);
    static int stopRequested(void* wait);

    sqlite3* m_db = nullptr;
    QString m_path;
    bool m_readOnly = false;
    // Where the busy handler keeps its limits; on the heap, so a moved connection keeps it.
    std::unique_ptr<BusyWait> m_busyWait;
};

// Builds the user-facing error for a SQLite result code and message.
StoreError makeError(int extendedCode, const QString& sqliteMessage);

// Begins a transaction; rolls it back on destruction unless it was committed, so an
// exception thrown out of a body undoes everything the body did.
class Transaction {
public:
    enum class Kind { deferred, immediate };

    explicit Transaction(Connection& connection, Kind kind = Kind::deferred);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    void commit();

private:
    Connection& m_connection;
    bool m_open = true;
};

}  // namespace qf::sqlite
