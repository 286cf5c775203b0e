#include "workspace/PlatformServices.h"

#include "platform/core/Settings.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace qf {
namespace {

TEST(PlatformServicesTest, TheClipboardTakesPlainText)
{
    SystemClipboard clipboard;
    ASSERT_TRUE(clipboard.setPlainText(QStringLiteral("quirefold://abcdefghjk")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "quirefold://abcdefghjk");
}

// What a panel showed as it opened, and what the user does in it.
struct PanelVisit {
    QString title;
    QString folder;
    QStringList filters;
    QString selectedFilter;
};

TEST(PlatformServicesTest, PanelsOpenAtHomeOrWhereThePreviousOneWasConfirmed)
{
    QTemporaryDir dir;
    const QString books = dir.filePath(QStringLiteral("books"));
    const QString shelves = dir.filePath(QStringLiteral("shelves"));
    const QString working = dir.filePath(QStringLiteral("checkout"));
    for (const QString& folder : {books, shelves + QStringLiteral("/library"), working})
        ASSERT_TRUE(QDir().mkpath(folder));
    // Started from a source checkout: no panel may open there.
    const QString previousWorking = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working));
    const QString settingsFile = dir.filePath(QStringLiteral("settings.ini"));
    Settings defaults(std::make_unique<QSettings>(settingsFile, QSettings::IniFormat));

    std::vector<PanelVisit> visits;
    // The user's next move: go to a folder, pick an entry there, confirm or cancel.
    QString goTo, pick;
    bool confirm = false;
    DialogFileChooser chooser(defaults, nullptr, [&](QFileDialog& dialog) {
        visits.push_back({dialog.windowTitle(), dialog.directory().absolutePath(), dialog.nameFilters(),
                          dialog.selectedNameFilter()});
        dialog.setDirectory(goTo);
        dialog.selectFile(goTo + QLatin1Char('/') + pick);
        return confirm;
    });
    const auto lastFolderOnDisk = [&] {
        QSettings stored(settingsFile, QSettings::IniFormat);
        return stored.value(QString::fromLatin1(DialogFileChooser::lastFolderKey)).toString();
    };

    // First the home folder; the files panel offers PDF files first, and all files.
    goTo = books, pick = QStringLiteral("a.pdf"), confirm = true;
    QStringList files;
    chooser.chooseFilesAndFolders(QStringLiteral("Add"), [&](QStringList chosen) { files = chosen; });
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].title, u"Add");
    EXPECT_EQ(visits[0].folder, QDir::homePath());
    EXPECT_EQ(visits[0].filters, QStringList({QStringLiteral("PDF files (*.pdf)"), QStringLiteral("All files (*)")}));
    EXPECT_EQ(visits[0].selectedFilter, u"PDF files (*.pdf)");
    EXPECT_EQ(files, QStringList{books + QStringLiteral("/a.pdf")});
    // Written through at once: the file holds it before the program could end.
    EXPECT_EQ(lastFolderOnDisk(), books);

    // The next panel, of another kind, opens there; cancelling it remembers nothing.
    goTo = shelves, pick = QStringLiteral("library"), confirm = false;
    std::optional<QString> folder = QStringLiteral("unset");
    chooser.chooseFolder(QStringLiteral("Open Existing Library"),
                         [&](std::optional<QString> chosen) { folder = chosen; });
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[1].folder, books);
    EXPECT_EQ(folder, std::nullopt);
    EXPECT_EQ(lastFolderOnDisk(), books);

    confirm = true;
    chooser.chooseFolder(QStringLiteral("Create Library Here"),
                         [&](std::optional<QString> chosen) { folder = chosen; });
    EXPECT_EQ(visits[2].folder, books);
    EXPECT_EQ(folder, shelves + QStringLiteral("/library"));
    EXPECT_EQ(lastFolderOnDisk(), shelves);

    // A remembered folder that has gone gives way to the home folder again.
    ASSERT_TRUE(QDir(shelves).removeRecursively());
    goTo = books, pick = QString();
    chooser.chooseFolder(QStringLiteral("Add"), [](std::optional<QString>) {});
    EXPECT_EQ(visits[3].folder, QDir::homePath());

    QDir::setCurrent(previousWorking);
}

// The folder goes to the opener when no file manager is on the session bus (not asked here). An
// opener that ends with an error, or cannot start, is a failure that names the folder; what it
// writes reaches the log category "quirefold.desktop", never the terminal.
TEST(PlatformServicesTest, AnOpenerThatFailsIsReportedAndItsOutputLogged)
{
    QTemporaryDir dir;
    const QString library = dir.filePath(QStringLiteral("Quirefold"));
    ASSERT_TRUE(QDir().mkpath(library + QStringLiteral("/library")));
    const QString book = library + QStringLiteral("/library/Atlas.pdf");
    ASSERT_TRUE(QFile(book).open(QIODevice::WriteOnly));
    const auto opener = [&](const QString& name, int exitCode) {
        const QString path = dir.filePath(name);
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"opening $1\"\necho \"no method for $1\" >&2\nexit %1\n")
                         .arg(exitCode)
                         .toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        return path;
    };

    static QStringList logged;
    logged.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("quirefold.desktop*=true"));
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
        logged << QString::fromLatin1(context.category) + QLatin1Char(' ') + text;
    });

    struct Case {
        QString opener;
        QString item;
        std::optional<QString> failure;  // the folder a failure names
        QString openedFolder;            // handed to the opener
    };
    const Case cases[] = {
        {opener(QStringLiteral("fails"), 3), library, library, dir.path()},
        {opener(QStringLiteral("fails-too"), 4), book, library + QStringLiteral("/library"), library + QStringLiteral("/library")},
        {opener(QStringLiteral("opens"), 0), library, std::nullopt, dir.path()},
        {dir.filePath(QStringLiteral("no-such-opener")), library, library, dir.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener.toStdString());
        logged.clear();
        DesktopFileRevealer revealer(c.opener, false);
        std::optional<QString> failed;
        revealer.reveal(c.item, [&](const QString& folder) { failed = folder; });
        // A success reports nothing: it is over once its output is in the log.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return c.failure ? failed.has_value() : !logged.filter(QStringLiteral("no method for")).isEmpty(); },
            20000));
        QTest::qWait(0);
        EXPECT_EQ(failed, c.failure);
        if (!c.opener.endsWith(QStringLiteral("no-such-opener"))) {
            EXPECT_TRUE(logged.contains(QStringLiteral("quirefold.desktop ") + c.opener + QStringLiteral(": opening ") + c.openedFolder))
                << logged.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(logged.contains(QStringLiteral("quirefold.desktop ") + c.opener + QStringLiteral(": no method for ") + c.openedFolder))
                << logged.join(QLatin1Char('\n')).toStdString();
        }
    }
    // A web address goes the same way: a failure is reported, the output logged.
    logged.clear();
    bool linkFailed = false;
    DesktopUrlOpener(cases[0].opener).open(QUrl(QStringLiteral("https://example.org/a")), [&] { linkFailed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return linkFailed; }, 20000));
    EXPECT_TRUE(logged.contains(QStringLiteral("quirefold.desktop ") + cases[0].opener + QStringLiteral(": opening https://example.org/a")))
        << logged.join(QLatin1Char('\n')).toStdString();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(revealFailureMessage(library), QStringLiteral("No file manager could show the folder. It is at:\n") + QDir::toNativeSeparators(library));
}

}  // namespace
}  // namespace qf
