#pragma once

#include "platform/ui/MenuItem.h"

#include <QStringList>

#include <functional>
#include <vector>

class QPoint;
class QWidget;

namespace qf {

// Pops a menu described as data up at a screen position (never blocking). Tests replace the
// presenter to read the items instead of opening a menu.
using MenuPresenter = std::function<void(const std::vector<MenuItem>& items, const QPoint& globalPosition, QWidget* parent)>;
void presentMenu(const std::vector<MenuItem>& items, const QPoint& globalPosition, QWidget* parent);
void setMenuPresenter(MenuPresenter presenter);  // empty: the real menu

// A disabled line of text in a menu.
MenuItem menuNote(const QString& title);

// Titles of the visible items, "-" for separators, submenus as "Title>" (tests read menus so).
QStringList menuOutline(const std::vector<MenuItem>& items);

}  // namespace qf
