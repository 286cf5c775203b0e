// The desktop entry that scripts/register-desktop-entry.sh writes, checked by the desktop's own
// tools over a temporary HOME: desktop-file-validate, gio (GLib's reading of Exec) and xdg-open.

#include "support/WaitLimit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace qf {
namespace {

using test::waitLimitMs;

struct Finished {
    int exitCode = -1;
    QString output;
};

class DesktopEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        for (const char* folder : {"data", "config", "system"})
            ASSERT_TRUE(QDir(m_home.path()).mkpath(QString::fromLatin1(folder)));
    }

    QString path(const QString& relative) const { return QDir(m_home.path()).filePath(relative); }

    // No desktop session: the generic paths of the tools, as on a bare Debian desktop. DISPLAY is
    // only looked at by xdg-open to tell that there is a screen; nothing connects to it.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), path(QStringLiteral("system")));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":quirefold-test"));
        return env;
    }

    Finished run(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        Finished finished;
        if (!process.waitForFinished(waitLimitMs)) {
            finished.output = QStringLiteral("did not finish: ") + process.errorString();
            return finished;
        }
        finished.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        finished.output = QString::fromLocal8Bit(process.readAll());
        return finished;
    }

    Finished registerProgram(const QString& program) const
    {
        return run(QStringLiteral("bash"),
                   {QStringLiteral(QUIREFOLD_SCRIPTS_DIR "/register-desktop-entry.sh"), program});
    }

    QString entryPath() const { return path(QStringLiteral("data/applications/quirefold.desktop")); }

    // A stand-in for the program in bin/<folder>/quirefold that writes the path it was started
    // as and its arguments, one per line, to the file "started".
    QString standIn(const QString& folder) const
    {
        const QString dir = path(QStringLiteral("bin/") + folder);
        EXPECT_TRUE(QDir().mkpath(dir));
        const QString program = QDir(dir).filePath(QStringLiteral("quirefold"));
        QFile file(program);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$HOME/started.tmp\" && mv \"$HOME/started.tmp\" "
                   "\"$HOME/started\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return program;
    }

    // The stand-in's record, once it has run.
    QStringList started() const
    {
        QFile file(path(QStringLiteral("started")));
        if (!QTest::qWaitFor([&] { return file.exists(); }, waitLimitMs) || !file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.constLast().isEmpty())
            lines.removeLast();
        return lines;
    }

    QString entryExecLine() const
    {
        QFile file(entryPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("Exec="))
                return QString::fromUtf8(line);
        return {};
    }

    QTemporaryDir m_home;
};

// Program paths with every kind of character that needs quoting or escaping: the entry is
// valid, and GLib starts exactly that program with the link.
TEST_F(DesktopEntryTest, TheEntryIsValidAndStartsThatProgramWhateverItsPath)
{
    const struct {
        const char* folder;
        bool launch;
    } cases[] = {
        {"build/release/src/app", true}, {"with space", true}, {"amp&ersand", true}, {"double\"quote", true},
        {"dol$lar", true},           {"back\\slash", true}, {"back`tick", true}, {"single'quote", true},
        {"semi;colon|pipe", true},   {"tilde~hash#star*", true},
        // A literal '%' is written "%%"; GLib looks for the program before undoing that, so only
        // the validator reads this one.
        {"per%cent", false},
    };
    for (const auto& entry : cases) {
        const QString folder = QString::fromUtf8(entry.folder);
        SCOPED_TRACE(folder.toStdString());
        QFile::remove(path(QStringLiteral("started")));
        const QString program = standIn(folder);

        const Finished registered = registerProgram(program);
        ASSERT_EQ(registered.exitCode, 0) << registered.output.toStdString();
        const Finished validated = run(QStringLiteral("desktop-file-validate"), {entryPath()});
        EXPECT_EQ(validated.exitCode, 0) << validated.output.toStdString();
        EXPECT_EQ(validated.output, QString()) << entryExecLine().toStdString();
        if (!entry.launch)
            continue;

        const Finished launched =
            run(QStringLiteral("gio"), {QStringLiteral("launch"), entryPath(), QStringLiteral("quirefold://abcdefghjk")});
        ASSERT_EQ(launched.exitCode, 0) << launched.output.toStdString() << entryExecLine().toStdString();
        EXPECT_EQ(started(), (QStringList{program, QStringLiteral("quirefold://abcdefghjk")}))
            << entryExecLine().toStdString();
    }
}

// The path a plain build has needs no quotes, and xdg-open's generic handler, which reads the
// program as the first word of Exec, starts it with the link.
TEST_F(DesktopEntryTest, XdgOpenHandsALinkToTheRegisteredProgram)
{
    const QString program = standIn(QStringLiteral("build/release/src/app"));
    const Finished registered = registerProgram(program);
    ASSERT_EQ(registered.exitCode, 0) << registered.output.toStdString();
    EXPECT_EQ(entryExecLine(), QStringLiteral("Exec=") + program + QStringLiteral(" %u"));

    const QString link = QStringLiteral("quirefold://abcdefghjk?page=3&x=1");
    const Finished opened = run(QStringLiteral("xdg-open"), {link});
    EXPECT_EQ(opened.exitCode, 0) << opened.output.toStdString();
    EXPECT_EQ(started(), (QStringList{program, link}));
}

TEST_F(DesktopEntryTest, RegisteringSomethingThatIsNotAProgramFailsAndSaysSo)
{
    for (const QString& program : {path(QStringLiteral("missing/quirefold")), path(QStringLiteral("data"))}) {
        const Finished registered = registerProgram(program);
        EXPECT_NE(registered.exitCode, 0) << program.toStdString();
        EXPECT_FALSE(registered.output.isEmpty());
        EXPECT_FALSE(QFile::exists(entryPath()));
    }
}

}  // namespace
}  // namespace qf
