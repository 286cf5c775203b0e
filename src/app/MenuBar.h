#pragma once

#include "platform/ui/MenuItem.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QMenuBar;

namespace qf {

class NotificationCenter;
class ReaderMenuCommand;
class UpdaterModel;
class WorkspaceViewModel;

// The conditions every menu shares, read from the workspace each time the menus are built.
struct MenuConditions {
    bool isReaderOpen = false;
    // A book is open and its document has loaded.
    bool isReaderReady = false;
    // No library is open, or its folder no longer validates.
    bool isLibraryUnavailable = true;
    // The open book's saved page (not the live one); 0 without a book or saved state.
    std::int64_t currentPageIndex = 0;
};

MenuConditions menuConditions(const WorkspaceViewModel& model);

// One menu of the menu bar.
struct TopMenu {
    QString title;
    std::vector<MenuItem> items;
};

// What the menus reach besides the workspace. The application-menu items of the desktop
// this was designed for live here where desktops expect them: Quit in "File", Settings
// in "Edit", the updater in "Help".
struct MenuBarEnvironment {
    WorkspaceViewModel* model = nullptr;
    UpdaterModel* updater = nullptr;  // none: "Check for Updates…" stays disabled
    NotificationCenter* notifications = nullptr;
    std::function<void()> quit;
};

namespace MenuBar {

// The whole menu bar: "File", "Edit", "View", "Library", "Book", "Help".
std::vector<TopMenu> menus(const MenuBarEnvironment& environment);

// Book-menu helpers.
bool canStepPage(const WorkspaceViewModel& model, int delta);
void stepPage(WorkspaceViewModel& model, int delta);
QString bookmarkItemTitle(const WorkspaceViewModel& model);
bool canCopyPageLink(const WorkspaceViewModel& model);
void postReaderMenuCommand(NotificationCenter& center, const ReaderMenuCommand& command);

}  // namespace MenuBar

// Keeps a QMenuBar in step with the workspace: the menus are brought up to date, at most once
// per turn of the event loop, whenever a property they read changes, so that a disabled item's
// shortcut never fires. An open menu is updated in place and never rebuilt under the pointer.
// Shortcuts work in every window of the application not blocked by a modal sheet, as the menus
// act on the shared models whichever window is in front.
class MenuBarController : public QObject {
    Q_OBJECT

public:
    MenuBarController(QMenuBar* menuBar, MenuBarEnvironment environment, QObject* parent = nullptr);

    // Builds the menus now (tests; the controller also builds them once on creation).
    void rebuild();
    void scheduleRebuild();

private:
    QPointer<QMenuBar> m_menuBar;
    MenuBarEnvironment m_environment;
    bool m_rebuildScheduled = false;
};

}  // namespace qf
