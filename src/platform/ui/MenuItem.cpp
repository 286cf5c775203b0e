#include "platform/ui/MenuItem.h"

#include "iconviews/IconRendering.h"
#include "model/AppIcon.h"

#include <QAction>
#include <QMenu>

namespace qf {

namespace {

QIcon symbolIcon(const QString& symbol)
{
    if (symbol.isEmpty())
        return QIcon();
    const std::optional<IconImage> image = SystemSymbols::image(symbol);
    return image ? iconFor(*image) : QIcon();
}

void addItems(QMenu* menu, const std::vector<MenuItem>& items, bool parentEnabled)
{
    for (const MenuItem& item : items) {
        if (item.isSeparator()) {
            QAction* separator = menu->addSeparator();
            separator->setVisible(item.visible);
            separator->setEnabled(parentEnabled);
            continue;
        }
        const bool enabled = parentEnabled && item.enabled;
        QAction* action = nullptr;
        if (item.isSubmenu()) {
            QMenu* submenu = menu->addMenu(symbolIcon(item.symbol), menuText(item.title));
            addItems(submenu, item.children, enabled);
            action = submenu->menuAction();
        } else {
            action = menu->addAction(symbolIcon(item.symbol), menuText(item.title));
            if (item.checked) {
                action->setCheckable(true);
                action->setChecked(*item.checked);
            }
            action->setShortcut(item.shortcut);
            if (item.action)
                QObject::connect(action, &QAction::triggered, menu, [run = item.action] { run(); });
        }
        action->setObjectName(item.objectName);
        action->setEnabled(enabled);
        action->setVisible(item.visible);
    }
}

}  // namespace

QString menuText(const QString& plainText)
{
    QString text = plainText;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void populateMenu(QMenu* menu, const std::vector<MenuItem>& items)
{
    // Submenus are children of the menu, which clear() leaves: they go with their actions (later,
    // as one of them may be the sender of what rebuilt the menu).
    for (QAction* action : menu->actions())
        if (QMenu* submenu = action->menu(); submenu && submenu->parent() == menu) {
            menu->removeAction(action);
            submenu->deleteLater();
        }
    menu->clear();
    addItems(menu, items, true);
}

}  // namespace qf
