#pragma once

#include <sched.h>

namespace qf::bench {

// The cores this process may run on (taskset, a container's limit), not the machine's: a
// benchmark given two cores of eight measures two.
inline int allowedCoreCount()
{
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 1;
    return CPU_COUNT(&allowed);
}

// Pins the process (the calling thread, and every thread it starts later) to the first `count`
// of the cores it may run on. False when it may run on fewer.
inline bool pinToFirstAllowedCores(int count)
{
    cpu_set_t allowed;
    if (count < 1 || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < count)
        return false;
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    for (int core = 0, taken = 0; core < CPU_SETSIZE && taken < count; ++core)
        if (CPU_ISSET(core, &allowed)) {
            CPU_SET(core, &pinned);
            ++taken;
        }
    cpu_set_t now;
    return ::sched_setaffinity(0, sizeof pinned, &pinned) == 0 && ::sched_getaffinity(0, sizeof now, &now) == 0
        && CPU_EQUAL(&now, &pinned);
}

}  // namespace qf::bench
