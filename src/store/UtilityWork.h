#pragma once

#include "store/SerialExecutor.h"

#include <functional>
#include <memory>
#include <mutex>

namespace qf {

// Background work of the store that must not hold its executor (fingerprints, reading
// PDFs for metadata and covers): a shared pool of low-priority threads, one per core.
void runAtUtilityPriority(std::function<void()> work);
// Waits until no utility work is queued or running (tests and benchmarks).
void waitForUtilityWork();

// Lets utility work hand its result back to a store's executor only while the store
// lives: the store closes the gate when it goes away, and later posts are dropped.
class ExecutorGate {
public:
    explicit ExecutorGate(SerialExecutor* executor) : m_executor(executor) {}

    // False (and the job dropped) once closed.
    bool post(ExecutorJob job)
    {
        std::lock_guard lock(m_mutex);
        if (!m_executor)
            return false;
        m_executor->post(std::move(job));
        return true;
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_executor = nullptr;
    }
    // Long utility work stops early once its result would be dropped anyway.
    bool isClosed()
    {
        std::lock_guard lock(m_mutex);
        return m_executor == nullptr;
    }

private:
    std::mutex m_mutex;
    SerialExecutor* m_executor;
};

// Owns a gate and closes it when destroyed.
class ExecutorGateHolder {
public:
    explicit ExecutorGateHolder(SerialExecutor* executor) : m_gate(std::make_shared<ExecutorGate>(executor)) {}
    ~ExecutorGateHolder() { m_gate->close(); }
    ExecutorGateHolder(const ExecutorGateHolder&) = delete;
    ExecutorGateHolder& operator=(const ExecutorGateHolder&) = delete;

    const std::shared_ptr<ExecutorGate>& gate() const { return m_gate; }

private:
    std::shared_ptr<ExecutorGate> m_gate;
};

}  // namespace qf
