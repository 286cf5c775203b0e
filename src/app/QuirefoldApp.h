#pragma once

#include "ContentView.h"
#include "MenuBar.h"
#include "WindowPlacement.h"
#include "reader/ReaderView.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qf {

class MenuBarController;
class Settings;
class UpdaterModel;
class WorkspaceViewModel;
struct WorkspaceServices;

// The main window: the root view, the menu bar, the look the page theme asks for, the
// one-time fill of the screen, and books dropped onto it.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(WorkspaceViewModel& model, QWidget* parent = nullptr);

    ContentView* contentView() const { return m_content; }
    void setContentView(ContentView* content);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    WorkspaceViewModel& m_model;
    ContentView* m_content = nullptr;
};

struct QuirefoldAppOptions {
    // Platform seams of the workspace; empty members get the real desktop services.
    std::function<void(WorkspaceServices&)> configureServices;
    // The settings the shell reads (page theme, first-launch fill); the standard ones when null.
    Settings* defaults = nullptr;
    // How the reader reads a book's file (on a worker thread); the reader's own when empty.
    ReaderView::Loader readerLoader;
};

// The application: one workspace and one update model for the life of the process, the main
// window ("main") and the settings window ("settings"), and local links from outside.
class QuirefoldApp : public QObject {
    Q_OBJECT

public:
    explicit QuirefoldApp(QuirefoldAppOptions options = {}, QObject* parent = nullptr);
    ~QuirefoldApp() override;

    // Shows the main window where it was at the last quit (and fills the screen on the very
    // first launch), or brings it forward, out of the dock when it was minimised.
    void showMainWindow();
    // Opens the settings window, or brings it forward.
    void openSettingsWindow();
    // A "quirefold:" link from outside; anything else that is not a valid link shows the alert.
    void handleOpenURL(const QString& url);
    // A message from a second start of the program: raise the window, and open its link if any.
    void handleInstanceMessage(const QString& message);

    // The start of the application's end (the quit command, SIGTERM, the main window closed;
    // also when the application object goes without them): the windows are remembered and
    // the settings written to disk, and background work stops, so that the process ends within
    // quitTimeLimit whatever was in flight. Once; later calls do nothing.
    void beginQuitting();
    using Clock = std::chrono::steady_clock;
    // From the quit to the process's end.
    static constexpr std::chrono::milliseconds quitTimeLimit{2000};
    // From the quit to the end of the waits for background work: what still runs then is left to
    // the process's end.
    static constexpr std::chrono::milliseconds workEndsAfter{1700};

    WorkspaceViewModel& model() const { return *m_model; }
    UpdaterModel& updater() const { return *m_updater; }
    MainWindow* mainWindow() const { return m_mainWindow.get(); }
    QWidget* settingsWindow() const { return m_settingsWindow; }

    // The forced scheme from the page-theme settings and the system's scheme: the application
    // takes the effective scheme, the settings window the system's.
    void updateAppearance();

protected:
    // A window opened over the settings window (alerts, pop-ups) takes the settings window's look.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool belongsToSettingsWindow(const QWidget* window) const;
    ContentViewFactories contentFactories();
    void applyInitialFill();
    void updateWindowTitle();
    // Writes where the windows are (and whether maximised) into the settings, and the settings
    // to disk.
    void rememberWindows();

    Settings& m_defaults;
    WindowGeometryStore m_windowGeometry;
    ReaderView::Loader m_readerLoader;
    std::unique_ptr<WorkspaceViewModel> m_model;
    std::unique_ptr<UpdaterModel> m_updater;
    std::unique_ptr<MainWindow> m_mainWindow;
    QPointer<QWidget> m_settingsWindow;
    MenuBarController* m_menuBar = nullptr;
    std::optional<Clock::time_point> m_quitStarted;
};

}  // namespace qf
