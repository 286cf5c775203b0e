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
                lock.lock();
                --m_openReaders;
                m_readerReleased.notify_one();
                throw;
            }
            lock.lock();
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
    m_writer.giveUpWaitingAt(moment);
    std::lock_guard lock(m_readersMutex);
    m_giveUpWaitingAt = std::min(moment, m_giveUpWaitingAt.value_or(moment));
    for (const auto& reader : m_readers)
        reader->giveUpWaitingAt(moment);
}

void DatabasePool::interrupt()
{
    m_writer.interrupt();
    std::lock_guard lock(m_readersMutex);
    for (const auto& reader : m_readers)
        reader->interrupt();
}

void DatabasePool::releaseReader(sqlite::Connection* connection)
{
    std::lock_guard lock(m_readersMutex);
    m_idleReaders.push_back(connection);
    m_readerReleased.notify_one();
}

}  // namespace qf
