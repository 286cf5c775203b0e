#pragma once

#include <QByteArray>
#include <QString>

namespace qf::test {

// A running program's side of the single-instance hand-over, spoken by hand: its lock taken
// and its socket listening, so that a test plays a program that takes a later start's message,
// or one that has begun to quit and does not.
class StandInInstance {
public:
    // The socket at `socket`, the lock beside it at `socket` + ".lock", as the program has them.
    explicit StandInInstance(const QString& socket);
    ~StandInInstance();
    StandInInstance(const StandInInstance&) = delete;
    StandInInstance& operator=(const StandInInstance&) = delete;

    // False when the lock or the socket could not be had.
    bool isValid() const { return m_valid; }
    // The next sender's connection (blocking), or -1 when none came within `limitMs`.
    int accept(int limitMs);
    // As a quitting program: the socket closed and removed; the lock stays.
    void stopListening();
    // As a program that has ended.
    void letGoOfTheLock();

    // One line from a blocking connection, or what came before it closed or `limitMs` passed.
    static QByteArray readLine(int descriptor, int limitMs);
    // Writes `bytes` whole; false when the connection refused them.
    static bool send(int descriptor, const QByteArray& bytes);

private:
    QString m_socket;
    bool m_valid = false;
    int m_lock = -1;
    int m_listener = -1;
};

}  // namespace qf::test
