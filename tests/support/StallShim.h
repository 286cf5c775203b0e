#pragma once

// Storage that answers slowly or not at all, for the program run as a child process: the shim
// library (StallShim.c) preloaded into it makes chosen file calls on chosen paths sleep, or hang
// until released, and logs each call it matched with the thread that made it.
//
// A rule is "<calls> <milliseconds|hang> <path text>": calls is a comma list of open, stat, read,
// write, fcntl, access, dir (a listing or a watch set on a folder), rename, unlink, mkdir, sync, or
// all; a call matches when its path (or the path its descriptor was opened with) holds the text.
// A rule of 0 ms stalls nothing and only logs. Example: "stat,open 3000 /Quirefold".

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <vector>

namespace qf::test {

// The built shim library.
QString stallShimPath();

// The rules a preloaded shim follows, in a file it reads again whenever it changes: a test can
// stall storage, and later let it answer. Every set() replaces the rules whole.
class StallRules {
public:
    explicit StallRules(QString file, const QStringList& rules = {});
    void set(const QStringList& rules);
    void clear() { set({}); }
    const QString& file() const { return m_file; }

private:
    QString m_file;
};

// Preloads the shim into a child's environment with its rules file and its log, keeping any
// preload already there; under AddressSanitizer, tells it that its runtime need not come first.
void preloadStallShim(QProcessEnvironment& environment, const StallRules& rules, const QString& logFile);

// One line of the shim's log: a matched call, when (ms since the shim was loaded) and by which thread.
struct StalledCall {
    qint64 ms = 0;
    qint64 threadId = 0;
    bool onMainThread = false;
    QString call;
    QString path;
};
std::vector<StalledCall> readStallLog(const QString& logFile);

}  // namespace qf::test
