#include "SerialExecutor.h"

#include <pthread.h>

namespace qf {

SerialExecutor::SerialExecutor(const char* threadName) : m_state(std::make_shared<State>())
{
    m_thread = std::thread(&SerialExecutor::loop, m_state, threadName);
    m_threadId = m_thread.get_id();
}

SerialExecutor::~SerialExecutor()
{
    stop();
}

void SerialExecutor::post(ExecutorJob job)
{
    enqueue(*m_state, std::move(job));
}

void SerialExecutor::enqueue(State& state, ExecutorJob job)
{
    {
        std::lock_guard lock(state.mutex);
        if (!state.stopping) {
            state.jobs.push_back(std::move(job));
            state.wake.notify_one();
            return;
        }
    }
    // Dropped outside the lock: destroying a job may cancel a promise and run continuations.
}

void SerialExecutor::stop()
{
    std::deque<ExecutorJob> dropped;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        dropped.swap(m_state->jobs);
        m_state->wake.notify_one();
        m_state->idle.notify_all();
    }
    if (m_thread.joinable()) {
        if (isCurrentThread())
            m_thread.detach();  // stopped from one of its own jobs: the loop ends after it
        else
            m_thread.join();
    }
    dropped.clear();
}

void SerialExecutor::waitUntilIdle()
{
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [&] { return m_state->stopping || (m_state->jobs.empty() && !m_state->running); });
}

bool SerialExecutor::waitUntilIdle(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_state->mutex);
    return m_state->idle.wait_until(lock, deadline,
                                    [&] { return m_state->stopping || (m_state->jobs.empty() && !m_state->running); });
}

bool SerialExecutor::isIdle() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->jobs.empty() && !m_state->running;
}

void SerialExecutor::loop(std::shared_ptr<State> state, const char* name)
{
    pthread_setname_np(pthread_self(), name);
    for (;;) {
        ExecutorJob job;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
            if (state->stopping)
                return;
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
            state->running = true;
        }
        job();
        job = {};  // what the job holds goes before the executor counts as idle
        std::lock_guard lock(state->mutex);
        state->running = false;
        if (state->jobs.empty())
            state->idle.notify_all();
    }
}

}  // namespace qf
