/*
 * Hands out database connections and lets any thread cut their waits or statements short. Readers
 * are opened on demand, lent through acquireReader and returned by releaseReader, while m_readers
 * owns them until the pool is destroyed. Where both locks are needed, m_watcherMutex is taken
 * before m_readersMutex.
 */
#include "DatabasePool.h"

#include <algorithm>

namespace qf {

DatabasePool::DatabasePool(const QString& path)
    : m_path(path), m_writer(path, sqlite::Connection::OpenMode::readWriteCreate)
{
}

DatabasePool::~DatabasePool() = default;

sqlite::Connection* DatabasePool::acquireReader()
{
    std::unique_lock lock(m_readersMutex);
    for (;;) {
        if (!m_idleReaders.empty()) {
            sqlite::Connection* connection = m_idleReaders.back();
            m_idleReaders.pop_back();
            return connection;
        }
        if (m_openReaders < maximumReaders) {
            // Count the reader now, open it without holding the lock.
            ++m_openReaders;
            lock.unlock();
            std::unique_ptr<sqlite::Connection> connection;
            try {
                connection = std::make_unique<sqlite::Connection>(m_path, sqlite::Connection::OpenMode::readOnly);
            } catch (...) {
                // The reserved place is given back and one waiter woken, since it may now open a
                // reader itself.
                lock.lock();
                --m_openReaders;
                m_readerReleased.notify_one();
                throw;
            }
            lock.lock();
            // Done under the same lock as joining m_readers, so a concurrent giveUpWaitingAt
            // either finds this reader in the list or has already left its moment here.
            if (m_giveUpWaitingAt)
                connection->giveUpWaitingAt(*m_giveUpWaitingAt);
            m_readers.push_back(std::move(connection));
            return m_readers.back().get();
        }
        m_readerReleased.wait(lock);
    }
}

void DatabasePool::giveUpWaitingAt(std::chrono::steady_clock::time_point moment)
{
    // Called without m_writerMutex, which a running write holds for its whole length.
    m_writer.giveUpWaitingAt(moment);
    std::lock_guard lock(m_readersMutex);
    // The earliest moment wins for readers opened later: after 5 s, a call with 9 s leaves 5 s.
    m_giveUpWaitingAt = std::min(moment, m_giveUpWaitingAt.value_or(moment));
    for (const auto& reader : m_readers)
        reader->giveUpWaitingAt(moment);
    if (m_publishedWatcher)
        m_publishedWatcher->giveUpWaitingAt(moment);
}

void DatabasePool::interrupt()
{
    m_writer.interrupt();
    std::lock_guard lock(m_readersMutex);
    for (const auto& reader : m_readers)
        reader->interrupt();
    if (m_publishedWatcher)
        m_publishedWatcher->interrupt();
}

std::optional<std::int64_t> DatabasePool::commitMarker()
{
    std::lock_guard lock(m_watcherMutex);
    try {
        if (!m_watcher) {
            m_watcher = std::make_unique<sqlite::Connection>(m_path, sqlite::Connection::OpenMode::readOnly);
            // Held only to publish the watcher, not during the query below, so interrupt can still
            // reach it.
            std::lock_guard readers(m_readersMutex);
            if (m_giveUpWaitingAt)
                m_watcher->giveUpWaitingAt(*m_giveUpWaitingAt);
            m_publishedWatcher = m_watcher.get();
        }
        return m_watcher->queryInt64("PRAGMA data_version");
    } catch (const StoreError&) {
        // The caller reads the database itself, which says what is wrong, if anything.
        return std::nullopt;
    }
}

void DatabasePool::releaseReader(sqlite::Connection* connection)
{
    std::lock_guard lock(m_readersMutex);
    m_idleReaders.push_back(connection);
    m_readerReleased.notify_one();
}

}  // namespace qf
