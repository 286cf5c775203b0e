#pragma once

#include "reader/surface/ReaderScheduler.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace qf::test {

// A scheduler on a clock the test moves: tasks run when advance() passes their time, in
// time order and, at the same time, in the order they were scheduled.
class ManualScheduler final : public ReaderScheduler {
public:
    using ms = std::chrono::milliseconds;

    ScheduledTask schedule(ms delay, std::function<void()> task) override
    {
        auto state = std::make_shared<ScheduledTask::State>();
        m_tasks.push_back({m_now + delay, m_sequence++, state, std::move(task)});
        return ScheduledTask(state);
    }

    // Runs everything due up to now + delay, including tasks those tasks schedule.
    void advance(ms delay)
    {
        const ms target = m_now + delay;
        for (;;) {
            auto next = std::min_element(m_tasks.begin(), m_tasks.end(), [](const Entry& a, const Entry& b) {
                return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
            });
            if (next == m_tasks.end() || next->due > target)
                break;
            Entry entry = std::move(*next);
            m_tasks.erase(next);
            m_now = std::max(m_now, entry.due);
            if (entry.state->cancelled || entry.state->done)
                continue;
            entry.state->done = true;
            entry.task();
        }
        m_now = target;
    }
    // The next turns of the event loop, without moving the clock.
    void runNextTurns() { advance(ms(0)); }

    ms now() const { return m_now; }
    std::size_t pendingCount() const
    {
        return std::size_t(std::count_if(m_tasks.begin(), m_tasks.end(), [](const Entry& e) {
            return !e.state->cancelled && !e.state->done;
        }));
    }

private:
    struct Entry {
        ms due;
        std::uint64_t sequence;
        std::shared_ptr<ScheduledTask::State> state;
        std::function<void()> task;
    };
    std::vector<Entry> m_tasks;
    ms m_now{0};
    std::uint64_t m_sequence = 0;
};

}  // namespace qf::test
