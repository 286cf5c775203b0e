#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

namespace qf {

// A pending call made by a WorkspaceClock. Cancelling it before it fires drops the call.
class ScheduledCall {
public:
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

private:
    bool m_cancelled = false;
};

// The waits of the workspace and the reader (the 1 s minimum rescan feedback, the 2 s
// dismissal, the reader's quiet periods) on the continuous clock, which keeps counting
// while the computer sleeps. Tests use ManualClock and move time themselves.
class WorkspaceClock {
public:
    using Duration = std::chrono::nanoseconds;
    // Time since an arbitrary fixed point.
    using Instant = std::chrono::nanoseconds;

    virtual ~WorkspaceClock() = default;

    virtual Instant now() const = 0;
    // Calls `call` on the context's thread once `delay` has passed, unless the returned
    // handle was cancelled or the context is gone. A delay of zero or less still waits for
    // the next turn of the event loop.
    virtual std::shared_ptr<ScheduledCall> schedule(Duration delay, QObject* context, std::function<void()> call) = 0;
};

// The system's continuous clock (CLOCK_BOOTTIME) with QTimer waits.
class SystemClock final : public WorkspaceClock {
public:
    Instant now() const override;
    std::shared_ptr<ScheduledCall> schedule(Duration delay, QObject* context, std::function<void()> call) override;
};

// A clock that stands still until advance() moves it; due calls then run in time order,
// inside advance(), on the calling thread.
class ManualClock final : public WorkspaceClock {
public:
    Instant now() const override { return m_now; }
    std::shared_ptr<ScheduledCall> schedule(Duration delay, QObject* context, std::function<void()> call) override;

    // Moves time forward by `by` and runs every call that falls due, earliest first.
    void advance(Duration by);
    // Calls scheduled and neither run nor cancelled.
    int pendingCount() const;

private:
    struct Pending {
        Instant due;
        std::uint64_t order;
        QPointer<QObject> context;
        std::function<void()> call;
        std::shared_ptr<ScheduledCall> handle;
    };
    Instant m_now{};
    std::uint64_t m_nextOrder = 0;
    std::vector<Pending> m_pending;
};

}  // namespace qf
