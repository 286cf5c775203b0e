#include "SerialExecutor.h"

#include "platform/core/ApplicationEnd.h"

#include <utility>

#include <pthread.h>

namespace qf {

namespace {

// Threads that a stop with a deadline left running a job, until they end. Used until the process
// ends: such a thread may end after everything else.
struct LeftThreads {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    bool registered = false;
};

LeftThreads& leftThreads()
{
    static auto* threads = new LeftThreads;
    return *threads;
}

bool waitForLeftThreads(std::chrono::steady_clock::time_point deadline)
{
    LeftThreads& left = leftThreads();
    std::unique_lock lock(left.mutex);
    return left.ended.wait_until(lock, deadline, [&] { return left.running == 0; });
}

}  // namespace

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

std::deque<ExecutorJob> SerialExecutor::beginStopping()
{
    std::deque<ExecutorJob> dropped;
    std::lock_guard lock(m_state->mutex);
    m_state->stopping = true;
    dropped.swap(m_state->jobs);
    m_state->wake.notify_one();
    m_state->idle.notify_all();
    return dropped;
}

void SerialExecutor::stop()
{
    std::deque<ExecutorJob> dropped = beginStopping();
    if (isCurrentThread()) {
        if (m_thread.joinable())
            m_thread.detach();  // stopped from one of its own jobs: the loop ends after it
    } else if (m_thread.joinable()) {
        m_thread.join();
    } else {
        // Left running by a stop with a deadline.
        std::unique_lock lock(m_state->mutex);
        m_state->idle.wait(lock, [&] { return m_state->ended; });
    }
    dropped.clear();  // outside the lock: destroying a job may cancel a promise and run continuations
}

bool SerialExecutor::stop(std::chrono::steady_clock::time_point deadline)
{
    std::deque<ExecutorJob> dropped = beginStopping();
    bool ended = true;
    if (isCurrentThread()) {
        if (m_thread.joinable())
            m_thread.detach();
    } else {
        bool firstLeft = false;
        {
            std::unique_lock lock(m_state->mutex);
            ended = m_state->idle.wait_until(lock, deadline, [&] { return m_state->ended; });
            if (!ended && m_thread.joinable()) {
                // Counted before the thread can see that it was left.
                m_state->left = true;
                LeftThreads& left = leftThreads();
                std::lock_guard counting(left.mutex);
                ++left.running;
                firstLeft = !std::exchange(left.registered, true);
            }
        }
        if (firstLeft)
            ApplicationEnd::registerWork("library threads", waitForLeftThreads);
        if (ended && m_thread.joinable())
            m_thread.join();  // it has returned from its loop
        else if (m_thread.joinable())
            m_thread.detach();
    }
    dropped.clear();
    return ended;
}

void SerialExecutor::whenEnded(ExecutorJob job)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->ended) {
            m_state->whenEnded = std::move(job);
            return;
        }
    }
    job();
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
                break;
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
    end(*state);
}

void SerialExecutor::end(State& state)
{
    ExecutorJob last;
    bool wasLeft = false;
    {
        std::lock_guard lock(state.mutex);
        state.ended = true;
        wasLeft = state.left;
        last = std::move(state.whenEnded);
        state.idle.notify_all();
    }
    if (last)
        last();
    last = {};
    if (wasLeft) {
        LeftThreads& left = leftThreads();
        std::lock_guard counting(left.mutex);
        --left.running;
        left.ended.notify_all();
    }
}

}  // namespace qf
