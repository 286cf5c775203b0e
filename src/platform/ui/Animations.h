#pragma once

#include <QEasingCurve>

namespace qf::Animations {

// One switch for every animation of the application; tests turn it off so that every change
// lands at once.
bool enabled();
void setEnabled(bool enabled);

// How long to run an animation that takes `milliseconds`: that, or 0 while animations are off.
int duration(int milliseconds);

// A spring: bouncy overshoots and settles, damped settles without overshoot.
enum class Spring { bouncy, damped };
QEasingCurve easing(Spring spring);

}  // namespace qf::Animations
