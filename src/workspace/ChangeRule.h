#pragma once

#include <utility>

namespace qf {

// The change rule of the view models. A property whose type has value equality stores an
// equal value silently (a NaN is equal to nothing, so it always counts as a change); a
// property without equality, and an in-place change of a collection, always notify.

// Stores `value` and calls `notify` unless it equals the stored value. Returns whether it notified.
template <class T, class U, class Notify>
bool assignIfChanged(T& field, U&& value, Notify&& notify)
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    notify();
    return true;
}

// Stores `value` and notifies, whatever it was before.
template <class T, class U, class Notify>
void assignAlways(T& field, U&& value, Notify&& notify)
{
    field = std::forward<U>(value);
    notify();
}

}  // namespace qf
