/*
 * One atomic flag, shared by the whole process, is read at each call of duration(), so a switch
 * affects only durations asked for afterwards; relaxed ordering is enough because the flag guards
 * no other data.
 */
#include "platform/ui/Animations.h"

#include <atomic>

namespace qf::Animations {

namespace {
std::atomic<bool> animationsEnabled{true};
}

bool enabled()
{
    return animationsEnabled.load(std::memory_order_relaxed);
}

void setEnabled(bool enabled)
{
    animationsEnabled.store(enabled, std::memory_order_relaxed);
}

int duration(int milliseconds)
{
    return enabled() ? milliseconds : 0;
}

QEasingCurve easing(Spring spring)
{
    return QEasingCurve(spring == Spring::bouncy ? QEasingCurve::OutBack : QEasingCurve::OutCubic);
}

}  // namespace qf::Animations
