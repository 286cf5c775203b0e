#pragma once

#include <QObject>
#include <QString>

#include <sys/types.h>

#include <chrono>
#include <deque>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

namespace qf {

// One running Quirefold per user. The first process listens on a per-user local socket;
// a later one hands over its message (a link, or nothing to just raise the window) and exits.
// A message is one line of at most `maximumMessageBytes`; longer or unfinished ones are dropped.
// The receiver answers a whole message with "ok\n", so a sender knows it arrived.
// The text is passed on as it came: the receiver parses it as a local link and nothing else.
//
// The listening socket outlives every failure to accept (too many open files, a flood of
// connections): it is closed, and its file removed, only when this object goes.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maximumMessageBytes = 8192;
    // Connections served at once; a newer one pushes out the oldest.
    static constexpr int maximumConnections = 16;

    enum class Claim {
        primary,     // this process listens now (or runs alone where it cannot listen at all)
        handedOver,  // the running process took the message
        unanswered,  // a process holds the socket but did not take the message in time
    };

    struct Timing {
        // How long a later start keeps trying to hand its message over.
        std::chrono::milliseconds handOver{5000};
        // How long the running process waits for a connection's message.
        std::chrono::milliseconds receive{2000};
        // Pause before accepting again after accept() failed for lack of resources.
        std::chrono::milliseconds acceptRetry{250};
    };

    // `socketName`: a full path or a name; empty picks the per-user default.
    explicit SingleInstance(QString socketName = {}, QObject* parent = nullptr);
    SingleInstance(QString socketName, Timing timing, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The default socket: in $XDG_RUNTIME_DIR when set, else in the temporary folder with the user id.
    static QString defaultSocketName();

    // Hands `message` to the process that answers on the socket; when nothing answers there
    // (no socket, or one left by a process that died), becomes the primary instance.
    // A socket that is there but busy is never taken over: that is `unanswered`.
    Claim claim(const QString& message);

    bool isPrimary() const { return m_primary; }
    bool isListening() const { return m_listener >= 0; }
    const QString& socketPath() const { return m_socketPath; }

signals:
    // A later process started with `message` ("" for a plain start).
    void messageReceived(const QString& message);

private:
    enum class HandOver { done, nobody, busy, failed };
    HandOver handOver(const QByteArray& line);
    bool listen();
    void acceptPending();
    void serve(int descriptor);
    void finish(QLocalSocket* connection);

    QString m_socketPath;
    Timing m_timing;
    bool m_primary = false;
    int m_listener = -1;
    dev_t m_socketDevice = 0;
    ino_t m_socketInode = 0;
    QSocketNotifier* m_acceptNotifier = nullptr;
    QTimer* m_acceptRetry = nullptr;
    std::deque<QLocalSocket*> m_connections;  // oldest first
};

}  // namespace qf
