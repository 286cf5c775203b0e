/*
 * Turns menu descriptions into real Qt menus, or into plain text for tests. presentMenu is the way
 * in: it hands the entries to a replacement presenter if one is set, and otherwise fills a new
 * QMenu through renderMenu and pops it up. renderMenu calls itself for submenus, so entries may
 * nest to any depth.
 */
#include "MenuEntry.h"

#include "HomeStyle.h"

#include <QMenu>
#include <QPoint>
#include <QStringList>

namespace qf {

void renderMenu(QMenu* menu, const std::vector<MenuEntry>& entries)
{
    for (const MenuEntry& entry : entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::separator:
            menu->addSeparator();
            break;
        case MenuEntry::Kind::submenu: {
            QMenu* sub = menu->addMenu(HomeStyle::menuText(entry.title));
            sub->setEnabled(entry.enabled);
            renderMenu(sub, entry.children);
            break;
        }
        // A note is a line of text only: it is disabled whatever its enabled field says, and its
        // action is not connected.
        case MenuEntry::Kind::note: {
            QAction* note = menu->addAction(HomeStyle::menuText(entry.title));
            note->setEnabled(false);
            break;
        }
        case MenuEntry::Kind::action:
        case MenuEntry::Kind::toggle: {
            QAction* action = menu->addAction(HomeStyle::menuText(entry.title));
            action->setEnabled(entry.enabled);
            if (entry.kind == MenuEntry::Kind::toggle) {
                action->setCheckable(true);
                action->setChecked(entry.checked);
            }
            if (entry.destructive)
                action->setProperty("destructive", true);
            if (entry.action) {
                // The callable is copied because popup returns at once, so the caller's entries
                // may be gone by the time the item is chosen.
                auto run = entry.action;
                QObject::connect(action, &QAction::triggered, menu, [run] { run(); });
            }
            break;
        }
        }
    }
}

namespace {
MenuPresenter& presenter()
{
    // One presenter for the whole process, created empty on first use.
    static MenuPresenter current;
    return current;
}
}  // namespace

void setMenuPresenter(MenuPresenter value)
{
    presenter() = std::move(value);
}

void presentMenu(const std::vector<MenuEntry>& entries, const QPoint& globalPosition, QWidget* parent)
{
    if (presenter()) {
        presenter()(entries, globalPosition, parent);
        return;
    }
    auto* menu = new QMenu(parent);
    // Nothing waits for the menu to close, so it lives on the heap and deletes itself.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    renderMenu(menu, entries);
    menu->popup(globalPosition);
}

QStringList menuOutline(const std::vector<MenuEntry>& entries)
{
    QStringList outline;
    for (const MenuEntry& entry : entries) {
        if (entry.kind == MenuEntry::Kind::separator)
            outline << QStringLiteral("-");
        else if (entry.kind == MenuEntry::Kind::submenu)
            outline << entry.title + u'>';
        else
            outline << entry.title;
    }
    return outline;
}

}  // namespace qf
