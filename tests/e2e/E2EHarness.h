#pragma once

// The whole application in the test process: the real QuirefoldApp with its windows, menus and
// views, over a temporary HOME with its own settings file, a queue of answers for the file
// panels, recording desktop services (clipboard, file manager) and generated PDFs.

#include "app/ContentView.h"
#include "reader/ReaderView.h"
#include "app/QuirefoldApp.h"
#include "app/ShellDesktopServices.h"
#include "platform/core/Settings.h"
#include "support/PdfWriter.h"
#include "support/WaitLimit.h"
#include "workspace/FakePlatformServices.h"
#include "workspace/WorkspaceClock.h"
#include "workspace/WorkspaceViewModel.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <variant>

namespace qf::e2e {

// Titles of the menu-bar menus that scenarios walk.
inline const QString bookMenu = QStringLiteral("Book");
inline const QString viewMenu = QStringLiteral("View");

using test::waitLimitMs;

// The file panels' answers, in the order the panels open. An empty queue cancels the panel.
class PickerQueue final : public FileChooser {
public:
    using Answer = std::variant<std::optional<QString>, QStringList>;

    void pushFolder(const std::optional<QString>& folder) { m_answers.push_back(folder); }
    void pushFiles(const QStringList& files) { m_answers.push_back(files); }
    const QStringList& prompts() const { return m_prompts; }
    bool isEmpty() const { return m_answers.empty(); }

    void chooseFolder(const QString& prompt, std::function<void(std::optional<QString>)> done) override
    {
        m_prompts.push_back(prompt);
        std::optional<QString> answer;
        if (!m_answers.empty()) {
            if (auto* folder = std::get_if<std::optional<QString>>(&m_answers.front()))
                answer = *folder;
            m_answers.pop_front();
        }
        done(answer);
    }
    void chooseFilesAndFolders(const QString& prompt, std::function<void(QStringList)> done) override
    {
        m_prompts.push_back(prompt);
        QStringList answer;
        if (!m_answers.empty()) {
            if (auto* files = std::get_if<QStringList>(&m_answers.front()))
                answer = *files;
            m_answers.pop_front();
        }
        done(answer);
    }

private:
    std::deque<Answer> m_answers;
    QStringList m_prompts;
};

// The workspace owns its services; these forward to the harness's, which outlive a relaunch.
class ForwardingChooser final : public FileChooser {
public:
    explicit ForwardingChooser(FileChooser& target) : m_target(target) {}
    void chooseFolder(const QString& prompt, std::function<void(std::optional<QString>)> done) override
    {
        m_target.chooseFolder(prompt, std::move(done));
    }
    void chooseFilesAndFolders(const QString& prompt, std::function<void(QStringList)> done) override
    {
        m_target.chooseFilesAndFolders(prompt, std::move(done));
    }

private:
    FileChooser& m_target;
};

class ForwardingClipboard final : public Clipboard {
public:
    explicit ForwardingClipboard(FakeClipboard& target) : m_target(target) {}
    bool setPlainText(const QString& text) override { return m_target.setPlainText(text); }

private:
    FakeClipboard& m_target;
};

class ForwardingRevealer final : public FileRevealer {
public:
    explicit ForwardingRevealer(FakeFileRevealer& target) : m_target(target) {}
    void reveal(const QString& path, Failed failed) override { m_target.reveal(path, std::move(failed)); }

private:
    FakeFileRevealer& m_target;
};

class ForwardingClock final : public WorkspaceClock {
public:
    explicit ForwardingClock(WorkspaceClock& target) : m_target(target) {}
    Instant now() const override { return m_target.now(); }
    std::shared_ptr<ScheduledCall> schedule(Duration delay, QObject* context, std::function<void()> call) override
    {
        return m_target.schedule(delay, context, std::move(call));
    }

private:
    WorkspaceClock& m_target;
};

// A PDF of `pages` pages whose page n (from 1) reads "<title> page n" and whose first page also
// holds `extraWord` on a line of its own.
QByteArray makeBook(int pages, const QByteArray& title, const QByteArray& extraWord = {});
QByteArray fileBytes(const QString& path);
bool writeBytes(const QString& path, const QByteArray& bytes);
// A password-protected copy of `source` made with qpdf; empty when qpdf failed.
QString lockWithQpdf(const QString& source, const QString& target);

// The first widget of that type and name that is shown.
template <typename T>
T* visibleChild(QWidget* root, const QString& name = {})
{
    if (!root)
        return nullptr;
    for (T* child : root->findChildren<T*>(name))
        if (child->isVisible())
            return child;
    return nullptr;
}

// Every action reachable from a menu bar (menus and their submenus), by its text.
QAction* menuAction(QMenuBar* bar, const QStringList& path);

// The harness. One per test; each launch builds a new QuirefoldApp over the same HOME.
class E2EApp : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the application as the process entry does: the app, then its main window.
    void launch();
    // Closes the main window (which quits) and tears the application down once its store
    // work has settled.
    void quit();
    void relaunch()
    {
        quit();
        launch();
    }

    QuirefoldApp& app() const { return *m_app; }
    WorkspaceViewModel& model() const { return m_app->model(); }
    MainWindow& window() const { return *m_app->mainWindow(); }
    ContentView& content() const { return *m_app->mainWindow()->contentView(); }
    QMenuBar* menuBar() const { return m_app->mainWindow()->menuBar(); }
    Settings& defaults() const { return *m_defaults; }

    // Paths in the temporary HOME.
    QString home() const { return m_home.path(); }
    QString path(const QString& relative) const { return QDir(m_home.path()).filePath(relative); }
    // Writes a file (folders made as needed) and returns its absolute path.
    QString writeFile(const QString& relative, const QByteArray& bytes);

    // Creates a library under ~/Books through the onboarding card and waits until it is open.
    void createLibraryThroughOnboarding();
    // Adds files through the empty library's "Add Files…" and waits for the summary.
    void addFilesThroughCard(const QStringList& files);
    // Launches, creates a library and adds the given files (name in ~/Downloads -> bytes).
    void launchWithLibrary(const std::vector<std::pair<QString, QByteArray>>& files);
    // The open reader screen; fails the test when there is none.
    ReaderView* reader() const;
    // Waits until the open book's document is ready and the canvas has laid it out.
    void waitForReadyReader();
    // Waits until the reader has saved `page` as the open book's position.
    void waitForSavedPage(std::int64_t page);
    // Waits until the menus were rebuilt for the current state.
    void settleMenus();
    // Waits until the library is open, loaded and no scan or import runs.
    void waitForIdleLibrary();
    // Opens a book by double-clicking its tile on the home grid; waits for its document.
    void openBookFromGrid(const QString& title);
    std::optional<Book> bookTitled(const QString& title) const;
    // Saves a picture of the main window under $QUIREFOLD_E2E_SHOTS (when set), for looking at.
    void shot(const QString& name) const;

    // Runs a menu item by its path ("Book", "Add to Shelf", "Fiction"); fails when it is missing
    // or disabled. Menus are rebuilt at most once per event-loop turn, so it lets one pass first.
    void trigger(const QStringList& path);
    bool isEnabled(const QStringList& path);
    // Fails when two enabled actions of the menu bar, or enabled shortcuts of the main window,
    // answer the same key sequence (a clash makes both keys do nothing).
    void expectNoSharedShortcuts();
    // Presses a shortcut in the main window.
    void press(const QKeySequence& sequence, QWidget* target = nullptr);

    // The open presentation of the main window, if any.
    QDialog* presented(ContentView::Presentation presentation) const { return content().presented(presentation); }
    QPushButton* button(QWidget* root, const QString& text) const;

    PickerQueue m_pickers;
    FakeClipboard m_clipboard;
    FakeFileRevealer m_revealer;
    FakeFileRevealer m_shellRevealer;
    PickerQueue& pickers() { return m_pickers; }
    // The workspace's clock: the system's, or a manual one for the scenario that moves time.
    void useManualClock() { m_manualClock = std::make_unique<ManualClock>(); }
    ManualClock* manualClock() const { return m_manualClock.get(); }
    // The library folder watcher's quiet period for the next launches.
    std::chrono::milliseconds folderQuietPeriod{50};
    // The reader's file load for the next launches (empty: the real one).
    ReaderView::Loader readerLoader;

private:
    QTemporaryDir m_home;
    std::unique_ptr<Settings> m_defaults;
    std::unique_ptr<ManualClock> m_manualClock;
    std::unique_ptr<QuirefoldApp> m_app;
};

}  // namespace qf::e2e
