#pragma once

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace qf {

// The end of the program, and what is said about it: work cut short at the quit's deadline.
// Quiet unless enabled, for example with QT_LOGGING_RULES="quirefold.quit=true".
Q_DECLARE_LOGGING_CATEGORY(lcQuit)

// One end for the whole process. Each kind of background work registers how it is waited for;
// the end waits for all of them by one deadline, and what still runs then is left to the
// process's end, never waited for again. Work that may be left so owns what it touches (it
// holds it shared, or it is never freed), and hands its results back only through
// postToApplication, which stops posting as the application object's end begins.
namespace ApplicationEnd {

using Clock = std::chrono::steady_clock;

// The deadline of the process's end, set by the program at its quit; the earliest one set stays.
void setDeadline(Clock::time_point deadline);
std::optional<Clock::time_point> deadline();
// The wait of an end that set no deadline (the application object going in a test): `fallback`
// from now, and never past the deadline set.
Clock::time_point deadlineOr(std::chrono::milliseconds fallback);

// Registers a kind of work the end waits for: `wait` waits for it until the deadline given, from
// the main thread, and answers whether none is left running. `name` says what it is, in the
// line about cut work. Kinds are waited for in the order they were registered.
void registerWork(const char* name, std::function<bool(Clock::time_point)> wait);
// Waits for every kind of work by `deadline`. What was still running then is named in one line of
// lcQuit, and given back; nothing is written when all ended.
QStringList waitForWork(Clock::time_point deadline);

// While it lives, posts may reach the application object, or none can (false).
class PostPermit {
public:
    PostPermit();
    ~PostPermit();
    PostPermit(const PostPermit&) = delete;
    PostPermit& operator=(const PostPermit&) = delete;
    explicit operator bool() const { return m_application != nullptr; }
    QCoreApplication* application() const { return m_application; }

private:
    QCoreApplication* m_application = nullptr;
};

// Runs `call` on the main thread's event loop, unless the application object's end has begun (or
// there is none): then it is dropped, and false. From any thread. `call` must check that what it
// reaches still exists (a QPointer taken on the main thread).
template <class F>
bool postToApplication(F&& call)
{
    const PostPermit permit;
    if (!permit)
        return false;
    QMetaObject::invokeMethod(permit.application(), std::forward<F>(call), Qt::QueuedConnection);
    return true;
}
// No post reaches the application object from now on; posts under way have been made. Called as
// its end begins (the program before it goes; otherwise its first post routine).
void closePosts();

}  // namespace ApplicationEnd

}  // namespace qf
