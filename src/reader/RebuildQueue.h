#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

namespace qf {

// Folds a burst of change signals into one rebuild on the next event-loop turn. Lives as a
// member of `owner`; the pending call goes with the owner.
class RebuildQueue {
public:
    RebuildQueue(QObject* owner, std::function<void()> rebuild)
        : m_owner(owner)
        , m_rebuild(std::move(rebuild))
    {
    }

    void schedule()
    {
        if (m_queued)
            return;
        m_queued = true;
        QTimer::singleShot(0, m_owner, [this] {
            m_queued = false;
            m_rebuild();
        });
    }

private:
    QObject* m_owner;
    std::function<void()> m_rebuild;
    bool m_queued = false;
};

}  // namespace qf
