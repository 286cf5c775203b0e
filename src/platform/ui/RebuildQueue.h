#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

namespace qf {

// Folds a burst of change signals into one rebuild on the next event-loop turn. Lives as a
// member of `owner`; the pending call goes with the owner. A rebuild done at once may cancel()
// the pending one.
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
            if (!m_queued)
                return;
            m_queued = false;
            m_rebuild();
        });
    }

    void cancel() { m_queued = false; }

private:
    QObject* m_owner;
    std::function<void()> m_rebuild;
    bool m_queued = false;
};

}  // namespace qf
