#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace qf {

// Tells that something changed in one folder (entries added, removed or renamed,
// its attributes, its own removal or move), once per burst: one second after the
// last event. Changes deeper in subfolders or inside files do not count. The
// handler runs on the monitor's own thread, never on the main thread. The watch is
// set on that thread too: on a network folder that does not answer, setting it
// blocks, and neither start() nor stop() waits for it.
class DirectoryMonitor final {
public:
    static constexpr std::chrono::milliseconds kQuietPeriod{1000};

    enum class Watch {
        none,      // stopped, or the folder could not be watched
        starting,  // the watch is being set
        watching,
    };

    DirectoryMonitor();
    // The quiet period is fixed in the application; tests may shorten it.
    explicit DirectoryMonitor(std::chrono::milliseconds quietPeriod);
    ~DirectoryMonitor();  // stops; a pending report never arrives

    DirectoryMonitor(const DirectoryMonitor&) = delete;
    DirectoryMonitor& operator=(const DirectoryMonitor&) = delete;

    // start() and stop() are called from the owner's thread (or stop() from the handler).
    // Replaces any earlier watch. A folder that cannot be watched leaves the monitor
    // watching nothing, silently. Changes made before the watch is set are not seen.
    void start(const QString& path, std::function<void()> handler);
    // Ends the watch and drops a pending report; waits for a running handler call to
    // return, so the handler must not wait for the thread that stops. Safe to call
    // from the handler itself. A thread still setting its watch ends on its own.
    void stop();

    Watch watch() const;
    std::chrono::milliseconds quietPeriod() const { return m_quietPeriod; }

private:
    struct Session;
    static void run(std::shared_ptr<Session> session, QString path, std::chrono::milliseconds quietPeriod,
                    std::function<void()> handler);

    const std::chrono::milliseconds m_quietPeriod;
    mutable std::mutex m_mutex;  // guards the field below; held only for short swaps
    std::shared_ptr<Session> m_session;  // none while stopped; its thread is detached
};

}  // namespace qf
