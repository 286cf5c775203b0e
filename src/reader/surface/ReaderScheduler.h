#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace qf {

// A deferred task handed out by a scheduler. Cancelling it before it runs keeps it from
// running; copies share the one task.
class ScheduledTask {
public:
    ScheduledTask() = default;

    void cancel();
    // Scheduled and neither cancelled nor run yet.
    bool isPending() const;

    struct State {
        bool cancelled = false;
        bool done = false;
    };
    explicit ScheduledTask(std::shared_ptr<State> state) : m_state(std::move(state)) {}

private:
    std::shared_ptr<State> m_state;
};

// Runs tasks on the main thread after a delay; a delay of 0 means the next turn of the
// event loop. The reading surface's waits (the position's quiet period, the read-page dwell,
// the repeated navigation) go through it, so tests drive them with a clock of their own.
class ReaderScheduler {
public:
    virtual ~ReaderScheduler() = default;

    virtual ScheduledTask schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;

    // The event loop's timers (monotonic clock).
    static std::shared_ptr<ReaderScheduler> mainThread();
};

}  // namespace qf
