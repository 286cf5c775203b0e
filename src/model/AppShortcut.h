#pragma once

#include "EnumText.h"

#include <QKeySequence>
#include <QList>
#include <Qt>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

class QAction;

namespace qf {

// The named keyboard shortcuts of the menus.
enum class AppShortcut {
    newShelf,
    chooseLibrary,
    rescanLibrary,
    showLibrary,
    openSettings,
    allBooks,
    find,
    findNext,
    findPrevious,
    toggleSidebar,
    zoomIn,
    zoomOut,
    actualSize,
    previousPage,
    nextPage,
    highlight,
    underline,
    strikethrough,
    bookmark,
    copyPageLink,
    showInFinder,
};

template <>
struct EnumCases<AppShortcut> {
    static constexpr std::array values{
        std::pair{AppShortcut::newShelf, std::string_view("newShelf")},
        std::pair{AppShortcut::chooseLibrary, std::string_view("chooseLibrary")},
        std::pair{AppShortcut::rescanLibrary, std::string_view("rescanLibrary")},
        std::pair{AppShortcut::showLibrary, std::string_view("showLibrary")},
        std::pair{AppShortcut::openSettings, std::string_view("openSettings")},
        std::pair{AppShortcut::allBooks, std::string_view("allBooks")},
        std::pair{AppShortcut::find, std::string_view("find")},
        std::pair{AppShortcut::findNext, std::string_view("findNext")},
        std::pair{AppShortcut::findPrevious, std::string_view("findPrevious")},
        std::pair{AppShortcut::toggleSidebar, std::string_view("toggleSidebar")},
        std::pair{AppShortcut::zoomIn, std::string_view("zoomIn")},
        std::pair{AppShortcut::zoomOut, std::string_view("zoomOut")},
        std::pair{AppShortcut::actualSize, std::string_view("actualSize")},
        std::pair{AppShortcut::previousPage, std::string_view("previousPage")},
        std::pair{AppShortcut::nextPage, std::string_view("nextPage")},
        std::pair{AppShortcut::highlight, std::string_view("highlight")},
        std::pair{AppShortcut::underline, std::string_view("underline")},
        std::pair{AppShortcut::strikethrough, std::string_view("strikethrough")},
        std::pair{AppShortcut::bookmark, std::string_view("bookmark")},
        std::pair{AppShortcut::copyPageLink, std::string_view("copyPageLink")},
        std::pair{AppShortcut::showInFinder, std::string_view("showInFinder")},
    };
};

namespace appShortcut {

// The key of a shortcut: a character key (letters as Qt::Key_A ... Qt::Key_Z, shift
// marks the shifted ones) or an arrow key.
Qt::Key keyEquivalent(AppShortcut shortcut);

// Any of Ctrl, Shift and Alt.
Qt::KeyboardModifiers modifiers(AppShortcut shortcut);

// keyEquivalent with modifiers.
QKeySequence keyboardShortcut(AppShortcut shortcut);

// keyboardShortcut first, then any further sequences that trigger the same command
// (Ctrl+= beside Ctrl++, which needs Shift on most layouts).
QList<QKeySequence> keyboardShortcuts(AppShortcut shortcut);

// Ctrl+2 ... Ctrl+9 for the first eight shelves of the sidebar; Ctrl+1 is allBooks.
std::optional<QKeySequence> shelfShortcut(int position);

// Ctrl+Alt+1 ... Ctrl+Alt+9 for the reader sidebar's content modes.
std::optional<QKeySequence> sidebarModeShortcut(int position);

// Binds an action to the shortcuts of a command.
void bind(QAction& action, AppShortcut shortcut);

// Binds an action to a numbered shortcut, or to none when it is absent.
void bind(QAction& action, const std::optional<QKeySequence>& shortcut);

}  // namespace appShortcut
}  // namespace qf
