#include "platform/core/ApplicationEnd.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace qf {

Q_LOGGING_CATEGORY(lcQuit, "quirefold.quit", QtCriticalMsg)

namespace ApplicationEnd {

namespace {

struct Work {
    const char* name;
    std::function<bool(Clock::time_point)> wait;
};

// Used until the process ends: work left running at the end may still reach it.
struct State {
    std::mutex mutex;
    std::optional<Clock::time_point> deadline;
    std::vector<Work> work;
    std::atomic<bool> postRoutineAdded{false};

    // Posters hold it shared while they post; the end takes it alone once, to close.
    std::shared_mutex postsMutex;
    bool postsClosed = false;
};

State& state()
{
    static auto* ended = new State;
    return *ended;
}

// The application object's end when the program did not end first (tests): nothing reaches the
// object any more, and the work is waited for a short while.
void endAtApplicationObjectEnd()
{
    closePosts();
    waitForWork(deadlineOr(std::chrono::milliseconds(400)));
}

// Under state().mutex.
void addPostRoutineLocked()
{
    if (state().postRoutineAdded.load() || !QCoreApplication::instance())
        return;
    state().postRoutineAdded.store(true);
    qAddPostRoutine(endAtApplicationObjectEnd);
}

}  // namespace

void setDeadline(Clock::time_point deadline)
{
    std::lock_guard lock(state().mutex);
    state().deadline = std::min(state().deadline.value_or(deadline), deadline);
}

std::optional<Clock::time_point> deadline()
{
    std::lock_guard lock(state().mutex);
    return state().deadline;
}

Clock::time_point deadlineOr(std::chrono::milliseconds fallback)
{
    const Clock::time_point wanted = Clock::now() + fallback;
    const std::optional<Clock::time_point> set = deadline();
    return set ? std::min(*set, wanted) : wanted;
}

void registerWork(const char* name, std::function<bool(Clock::time_point)> wait)
{
    std::lock_guard lock(state().mutex);
    state().work.push_back({name, std::move(wait)});
    addPostRoutineLocked();
}

QStringList waitForWork(Clock::time_point deadline)
{
    std::vector<Work> work;
    {
        std::lock_guard lock(state().mutex);
        work = state().work;
    }
    QStringList cut;
    for (const Work& kind : work)
        if (!kind.wait(deadline))
            cut.push_back(QString::fromUtf8(kind.name));
    if (!cut.isEmpty())
        qCWarning(lcQuit, "Still running at the end's deadline, and left to end with the process: %s.",
                  qPrintable(cut.join(QStringLiteral(", "))));
    return cut;
}

PostPermit::PostPermit()
{
    if (!state().postRoutineAdded.load()) {
        std::lock_guard lock(state().mutex);
        addPostRoutineLocked();
    }
    state().postsMutex.lock_shared();
    if (!state().postsClosed)
        m_application = QCoreApplication::instance();
}

PostPermit::~PostPermit()
{
    state().postsMutex.unlock_shared();
}

void closePosts()
{
    std::unique_lock closing(state().postsMutex);
    state().postsClosed = true;
}

}  // namespace ApplicationEnd

}  // namespace qf
