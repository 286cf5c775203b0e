/*
 * Runs the built program through one QProcess and gathers what it writes in one growing buffer.
 * The waits for text and for readiness share a loop that moves new bytes into that buffer and then
 * tests it. readiness() only searches the buffer, so it sees nothing newer than the last output()
 * call.
 */
#include "ProgramProcess.h"

#include <QDeadlineTimer>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace qf::e2e {

ProgramProcess::ProgramProcess(const ProgramHome& home, QStringList arguments)
    : ProgramProcess(home.environment(), std::move(arguments))
{
}

ProgramProcess::ProgramProcess(QProcessEnvironment environment, QStringList arguments)
    : m_arguments(std::move(arguments))
{
    m_process.setProcessEnvironment(environment);
    // Readiness is written on standard error; merged, it reaches the readAll() in output().
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

ProgramProcess::~ProgramProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(processLimitMs);
}

void ProgramProcess::runInOwnProcessGroup()
{
    // Runs in the child between fork and exec, so only async-signal-safe calls belong here.
    m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

bool ProgramProcess::start()
{
    // With a wrapper, processId() and the exit status are the wrapper's.
    if (m_wrapper.isEmpty())
        m_process.start(QStringLiteral(QUIREFOLD_BINARY), m_arguments);
    else
        m_process.start(m_wrapper.first(),
                        m_wrapper.mid(1) + QStringList{QStringLiteral(QUIREFOLD_BINARY)} + m_arguments);
    return m_process.waitForStarted(processLimitMs);
}

bool ProgramProcess::waitUntilOutput(const std::function<bool()>& holds, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    output();
    while (!holds() && m_process.state() == QProcess::Running && !deadline.hasExpired()) {
        // At least 1 ms, as a negative time would wait without limit.
        m_process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        output();
    }
    // Asked again, since the last read may have brought the text just as the program ended.
    return holds();
}

bool ProgramProcess::waitForOutput(const QByteArray& text, int limitMs)
{
    return waitUntilOutput([&] { return m_output.contains(text); }, limitMs);
}

bool ProgramProcess::waitUntilReady(int limitMs)
{
    return waitUntilOutput([&] { return !readiness().isEmpty(); }, limitMs) && m_process.state() == QProcess::Running;
}

QByteArray ProgramProcess::readiness() const
{
    const QByteArray prefix(readinessPrefix);
    const qsizetype start = m_output.indexOf(prefix);
    if (start < 0)
        return {};
    // A half-read line counts as none: "(library op" gives empty, "(library open)." gives "library
    // open".
    const qsizetype end = m_output.indexOf(").", start + prefix.size());
    return end < 0 ? QByteArray() : m_output.mid(start + prefix.size(), end - start - prefix.size());
}

void ProgramProcess::terminate()
{
    m_process.terminate();
}

void ProgramProcess::kill()
{
    m_process.kill();
}

bool ProgramProcess::waitForFinished(int limitMs)
{
    // QProcess::waitForFinished() returns false for a process that has already ended, hence the
    // state check first.
    const bool finished = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(limitMs);
    output();
    return finished;
}

bool ProgramProcess::endedCleanly() const
{
    return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
           && m_process.exitCode() == 0;
}

const QByteArray& ProgramProcess::output()
{
    m_output += m_process.readAll();
    return m_output;
}

}  // namespace qf::e2e
