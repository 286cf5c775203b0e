/*
 * Shows menus described as data, either through a replaceable presenter or as a real QMenu, and
 * renders the same data as plain text lines.
 */
#include "HomeMenus.h"

#include <QMenu>
#include <QPoint>

namespace qf {

namespace {
MenuPresenter& presenter()
{
    // One presenter shared by the whole program, created empty on first use.
    static MenuPresenter current;
    return current;
}
}  // namespace

void setMenuPresenter(MenuPresenter value)
{
    presenter() = std::move(value);
}

void presentMenu(const std::vector<MenuItem>& items, const QPoint& globalPosition, QWidget* parent)
{
    if (presenter()) {
        presenter()(items, globalPosition, parent);
        return;
    }
    auto* menu = new QMenu(parent);
    // popup() returns at once and no pointer is kept here, so the menu has to delete itself when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    populateMenu(menu, items);
    menu->popup(globalPosition);
}

MenuItem menuNote(const QString& title)
{
    MenuItem note;
    note.title = title;
    note.enabled = false;
    return note;
}

QStringList menuOutline(const std::vector<MenuItem>& items)
{
    QStringList outline;
    for (const MenuItem& item : items) {
        // Hidden items leave no trace; disabled ones are listed like the others.
        if (!item.visible)
            continue;
        if (item.isSeparator())
            outline << QStringLiteral("-");
        else if (item.isSubmenu())
            outline << item.title + u'>';
        else
            outline << item.title;
    }
    return outline;
}

}  // namespace qf
