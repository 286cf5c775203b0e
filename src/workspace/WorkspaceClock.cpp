/*
 * Supplies the current time and delayed calls, either from the system and Qt's event loop or from
 * a list that is stepped by hand. In both, cancelling only sets a flag on the shared handle. The
 * timer or list entry stays until it falls due, and the flag is read then.
 */
#include "workspace/WorkspaceClock.h"

#include <QTimer>

#include <algorithm>
#include <ctime>

namespace qf {

WorkspaceClock::Instant SystemClock::now() const
{
    timespec spec{};
    // The boot-time clock keeps counting while the computer sleeps.
    clock_gettime(CLOCK_BOOTTIME, &spec);
    return std::chrono::seconds(spec.tv_sec) + std::chrono::nanoseconds(spec.tv_nsec);
}

std::shared_ptr<ScheduledCall> SystemClock::schedule(Duration delay, QObject* context, std::function<void()> call)
{
    auto handle = std::make_shared<ScheduledCall>();
    // Rounded up so that a wait never ends early: 1.2 ms becomes 2 ms, and -5 ms becomes 0.
    const auto milliseconds = std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(delay).count());
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, context, [timer, handle, call = std::move(call)] {
        timer->deleteLater();
        if (!handle->isCancelled())
            call();
    });
    timer->start(static_cast<int>(std::min<std::int64_t>(milliseconds, std::numeric_limits<int>::max())));
    return handle;
}

std::shared_ptr<ScheduledCall> ManualClock::schedule(Duration delay, QObject* context, std::function<void()> call)
{
    auto handle = std::make_shared<ScheduledCall>();
    m_pending.push_back({m_now + std::max(delay, Duration::zero()), m_nextOrder++, context, std::move(call), handle});
    return handle;
}

void ManualClock::advance(Duration by)
{
    const Instant target = m_now + by;
    for (;;) {
        auto next = std::min_element(m_pending.begin(), m_pending.end(), [](const Pending& a, const Pending& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == m_pending.end() || next->due > target)
            break;
        // Taken out of the list before it runs, because the call may schedule another and so move
        // the vector's elements.
        Pending due = std::move(*next);
        m_pending.erase(next);
        // The call sees its own due time: in advance(10 ns) from 0, one due at 3 that schedules 4
        // more runs again at 7.
        m_now = std::max(m_now, due.due);
        if (!due.handle->isCancelled() && due.context)
            due.call();
    }
    m_now = target;
}

int ManualClock::pendingCount() const
{
    return static_cast<int>(std::count_if(m_pending.begin(), m_pending.end(),
                                          [](const Pending& p) { return !p.handle->isCancelled() && p.context; }));
}

}  // namespace qf
