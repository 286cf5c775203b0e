/*
 * Links a test to a shim library preloaded into a child process, by way of environment variables
 * and two files. StallRules writes the rules file, preloadStallShim() passes its path, the log's
 * path and the library to the child, and readStallLog() turns the log into records. The
 * environment must be filled before the child starts; a later set() changes only the file, whose
 * path the child already has.
 */
#include "support/StallShim.h"

#include <QFile>
#include <QSaveFile>

#include <utility>

namespace qf::test {

QString stallShimPath()
{
    return QStringLiteral(QUIREFOLD_STALL_SHIM_PATH);
}

StallRules::StallRules(QString file, const QStringList& rules)
    : m_file(std::move(file))
{
    set(rules);
}

void StallRules::set(const QStringList& rules)
{
    // Written aside and renamed: the shim never reads half a file.
    QSaveFile out(m_file);
    if (!out.open(QIODevice::WriteOnly))
        qFatal("cannot write the stall rules %s", qPrintable(m_file));
    // An empty list leaves an empty file, which is how clear() drops the rules.
    for (const QString& rule : rules)
        out.write(rule.toUtf8() + '\n');
    if (!out.commit())
        qFatal("cannot write the stall rules %s", qPrintable(m_file));
}

void preloadStallShim(QProcessEnvironment& environment, const StallRules& rules, const QString& logFile)
{
    const QString preload = environment.value(QStringLiteral("LD_PRELOAD"));
    environment.insert(QStringLiteral("LD_PRELOAD"),
                       preload.isEmpty() ? stallShimPath() : preload + QLatin1Char(' ') + stallShimPath());
    environment.insert(QStringLiteral("QUIREFOLD_STALL_RULES_FILE"), rules.file());
    environment.insert(QStringLiteral("QUIREFOLD_STALL_LOG"), logFile);
#if defined(__SANITIZE_ADDRESS__)
    const QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       options.isEmpty() ? QStringLiteral("verify_asan_link_order=0")
                                         : options + QStringLiteral(":verify_asan_link_order=0"));
#endif
}

std::vector<StalledCall> readStallLog(const QString& logFile)
{
    std::vector<StalledCall> calls;
    QFile in(logFile);
    // A log that cannot be opened looks the same to the caller as one without calls.
    if (!in.open(QIODevice::ReadOnly))
        return calls;
    const QList<QByteArray> lines = in.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        // Drops the empty piece after the last newline too.
        if (fields.size() < 5)
            continue;
        StalledCall call;
        call.ms = fields[0].toLongLong();
        call.threadId = fields[1].toLongLong();
        call.onMainThread = fields[2] == "main";
        call.call = QString::fromUtf8(fields[3]);
        // The path may hold spaces: it is the rest of the line.
        const qsizetype pathStart = fields[0].size() + fields[1].size() + fields[2].size() + fields[3].size() + 4;
        // The 4 counts the separating spaces: in "12 345 main open /a b" the path starts at
        // 2+3+4+4+4 = 17.
        call.path = QString::fromUtf8(line.mid(pathStart));
        calls.push_back(std::move(call));
    }
    return calls;
}

}  // namespace qf::test
