#pragma once

// The built program run as a user starts it, as a child process of the test: its own HOME and
// XDG folders, the offscreen platform. Process-level behaviour (quit, SIGTERM, a second start,
// a flood on its socket) can only be seen from outside the program.

#include "support/ProgramHome.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace qf::e2e {

using test::ProgramHome;

// One run of the built program. Its standard output and error are read together and kept.
// A program still running when this goes is killed.
class ProgramProcess {
public:
    // A whole program's start or end, sanitizer included, on a busy machine.
    static constexpr int processLimitMs = 90000;
    // The line the program writes on standard error once its window is shown and its library
    // open, or known not to be.
    static constexpr const char* readinessPrefix = "Quirefold is ready (";

    explicit ProgramProcess(const ProgramHome& home, QStringList arguments = {});
    ProgramProcess(QProcessEnvironment environment, QStringList arguments);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool start();
    // Before start(): the program leads a process group of its own. A test that stops the
    // program with SIGSTOP needs it: stopped in a group with no parent outside it, as when the
    // tests run from a shell that has gone, the kernel ends it with SIGHUP as soon as any
    // process of that group ends.
    void runInOwnProcessGroup();
    // Before start(): the program is started by `command` (a tracer, say), given the program and
    // its arguments after its own.
    void runUnder(QStringList command) { m_wrapper = std::move(command); }
    // Reads output until it holds `text`, the program ends or `limitMs` passes; true when found.
    bool waitForOutput(const QByteArray& text, int limitMs = processLimitMs);
    // Waits for the readiness line; true when it came and the program still runs.
    bool waitUntilReady(int limitMs = processLimitMs);
    // The readiness line's words in the brackets ("library open"), empty before it came.
    QByteArray readiness() const;
    void terminate();  // SIGTERM
    void kill();
    bool waitForFinished(int limitMs = processLimitMs);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // True when the program ended by itself (not by a signal) with status 0.
    bool endedCleanly() const;
    qint64 processId() const { return m_process.processId(); }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    // Everything the program wrote so far.
    const QByteArray& output();
    // Reads output until `holds` answers true, the program ends or `limitMs` passes; whether it holds.
    bool waitUntilOutput(const std::function<bool()>& holds, int limitMs = processLimitMs);
    // Writes to the program's standard input.
    void write(const QByteArray& bytes) { m_process.write(bytes); }

private:

    QProcess m_process;
    QStringList m_arguments;
    QStringList m_wrapper;
    QByteArray m_output;
};

}  // namespace qf::e2e
