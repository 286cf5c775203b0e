/*
 * Builds menus from lists of MenuItem and keeps them up to date. populateMenu rebuilds outright;
 * updateMenu goes through menu and list side by side and changes the actions in place where their
 * kinds match by position. Where they do not, it rebuilds that menu, or waits for it to close if
 * it is open. The state lives on the Qt objects: a command's action has a MenuCommand child with
 * the function to run, and a waiting menu has a PendingItems child with its next list.
 */
#include "platform/ui/MenuItem.h"

#include "iconviews/IconRendering.h"
#include "model/AppIcon.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace qf {

namespace {

// The property on an action that remembers which symbol its icon was made from.
const char symbolProperty[] = "qf_menuSymbol";

QIcon symbolIcon(const QString& symbol)
{
    if (symbol.isEmpty())
        return QIcon();
    const std::optional<IconImage> image = SystemSymbols::image(symbol);
    return image ? iconFor(*image) : QIcon();
}

// What an action runs, replaceable when the action is updated in place.
class MenuCommand : public QObject {
public:
    // Connected once, when the action gets its command; later updates only swap the function
    // through set(), so one click never runs several. As a child of the action it is deleted with
    // it.
    explicit MenuCommand(QAction* action) : QObject(action)
    {
        setObjectName(QStringLiteral("qf_menuCommand"));
        connect(action, &QAction::triggered, this, [this] {
            // A copy: running it may rebuild the menu and delete this.
            if (const std::function<void()> run = m_run)
                run();
        });
    }
    static MenuCommand* of(QAction* action)
    {
        // The class has no Q_OBJECT, so findChild cannot search for its type. The lookup goes by
        // name, and the cast holds only while no other direct child of the action uses that name.
        return static_cast<MenuCommand*>(
            action->findChild<QObject*>(QStringLiteral("qf_menuCommand"), Qt::FindDirectChildrenOnly));
    }
    void set(std::function<void()> run) { m_run = std::move(run); }

private:
    std::function<void()> m_run;
};

// Items kept for a menu that was open when its list changed shape.
class PendingItems : public QObject {
public:
    explicit PendingItems(QMenu* menu) : QObject(menu) { setObjectName(QStringLiteral("qf_pendingItems")); }
    static PendingItems* of(QMenu* menu)
    {
        return static_cast<PendingItems*>(
            menu->findChild<QObject*>(QStringLiteral("qf_pendingItems"), Qt::FindDirectChildrenOnly));
    }

    // The arguments of the latest postponed sync, repeated once the menu has closed.
    std::vector<MenuItem> items;
    bool parentEnabled = true;
    Qt::ShortcutContext shortcutContext = Qt::WindowShortcut;
};

// A symbol that gave no image leaves the icon null, so it is looked up again at the next update.
void setSymbol(QAction* action, const QString& symbol)
{
    // Icons are drawn once per symbol, not at every update.
    if (action->property(symbolProperty).toString() == symbol && (symbol.isEmpty() || !action->icon().isNull()))
        return;
    action->setProperty(symbolProperty, symbol);
    action->setIcon(symbolIcon(symbol));
}

void configureCommon(QAction* action, const MenuItem& item, bool enabled)
{
    const QString text = menuText(item.title);
    if (action->text() != text)
        action->setText(text);
    setSymbol(action, item.symbol);
    if (action->objectName() != item.objectName)
        action->setObjectName(item.objectName);
    action->setEnabled(enabled);
    action->setVisible(item.visible);
}

void configureCommand(QAction* action, const MenuItem& item, bool enabled, Qt::ShortcutContext context)
{
    configureCommon(action, item, enabled);
    // A click flips a checkable action by itself; the next update sets the mark back to what the
    // item says. This emits toggled, not triggered, so the command does not run.
    action->setCheckable(item.checked.has_value());
    if (item.checked)
        action->setChecked(*item.checked);
    // The main shortcut goes first because a menu displays the first key sequence of an action;
    // the alternates work without being shown.
    QList<QKeySequence> keys;
    if (!item.shortcut.isEmpty())
        keys.push_back(item.shortcut);
    keys.append(item.alternateShortcuts);
    if (action->shortcuts() != keys)
        action->setShortcuts(keys);
    action->setShortcutContext(context);
    MenuCommand* command = MenuCommand::of(action);
    if (!command)
        command = new MenuCommand(action);
    command->set(item.action);
}

void addItems(QMenu* menu, const std::vector<MenuItem>& items, bool parentEnabled, Qt::ShortcutContext context)
{
    for (const MenuItem& item : items) {
        if (item.isSeparator()) {
            QAction* separator = menu->addSeparator();
            separator->setVisible(item.visible);
            separator->setEnabled(parentEnabled);
            continue;
        }
        // Passed down as the children's parentEnabled, so an enabled item inside a disabled
        // submenu ends up disabled.
        const bool enabled = parentEnabled && item.enabled;
        if (item.isSubmenu()) {
            QMenu* submenu = menu->addMenu(menuText(item.title));
            configureCommon(submenu->menuAction(), item, enabled);
            addItems(submenu, item.children, enabled, context);
        } else {
            configureCommand(menu->addAction(QString()), item, enabled, context);
        }
    }
}

void rebuild(QMenu* menu, const std::vector<MenuItem>& items, bool parentEnabled, Qt::ShortcutContext context)
{
    // A list still waiting is older than `items` and must not replace them later; deleting it also
    // drops its connection to aboutToHide.
    delete PendingItems::of(menu);
    // Submenus are children of the menu, which clear() leaves: they go with their actions (later,
    // as one of them may be the sender of what rebuilt the menu).
    for (QAction* action : menu->actions())
        if (QMenu* submenu = action->menu(); submenu && submenu->parent() == menu) {
            // Taken out by hand because the submenu, and its action with it, lives on until the
            // event loop deletes it. The loop runs over a copy of the action list, so removing is
            // harmless to it.
            menu->removeAction(action);
            submenu->deleteLater();
        }
    menu->clear();
    addItems(menu, items, parentEnabled, context);
}

bool sameShape(const QMenu* menu, const std::vector<MenuItem>& items)
{
    // Compares only the count and the kind at each position, on this level. A new title or a
    // hidden item keeps the shape; swapping a command with a separator changes it. Submenus are
    // compared when sync reaches them, so a change inside one rebuilds only that one.
    const QList<QAction*> actions = menu->actions();
    if (std::size_t(actions.size()) != items.size())
        return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QAction* action = actions[qsizetype(i)];
        if (action->isSeparator() != items[i].isSeparator() || (action->menu() != nullptr) != items[i].isSubmenu())
            return false;
    }
    return true;
}

void sync(QMenu* menu, const std::vector<MenuItem>& items, bool parentEnabled, Qt::ShortcutContext context);

// Keeps the items for when the open menu closes (the latest ones, if it changes again meanwhile).
void defer(QMenu* menu, const std::vector<MenuItem>& items, bool parentEnabled, Qt::ShortcutContext context)
{
    PendingItems* pending = PendingItems::of(menu);
    if (!pending) {
        pending = new PendingItems(menu);
        // After the hide: a chosen item is triggered once the menu has closed, and still exists.
        QObject::connect(menu, &QMenu::aboutToHide, pending, [menu] {
            // With the menu as context, the call is dropped if the menu is deleted first.
            QTimer::singleShot(0, menu, [menu] {
                PendingItems* waiting = PendingItems::of(menu);
                // A later update may already have applied its items and deleted the waiting ones.
                // If the menu is open again, they stay, and its next hide starts another attempt.
                if (!waiting || menu->isVisible())
                    return;
                // Moved out first, since sync deletes `waiting` and would otherwise read a list
                // that is gone.
                const std::vector<MenuItem> latest = std::move(waiting->items);
                sync(menu, latest, waiting->parentEnabled, waiting->shortcutContext);
            });
        });
    }
    pending->items = items;
    pending->parentEnabled = parentEnabled;
    pending->shortcutContext = context;
}

void sync(QMenu* menu, const std::vector<MenuItem>& items, bool parentEnabled, Qt::ShortcutContext context)
{
    if (!sameShape(menu, items)) {
        // Rebuilding an open menu would take the items away under the user's pointer; changes that
        // keep the shape are applied even while it is open.
        if (menu->isVisible())
            defer(menu, items, parentEnabled, context);
        else
            rebuild(menu, items, parentEnabled, context);
        return;
    }
    // The newer list fits the menu, so an older one still waiting must not overwrite it at the
    // next hide.
    delete PendingItems::of(menu);
    const QList<QAction*> actions = menu->actions();
    for (std::size_t i = 0; i < items.size(); ++i) {
        QAction* action = actions[qsizetype(i)];
        const MenuItem& item = items[i];
        if (item.isSeparator()) {
            action->setVisible(item.visible);
            action->setEnabled(parentEnabled);
            continue;
        }
        const bool enabled = parentEnabled && item.enabled;
        if (QMenu* submenu = action->menu()) {
            if (submenu->title() != menuText(item.title))
                submenu->setTitle(menuText(item.title));
            configureCommon(action, item, enabled);
            sync(submenu, item.children, enabled, context);
        } else {
            configureCommand(action, item, enabled, context);
        }
    }
}

}  // namespace

QString menuText(const QString& plainText)
{
    // Qt takes a single ampersand as the mark of a mnemonic and hides it; doubled, it shows as
    // one: "Cut & Paste" becomes "Cut && Paste".
    QString text = plainText;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void populateMenu(QMenu* menu, const std::vector<MenuItem>& items)
{
    // Unlike updateMenu, this does not wait for an open menu to close.
    rebuild(menu, items, true, Qt::WindowShortcut);
}

void updateMenu(QMenu* menu, const std::vector<MenuItem>& items, Qt::ShortcutContext shortcutContext)
{
    // The top level has no parent item that could disable it, hence true.
    sync(menu, items, true, shortcutContext);
}

}  // namespace qf
