#pragma once

#include "Sqlite.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qf {

// One writer connection and up to five read-only reader connections to one database file.
// Writes are serialised on the writer; reads run on readers, concurrently with each other
// and with a write (the store switches the database to write-ahead logging when it opens).
class DatabasePool {
public:
    static constexpr int maximumReaders = 5;

    explicit DatabasePool(const QString& path);
    DatabasePool(const DatabasePool&) = delete;
    DatabasePool& operator=(const DatabasePool&) = delete;
    ~DatabasePool();

    const QString& path() const { return m_path; }

    // Every wait on another program's lock, of the connections open now and of those opened
    // later, ends at `moment` at the latest. From any thread.
    void giveUpWaitingAt(std::chrono::steady_clock::time_point moment);
    // Statements running now on any of the connections stop at their next step. From any thread.
    void interrupt();

    // A number that changes whenever a change to the database has been committed since the last
    // call, by a connection of this pool or by any other: two equal numbers mean nothing was
    // committed between the two calls. None when the database cannot tell now. Compare only
    // numbers of the same pool. From any thread.
    std::optional<std::int64_t> commitMarker();

    // Runs body(writer) in one immediate transaction: committed when body returns, rolled
    // back entirely when it throws (the error is rethrown).
    template <class F>
    auto write(F&& body) -> decltype(body(std::declval<sqlite::Connection&>()))
    {
        std::lock_guard lock(m_writerMutex);
        sqlite::Transaction transaction(m_writer, sqlite::Transaction::Kind::immediate);
        if constexpr (std::is_void_v<decltype(body(m_writer))>) {
            body(m_writer);
            transaction.commit();
        } else {
            auto result = body(m_writer);
            transaction.commit();
            return result;
        }
    }

    // Runs body(reader) in one read transaction, so every query sees the same committed state.
    template <class F>
    auto read(F&& body) -> decltype(body(std::declval<sqlite::Connection&>()))
    {
        ReaderLease lease(*this);
        sqlite::Transaction transaction(lease.connection());
        if constexpr (std::is_void_v<decltype(body(lease.connection()))>) {
            body(lease.connection());
            transaction.commit();
        } else {
            auto result = body(lease.connection());
            transaction.commit();
            return result;
        }
    }

    // Exclusive use of the writer outside any transaction (opening checks and migrations).
    template <class F>
    auto withWriter(F&& body) -> decltype(body(std::declval<sqlite::Connection&>()))
    {
        std::lock_guard lock(m_writerMutex);
        return body(m_writer);
    }

private:
    class ReaderLease {
    public:
        explicit ReaderLease(DatabasePool& pool) : m_pool(pool), m_connection(pool.acquireReader()) {}
        ~ReaderLease() { m_pool.releaseReader(m_connection); }
        ReaderLease(const ReaderLease&) = delete;
        ReaderLease& operator=(const ReaderLease&) = delete;
        sqlite::Connection& connection() { return *m_connection; }

    private:
        DatabasePool& m_pool;
        sqlite::Connection* m_connection;
    };

    sqlite::Connection* acquireReader();
    void releaseReader(sqlite::Connection* connection);

    QString m_path;
    std::mutex m_writerMutex;
    sqlite::Connection m_writer;
    std::mutex m_readersMutex;
    std::condition_variable m_readerReleased;
    int m_openReaders = 0;
    // For readers opened after giveUpWaitingAt; guarded by m_readersMutex.
    std::optional<std::chrono::steady_clock::time_point> m_giveUpWaitingAt;
    std::vector<std::unique_ptr<sqlite::Connection>> m_readers;
    std::vector<sqlite::Connection*> m_idleReaders;
    // A reader of its own that only asks for the data version, which counts the commits of the
    // other connections: never writing, it is told of every commit. Opened at first use; used
    // under m_watcherMutex, and published under m_readersMutex for giveUpWaitingAt and interrupt,
    // which must not wait for a statement of its own that waits.
    std::mutex m_watcherMutex;
    std::unique_ptr<sqlite::Connection> m_watcher;
    sqlite::Connection* m_publishedWatcher = nullptr;  // guarded by m_readersMutex
};

}  // namespace qf
