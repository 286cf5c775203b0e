#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace qf {

// A value handed from the thread that made it to the one that keeps it, through a future, which
// copies its results: every copy of this handle names one slot, and one taker moves the value
// out of it. From then on every copy sees it taken, so nothing of it stays behind in a copy that
// another thread lets go (a large snapshot, a library's lock). Reading is for the taker's thread,
// before it takes.
template <class T>
class TakeOnce {
public:
    explicit TakeOnce(T value)
        : m_slot(std::make_shared<Slot>(std::move(value)))
    {
    }
    // Copies only: a handle moved from still names its slot.
    TakeOnce(const TakeOnce&) = default;
    TakeOnce& operator=(const TakeOnce&) = default;

    bool isTaken() const
    {
        std::lock_guard lock(m_slot->mutex);
        return !m_slot->value;
    }

    // The value in place; throws std::logic_error once it was taken.
    const T& operator*() const
    {
        std::lock_guard lock(m_slot->mutex);
        if (!m_slot->value)
            throw std::logic_error("the value was read after it had been taken");
        return *m_slot->value;
    }
    const T* operator->() const { return &**this; }

    // The value moved out. A second take, through any copy and from any thread, throws
    // std::logic_error: it would find an emptied value.
    T take()
    {
        std::lock_guard lock(m_slot->mutex);
        if (!m_slot->value)
            throw std::logic_error("the value was taken twice");
        T taken = std::move(*m_slot->value);
        m_slot->value.reset();
        return taken;
    }

    // The same for takers that race (the first one has it): none when it was taken already.
    std::optional<T> takeIfThere()
    {
        std::lock_guard lock(m_slot->mutex);
        std::optional<T> taken = std::exchange(m_slot->value, std::nullopt);
        return taken;
    }

private:
    struct Slot {
        explicit Slot(T held)
            : value(std::move(held))
        {
        }
        mutable std::mutex mutex;
        std::optional<T> value;
    };
    std::shared_ptr<Slot> m_slot;
};

}  // namespace qf
