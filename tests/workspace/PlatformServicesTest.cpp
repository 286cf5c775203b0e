#include "workspace/PlatformServices.h"

#include "platform/core/Settings.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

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

}  // namespace
}  // namespace qf
