#pragma once

// A call that does not come back until the test lets it (a read of a folder that stopped
// answering, a lock that is never given), and that lets itself go after the wait limit should
// the test not do so first. Whatever returned before the test let it go did not wait for it;
// what was let go by the limit was waited for.

#include "support/WaitLimit.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qf::test {

class HeldCall {
public:
    HeldCall() = default;
    ~HeldCall()
    {
        letGo();
        if (m_limit.joinable())
            m_limit.join();
    }
    HeldCall(const HeldCall&) = delete;
    HeldCall& operator=(const HeldCall&) = delete;

    // Where the call is held: returns once let go. From any thread, any number of times.
    void hold()
    {
        std::unique_lock lock(m_mutex);
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_letGo; });
    }
    // Waits until a call is held there; false when none came within the wait limit. From then on
    // it lets itself go by the wait limit at the latest.
    bool waitUntilHeld()
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(waitLimitMs), [this] { return m_held; }))
            return false;
        if (!m_limit.joinable())
            m_limit = std::thread([this] {
                std::unique_lock held(m_mutex);
                if (!m_changed.wait_for(held, std::chrono::milliseconds(waitLimitMs), [this] { return m_letGo; })) {
                    m_letGoByLimit = true;
                    m_letGo = true;
                    m_changed.notify_all();
                }
            });
        return true;
    }
    void letGo()
    {
        std::lock_guard lock(m_mutex);
        m_letGo = true;
        m_changed.notify_all();
    }
    // Whether the limit let it go (what the test did meanwhile waited for it).
    bool wasLetGoByLimit()
    {
        std::lock_guard lock(m_mutex);
        return m_letGoByLimit;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_letGo = false;
    bool m_letGoByLimit = false;
    std::thread m_limit;
};

}  // namespace qf::test
