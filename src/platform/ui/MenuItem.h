#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace qf {

// A menu or menu item as plain data, so that a view computes its menus in a pure function and
// a test reads them without opening anything. An item with children is a submenu.
struct MenuItem {
    enum class Kind { item, separator };

    Kind kind = Kind::item;
    QString title;                 // plain text, shown as it stands
    QString symbol;                // a system symbol name; empty for none
    std::optional<bool> checked;   // none: the item carries no check mark
    bool enabled = true;           // a disabled submenu disables each of its items
    bool visible = true;
    QKeySequence shortcut;
    QList<QKeySequence> alternateShortcuts;  // further keys for the same item
    std::function<void()> action;  // run when the item is chosen
    std::vector<MenuItem> children;
    QString objectName;

    // A plain item that runs `action` when chosen.
    static MenuItem command(QString title, std::function<void()> action, bool enabled = true)
    {
        MenuItem entry;
        entry.title = std::move(title);
        entry.action = std::move(action);
        entry.enabled = enabled;
        return entry;
    }
    static MenuItem submenu(QString title, std::vector<MenuItem> children, bool enabled = true)
    {
        MenuItem entry;
        entry.title = std::move(title);
        entry.children = std::move(children);
        entry.enabled = enabled;
        return entry;
    }
    static MenuItem separator()
    {
        MenuItem entry;
        entry.kind = Kind::separator;
        return entry;
    }
    bool isSeparator() const { return kind == Kind::separator; }
    bool isSubmenu() const { return !children.empty(); }
};

// Menu and action texts take '&' as a mnemonic mark; a plain text keeps it by doubling it.
QString menuText(const QString& plainText);

// Replaces the menu's items with the described ones (actions owned by the menu). For a menu
// built just before it opens; one that stays around takes updateMenu.
void populateMenu(QMenu* menu, const std::vector<MenuItem>& items);

// Brings a menu that stays around (a menu bar's) in line with the described items without
// disturbing it while it is open. Where a list keeps its shape (separators, items and submenus in
// the same places) its actions are updated in place: texts, icons, enabled and checked states,
// shortcuts and what they run. A list whose shape changed is rebuilt at once while its menu is
// closed, and only once it has closed otherwise, so that an open menu never loses its open
// submenu or the item under the pointer.
void updateMenu(QMenu* menu, const std::vector<MenuItem>& items,
                Qt::ShortcutContext shortcutContext = Qt::WindowShortcut);

}  // namespace qf
