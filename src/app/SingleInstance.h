#pragma once

#include <QObject>
#include <QString>

#include <sys/types.h>

#include <chrono>
#include <deque>

class QSocketNotifier;
class QTimer;

namespace qf {

// One running Quirefold per user. A lock file next to the socket decides which process runs:
// the first start takes it and keeps it for its whole life; while it runs it listens on a
// per-user local socket, and a later start hands over its message (a link, or nothing to just
// raise the window) and exits. Whatever lies at the socket's path, a start that does not get
// the lock never runs as a program of its own.
//
// A hand-over is a short exchange, so that a message is acted on exactly when its sender
// reports success:
//   sender: the message, one line of at most `maximumMessageBytes`;
//   receiver: "ready\n" (it will act if the sender still wants it to);
//   sender: "go\n" if it is still waiting;
//   receiver: on reading "go\n", and on nothing else, "taken\n", and acts once that was written;
//   sender: reports success on reading "taken\n".
// A sender that gave up before "go" closes without it. Either side that stops waiting shuts its
// reading side first and then reads what is left: a "go" (or "taken") written before that still
// counts, and one written after fails for the side writing it, which then does not count it
// either. So both sides agree whatever the order: the receiver acts exactly when the sender
// reports success. A sender waits for "taken" for a time of its own, counted from its "go".
// A program that is quitting closes its connections
// without taking anything: its senders go on as when nobody runs, waiting for its lock.
// A receiver that answers "ok\n" instead of "ready\n" (an older program, still running across
// an update) acts on "go" without confirming it: for it, the written "go" counts.
//
// The receiver's work per event-loop turn is bounded, and so are the connections it keeps:
// a flood of connections delays neither the window nor a genuine later start for long.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maximumMessageBytes = 8192;
    // Connections waiting for their message, and senders waiting for their "ok" to be
    // confirmed, kept at once each; a newer one pushes out the oldest.
    static constexpr int maximumConnections = 16;

    enum class Claim {
        primary,      // this process holds the lock (and listens, unless something is in the way)
        handedOver,   // the running process took the message
        unanswered,   // another process holds the lock but did not take the message in time
        unavailable,  // the lock cannot be had at all: no process can safely run
    };

    struct Timing {
        // How long a later start keeps trying to hand its message over, or waits for a process
        // that is ending to let go of the lock.
        std::chrono::milliseconds handOver{5000};
        // How long a sender that wrote "go" waits for "taken": longer than the running process
        // keeps a connection, so that one whose loop runs always answers in time.
        std::chrono::milliseconds confirm{3000};
        // How long the running process keeps a connection that has not finished its exchange.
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

    // Hands `message` to the running process; when nothing answers and the lock is free,
    // becomes the primary instance. A process that holds the lock is never run beside.
    Claim claim(const QString& message);

    // How a hand-over ended: taken; nobody there to take it (nothing at the socket, the
    // connection refused, another user's program); or someone there that did not take it in time.
    enum class HandOver { done, nobody, unanswered };
    // Hands `message` to the program listening at this socket, in one try and without the
    // lock (a program of another session, found by the library it holds).
    HandOver handOverOnce(const QString& message);

    // Why a claim did not end in a hand-over or in a listening primary: a sentence or two a
    // user can act on. Empty otherwise.
    const QString& problem() const { return m_problem; }

    // Quitting: the socket is closed and removed at once, and connections waiting for their
    // "go" are closed unconfirmed, so that a later start waits for the lock instead of talking
    // to a process that will not act. The lock stays taken.
    void stopListening();
    // The lock stays taken after this object goes, until the process ends and the system
    // releases it: nothing of this process may still be running when a successor starts.
    void keepLockUntilExit() { m_lockKeptUntilExit = true; }

    bool isPrimary() const { return m_primary; }
    bool isListening() const { return m_listener >= 0; }
    const QString& socketPath() const { return m_socketPath; }
    QString lockPath() const { return m_socketPath + QStringLiteral(".lock"); }

signals:
    // A later process started with `message` ("" for a plain start).
    void messageReceived(const QString& message);

private:
    enum class LockState { taken, held, unusable };
    struct Connection {
        int descriptor = -1;
        std::chrono::steady_clock::time_point deadline;
        QByteArray received;  // the message until its line ends, then the sender's verdict
        QString message;
    };
    using Connections = std::deque<Connection>;

    HandOver handOver(const QByteArray& line, std::chrono::steady_clock::time_point deadline);
    LockState takeLock();
    void becomePrimary();
    bool listen();
    void describeUnanswered(bool reachedSomeone, bool withMessage);

    void handleReady();
    void acceptSome(QStringList& messages);
    void readMessage(Connections::iterator connection, QStringList& messages);
    void readVerdict(Connections::iterator connection, QStringList& messages);
    void retireWaiting(Connections::iterator connection, QStringList& messages);
    void sweep();
    void close(Connections& from, Connections::iterator connection);
    void pauseAccepting(bool paused);
    void deliver(const QStringList& messages);

    QString m_socketPath;
    Timing m_timing;
    QString m_problem;
    bool m_primary = false;
    bool m_lockKeptUntilExit = false;
    int m_lock = -1;
    int m_listener = -1;
    int m_poll = -1;  // epoll over the listener and every connection kept
    dev_t m_socketDevice = 0;
    ino_t m_socketInode = 0;
    QSocketNotifier* m_pollNotifier = nullptr;
    QTimer* m_acceptRetry = nullptr;
    QTimer* m_sweep = nullptr;  // one timer for every connection's deadline
    Connections m_reading;      // no whole message yet; oldest first
    Connections m_waiting;      // "ok" sent, waiting for the sender's "go"; oldest first
};

}  // namespace qf
