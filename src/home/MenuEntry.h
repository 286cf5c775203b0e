#pragma once

#include <QString>

#include <functional>
#include <vector>

class QMenu;
class QPoint;
class QWidget;

namespace qf {

// A menu as data: what a menu shows and does, built by a pure function and tested without
// opening a menu; `renderMenu` turns it into a QMenu.
struct MenuEntry {
    enum class Kind { action, toggle, note, separator, submenu };
    Kind kind = Kind::action;
    QString title;  // shown verbatim ("&" is doubled when rendered)
    QString iconName;
    bool checked = false;
    bool enabled = true;
    bool destructive = false;
    std::function<void()> action;
    std::vector<MenuEntry> children;

    static MenuEntry separator() { return MenuEntry{Kind::separator, {}, {}, false, true, false, {}, {}}; }
};

// Adds the entries to `menu`.
void renderMenu(QMenu* menu, const std::vector<MenuEntry>& entries);

// Pops the menu up at a screen position (never blocking). Tests replace the presenter to read
// the entries instead of opening a menu.
using MenuPresenter = std::function<void(const std::vector<MenuEntry>& entries, const QPoint& globalPosition, QWidget* parent)>;
void presentMenu(const std::vector<MenuEntry>& entries, const QPoint& globalPosition, QWidget* parent);
void setMenuPresenter(MenuPresenter presenter);  // empty: the real menu

// Titles of the entries, "-" for separators; submenus as "Title>" (tests read menus this way).
QStringList menuOutline(const std::vector<MenuEntry>& entries);

}  // namespace qf
