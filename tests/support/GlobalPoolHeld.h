#pragma once

// Qt's global thread pool cut down to one thread, held by a job of the test for as long as this
// lives, as a long job of the program would hold it on a one-core machine: Qt's raster painting
// then waits for that job before any large fill. What must still run meanwhile shows that it
// takes none of that pool's threads.

#include <QThreadPool>

#include <condition_variable>
#include <mutex>

namespace qf::test {

class GlobalPoolHeld {
public:
    GlobalPoolHeld()
        : m_previousMax(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->waitForDone();
        pool->setMaxThreadCount(1);
        pool->start([this] {
            std::unique_lock lock(m_mutex);
            m_running = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
            m_running = false;
        });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_running; });
    }
    ~GlobalPoolHeld()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(m_previousMax);
    }
    GlobalPoolHeld(const GlobalPoolHeld&) = delete;
    GlobalPoolHeld& operator=(const GlobalPoolHeld&) = delete;

    // Whether the test's job still holds the pool's thread.
    bool stillHeld()
    {
        std::lock_guard lock(m_mutex);
        return m_running && !m_released;
    }

private:
    const int m_previousMax;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_running = false;
    bool m_released = false;
};

}  // namespace qf::test
