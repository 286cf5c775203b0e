/*
 * Supplies the current time from the system clock, or from a replacement installed for the
 * lifetime of a scope object. One mutex guards the replacement, which the whole process shares.
 */
#include "Date.h"

#include <chrono>
#include <mutex>
#include <utility>

namespace qf {

namespace {
std::mutex clockMutex;
std::function<Date()>& clockFunction()
{
    static std::function<Date()> clock;
    return clock;
}
}  // namespace

Date currentDate()
{
    {
        std::lock_guard lock(clockMutex);
        // The replacement runs under the lock, so it must not call currentDate or create another
        // override itself.
        if (const auto& clock = clockFunction())
            return clock();
    }
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

ScopedClockOverride::ScopedClockOverride(std::function<Date()> clock)
{
    std::lock_guard lock(clockMutex);
    m_previous = std::exchange(clockFunction(), std::move(clock));
}

ScopedClockOverride::ScopedClockOverride(Date fixed)
    : ScopedClockOverride(std::function<Date()>([fixed] { return fixed; }))
{
}

ScopedClockOverride::~ScopedClockOverride()
{
    // Puts back what this scope replaced, so nested overrides must end in reverse order of
    // creation.
    std::lock_guard lock(clockMutex);
    clockFunction() = std::move(m_previous);
}

}  // namespace qf
