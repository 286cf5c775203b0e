#pragma once

#include "store/SerialExecutor.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace qf {

// Background work of the store that must not hold its executor (fingerprints, reading
// PDFs for metadata and covers): a shared pool of threads, one per core, scheduled as batch
// work below the weight of the program's other threads, so that the window and the executor
// stay free while it runs: they take a core when they wake, and keep most of a busy one.
void runAtUtilityPriority(std::function<void()> work);
// How much nicer than the main thread the utility threads are (at most 19).
constexpr int utilityThreadsNiceAboveMain = 10;
// For benchmarks that weigh the utility threads against the window: from its next work on, each
// utility thread gives itself this nice value (batch scheduling kept) instead of its own. Only a
// value no lower than the thread's present one can be taken without privileges: ask before the
// first utility work for a lower one.
void setUtilityThreadsNice(int nice);
// Waits until no utility work is queued or running (tests and benchmarks).
void waitForUtilityWork();
// The same until a deadline at the latest, as the program ends: work that its store's end asked to
// stop ends at its next read of the file, and none is waited for beyond the quit's time. False
// when work was still running at the deadline.
bool waitForUtilityWork(std::chrono::steady_clock::time_point deadline);

// Lets utility work hand its result back to a store's executor only while the store
// lives: the store closes the gate when it goes away (or its end begins), and later posts
// are dropped. Work not started by then is not worth starting, and work running then is
// asked to stop early.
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
        // Called under the lock: a stopper is never called after its registration has ended.
        for (auto& [id, stop] : m_stoppers)
            stop();
        m_stoppers.clear();
    }
    bool isClosed() const
    {
        std::lock_guard lock(m_mutex);
        return m_executor == nullptr;
    }

    // While the returned registration lives, closing the gate calls `stop` (from the closing
    // thread; it must only set a flag). Called at once when the gate is closed already.
    class StopRegistration {
    public:
        StopRegistration(const StopRegistration&) = delete;
        StopRegistration& operator=(const StopRegistration&) = delete;
        ~StopRegistration()
        {
            std::lock_guard lock(m_gate.m_mutex);
            m_gate.m_stoppers.erase(m_id);
        }

    private:
        friend class ExecutorGate;
        StopRegistration(ExecutorGate& gate, std::uint64_t id) : m_gate(gate), m_id(id) {}
        ExecutorGate& m_gate;
        std::uint64_t m_id;
    };
    [[nodiscard]] StopRegistration stopOnClose(std::function<void()> stop)
    {
        std::lock_guard lock(m_mutex);
        const std::uint64_t id = m_nextStopper++;
        if (m_executor)
            m_stoppers.emplace(id, std::move(stop));
        else
            stop();
        return StopRegistration(*this, id);
    }

private:
    mutable std::mutex m_mutex;
    SerialExecutor* m_executor;
    std::map<std::uint64_t, std::function<void()>> m_stoppers;
    std::uint64_t m_nextStopper = 0;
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
