// The stalled-storage shim that process tests preload into the program: it must match the calls
// it is told to, say which thread made them, and let a hung call go when its rule is taken away,
// or the tests built on it prove nothing.

#include "support/StallShim.h"
#include "support/WaitLimit.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace qf::test {
namespace {

// Runs a system program on a small file with the shim preloaded, then reads back what the shim
// logged. Each run owns a temporary folder holding the target, the log and the rules, so runs
// share nothing. `dir` must stay the first member, because the initialisers below it build their
// paths from it.
struct ShimRun {
    QTemporaryDir dir;
    QString target = dir.filePath(QStringLiteral("shared folder/book.pdf"));
    QString log = dir.filePath(QStringLiteral("stall.log"));
    StallRules rules{dir.filePath(QStringLiteral("rules"))};

    ShimRun()
    {
        QDir(dir.path()).mkpath(QStringLiteral("shared folder"));
        // The local file closes when the constructor ends, which flushes the nine bytes before a
        // child reads them.
        QFile file(target);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
    }

    // A plain system program, with the shim preloaded and nothing else of the test's.
    void start(QProcess& process, const QString& program, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Removed before the shim is added: the other way round, this would drop the shim too.
        environment.remove(QStringLiteral("LD_PRELOAD"));
        preloadStallShim(environment, rules, log);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted(waitLimitMs));
    }

    // The call is compared by prefix, so "open" also accepts a logged "openat". A matching call
    // from another thread does not count.
    bool logged(const QString& call, const QString& pathEnd) const
    {
        const std::vector<StalledCall> calls = readStallLog(log);
        return std::any_of(calls.begin(), calls.end(), [&](const StalledCall& logged) {
            return logged.call.startsWith(call) && logged.path.endsWith(pathEnd) && logged.onMainThread;
        });
    }
};

TEST(StallShim, LogsTheMatchedCallsOfEachKindWithTheirThread)
{
    struct Case {
        const char* rule;
        const char* program;
        const char* call;
    };
    // The rules name only a piece of the path: "shared folder/book" is found inside ".../shared
    // folder/book.pdf". The space in the folder name checks that a rule's path may contain one.
    const Case cases[] = {
        {"stat 0 shared folder", "stat", "stat"},
        {"open 0 shared folder/book", "cat", "open"},
        {"read 0 book.pdf", "head", "read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // A fresh run for each case, so an earlier log cannot satisfy a later check.
        ShimRun run;
        run.rules.set({QString::fromLatin1(c.rule), QStringLiteral("all 0 elsewhere/nothing")});
        QProcess process;
        run.start(process, QString::fromLatin1(c.program), {run.target});
        ASSERT_TRUE(process.waitForFinished(waitLimitMs));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        EXPECT_TRUE(run.logged(QString::fromLatin1(c.call), QStringLiteral("book.pdf")))
            << QFile(run.log).exists();
    }
}

TEST(StallShim, HoldsAHungCallUntilItsRuleIsTakenAway)
{
    ShimRun run;
    run.rules.set({QStringLiteral("open hang book.pdf")});
    QProcess process;
    run.start(process, QStringLiteral("cat"), {run.target});

    QDeadlineTimer limit(waitLimitMs);
    // Waiting for the process to finish would not work here, as it is meant to hang; the log shows
    // when it has reached the open.
    while (!run.logged(QStringLiteral("open"), QStringLiteral("book.pdf")) && !limit.hasExpired())
        QThread::msleep(10);
    ASSERT_TRUE(run.logged(QStringLiteral("open"), QStringLiteral("book.pdf")));
    EXPECT_EQ(process.state(), QProcess::Running) << "the open did not hang";

    run.rules.clear();
    ASSERT_TRUE(process.waitForFinished(waitLimitMs));
    // The full content shows that the released open went on to succeed.
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray("%PDF-1.4\n"));
}

}  // namespace
}  // namespace qf::test
