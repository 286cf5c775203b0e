#pragma once

#include <functional>

namespace qf {

// Seconds since 1970-01-01 00:00 UTC. Kept as a double so that a value read back from
// the database's DOUBLE column compares equal to the one written.
using Date = double;

// The current time. Records that stamp "now" call this; tests replace the clock.
Date currentDate();

class ScopedClockOverride {
public:
    explicit ScopedClockOverride(std::function<Date()> clock);
    explicit ScopedClockOverride(Date fixed);
    ~ScopedClockOverride();
    ScopedClockOverride(const ScopedClockOverride&) = delete;
    ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

private:
    std::function<Date()> m_previous;
};

}  // namespace qf
