// Single-instance benchmark: the built program under a flood of connections on its socket,
// measured from outside as a later start sees it.
//   - answer time: a hand-over with no message (it brings the window forward), from connecting
//     until the program took it; sampled through the flood and after it;
//   - a later start of the program with a link, from process start until it exited having
//     handed the link over, right after the flood;
//   - the program's resident memory before the flood, at its end and after it;
//   - SIGTERM during a second flood until the program has ended.
//
//   quirefold_instance_bench [--seconds N]   (flood length, default 20)
//
// The flood is a same-user process connecting as fast as it can, holding up to 16,384
// connections and closing the oldest to make room. The program runs under the offscreen
// platform with its own HOME and no library.
#include "app/SingleInstance.h"
#include "bench/support/Options.h"
#include "bench/support/Timing.h"
#include "support/ConnectionFlood.h"
#include "support/ProgramHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace qf;
using bench::Clock;

namespace {

// Resident memory of another process in MiB, -1 when it cannot be read.
double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// One hand-over with no message; its time in ms, or -1 when the program did not take it.
double answerMs(const QString& socket)
{
    SingleInstance::Timing timing;
    timing.handOver = std::chrono::seconds(30);
    SingleInstance probe(socket, timing);
    const Clock::time_point start = Clock::now();
    const bool taken = probe.claim({}) == SingleInstance::Claim::handedOver;
    return taken ? bench::milliseconds(Clock::now() - start) : -1;
}

int fail(const char* what, const QByteArray& output = {})
{
    std::fprintf(stderr, "quirefold_instance_bench: %s\n%s", what, output.constData());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 20;
    bench::Options options(QStringLiteral(
        "The built program under a flood of connections on its socket: answer times, a later start handing a\n"
        "link over, resident memory, and SIGTERM during a flood."));
    options.number(QStringLiteral("seconds"), QStringLiteral("length of the flood"), &seconds, 1);
    if (const auto status = options.parse(argc, argv))
        return *status;
    QCoreApplication app(argc, argv);

    const test::ProgramHome home;
    if (!home.isValid())
        return fail("no temporary folder");
    const QString socket = home.filePath(QStringLiteral("runtime/quirefold.socket"));

    QProcess program;
    program.setProcessEnvironment(home.environment());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(QUIREFOLD_BINARY), {});
    if (!program.waitForStarted(60000))
        return fail("the program did not start");
    QByteArray output;
    const QDeadlineTimer startLimit(60000);
    while (!output.contains("Quirefold is ready (") && program.state() == QProcess::Running
           && !startLimit.hasExpired()) {
        program.waitForReadyRead(100);
        output += program.readAll();
    }
    if (!output.contains("Quirefold is ready ("))
        return fail("the program did not get ready", output);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // settled after start-up
    const double before = residentMiB(program.processId());
    const double quietAnswer = answerMs(socket);
    if (before < 0 || quietAnswer < 0)
        return fail("the program cannot be measured before the flood", output);

    // Long enough for the flood and the measures after it; the flood ends by itself only when
    // this program hangs.
    const auto floodLifetime = std::chrono::seconds(seconds + 300);
    auto flood = std::make_unique<test::ConnectionFlood>(socket, floodLifetime);
    if (!flood->isRunning())
        return fail("the flood did not start");

    std::vector<double> during;
    const Clock::time_point floodEnd = Clock::now() + std::chrono::seconds(seconds);
    bool unanswered = false;
    while (Clock::now() < floodEnd) {
        const double answer = answerMs(socket);
        if (answer < 0)
            unanswered = true;
        else
            during.push_back(answer);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double atEnd = residentMiB(program.processId());
    const long flooded = flood->stop();
    if (unanswered)
        return fail("a hand-over during the flood was not taken within 30 s");

    const double afterAnswer = answerMs(socket);
    QProcess later;
    later.setProcessEnvironment(home.environment());
    later.setProcessChannelMode(QProcess::MergedChannels);
    const Clock::time_point laterStart = Clock::now();
    later.start(QStringLiteral(QUIREFOLD_BINARY), {QStringLiteral("quirefold://after-the-flood")});
    if (!later.waitForFinished(60000) || later.exitStatus() != QProcess::NormalExit || later.exitCode() != 0)
        return fail("the later start did not hand its link over", later.readAll());
    const double laterMs = bench::milliseconds(Clock::now() - laterStart);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double settled = residentMiB(program.processId());
    if (afterAnswer < 0 || atEnd < 0 || settled < 0)
        return fail("the program cannot be measured after the flood");

    // A new flood, and SIGTERM while it runs.
    flood = std::make_unique<test::ConnectionFlood>(socket, floodLifetime);
    if (!flood->isRunning())
        return fail("the second flood did not start");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Clock::time_point terminated = Clock::now();
    program.terminate();
    if (!program.waitForFinished(60000))
        return fail("the program did not end after SIGTERM");
    const double endMs = bench::milliseconds(Clock::now() - terminated);
    flood.reset();
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
        return fail("the program did not end cleanly after SIGTERM", program.readAll());

    std::printf("flood of %d s: %ld connections (%.0f per second)\n", seconds, flooded, double(flooded) / seconds);
    std::printf("answer time, quiet: %.1f ms\n", quietAnswer);
    std::printf("answer time during the flood: median %.1f ms, 95th percentile %.1f ms, max %.1f ms (%zu hand-overs)\n",
                bench::median(during), bench::percentile(during, 0.95), *std::max_element(during.begin(), during.end()),
                during.size());
    std::printf("answer time right after the flood: %.1f ms\n", afterAnswer);
    std::printf("later start with a link after the flood, start to exit: %.0f ms\n", laterMs);
    std::printf("resident memory: %.1f MiB before, %.1f MiB at the flood's end (%+.1f), %.1f MiB 5 s after (%+.1f)\n",
                before, atEnd, atEnd - before, settled, settled - before);
    std::printf("SIGTERM during a flood to the program's end: %.0f ms\n", endMs);
    return 0;
}
