#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>

#include <sys/types.h>

namespace qf::test {

// A same-user process connecting to a local socket as fast as it can, holding up to 16,384 of
// the connections and closing the oldest to make room, until stop() or until this object goes.
// Should its owner hang, it ends by itself after `lifetime`; it also ends when its owner does.
class ConnectionFlood {
public:
    ConnectionFlood(const QString& socket, std::chrono::seconds lifetime);
    ~ConnectionFlood();
    ConnectionFlood(const ConnectionFlood&) = delete;
    ConnectionFlood& operator=(const ConnectionFlood&) = delete;

    // False when the process could not be started.
    bool isRunning() const { return m_child > 0; }
    // The connections made so far.
    long connections() const { return m_connections ? m_connections->load() : 0; }
    // Ends the flood and waits for its process; the connections it made.
    long stop();

private:
    [[noreturn]] static void run(const QByteArray& path, int stop, std::chrono::seconds lifetime,
                                 std::atomic<long>& connections);

    pid_t m_child = -1;
    int m_stop = -1;
    std::atomic<long>* m_connections = nullptr;
};

}  // namespace qf::test
