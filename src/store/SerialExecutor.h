#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace qf {

// A move-only job (a promise inside a job cannot be copied).
class ExecutorJob {
public:
    ExecutorJob() = default;
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, ExecutorJob>)
    ExecutorJob(F&& f) : m_impl(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f)))
    {
    }
    void operator()() { m_impl->run(); }
    explicit operator bool() const { return m_impl != nullptr; }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void run() = 0;
    };
    template <class F>
    struct Impl final : Base {
        explicit Impl(F&& f) : function(std::move(f)) {}
        explicit Impl(const F& f) : function(f) {}
        void run() override { function(); }
        F function;
    };
    std::unique_ptr<Base> m_impl;
};

// One thread that runs posted jobs one at a time, in posting order.
class SerialExecutor {
public:
    explicit SerialExecutor(const char* threadName);
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;
    ~SerialExecutor();

    // Queues a job. After stop() the job is dropped (destroyed without running).
    void post(ExecutorJob job);

    // Lets the running job finish, drops the queued ones and joins the thread. Called from
    // one of its own jobs it cannot wait: the thread ends after that job.
    void stop();
    // The same, waiting for the running job only until `deadline`: false when it still runs then
    // (stuck in a call that nothing can interrupt, a read of a folder that stopped answering).
    // The thread is then left to end after it by itself; until it has, the application's end
    // counts it among the work it waits for. Called again, it waits again.
    bool stop(std::chrono::steady_clock::time_point deadline);
    // After a stop that left the thread running: runs `job` once the thread's last job has ended,
    // as that thread's last step (here at once when it has ended already). What that job used
    // can go then.
    void whenEnded(ExecutorJob job);

    // Waits until no job is queued or running; at once when stopped. Not from one of its own jobs.
    void waitUntilIdle();
    // The same, giving up at `deadline`: whether it is idle (or stopped).
    bool waitUntilIdle(std::chrono::steady_clock::time_point deadline);
    bool isIdle() const;

    bool isCurrentThread() const { return std::this_thread::get_id() == m_threadId; }

private:
    // Shared with the thread, so a job may destroy its own executor: the loop then
    // touches only this state, which outlives the executor.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<ExecutorJob> jobs;
        bool running = false;
        bool stopping = false;
        bool ended = false;  // the loop has returned; notified on `idle`
        bool left = false;   // detached while a job still ran: counted until it ends
        ExecutorJob whenEnded;
    };
    static void enqueue(State& state, ExecutorJob job);
    static void loop(std::shared_ptr<State> state, const char* name);
    static void end(State& state);
    // Drops the queued jobs and tells the thread to end; gives the dropped jobs.
    std::deque<ExecutorJob> beginStopping();

    std::shared_ptr<State> m_state;
    std::thread m_thread;
    std::thread::id m_threadId;
};

}  // namespace qf
