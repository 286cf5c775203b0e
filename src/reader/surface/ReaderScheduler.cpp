/*
 * Defers tasks with Qt single-shot timers; each handle shares a State with its timer's callback,
 * which is how a cancel reaches a task already queued.
 */
#include "ReaderScheduler.h"

#include <QCoreApplication>
#include <QTimer>

namespace qf {

void ScheduledTask::cancel()
{
    // A default-constructed handle has no state: cancelling it does nothing.
    if (m_state)
        m_state->cancelled = true;
}

bool ScheduledTask::isPending() const
{
    return m_state && !m_state->cancelled && !m_state->done;
}

namespace {

class TimerScheduler final : public ReaderScheduler {
public:
    ScheduledTask schedule(std::chrono::milliseconds delay, std::function<void()> task) override
    {
        auto state = std::make_shared<ScheduledTask::State>();
        // The application object as context makes the task run on that object's thread, whichever
        // thread scheduled it.
        QTimer::singleShot(delay, QCoreApplication::instance(), [state, task = std::move(task)] {
            if (state->cancelled || state->done)
                return;
            // Set before the call, so the task already finds its own handle no longer pending.
            state->done = true;
            task();
        });
        return ScheduledTask(state);
    }
};

}  // namespace

std::shared_ptr<ReaderScheduler> ReaderScheduler::mainThread()
{
    static const auto scheduler = std::make_shared<TimerScheduler>();
    return scheduler;
}

}  // namespace qf
