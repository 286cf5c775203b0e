/*
 * Maps menu commands to key sequences and attaches them to actions. One switch holds the key and
 * modifiers of the named commands, and the lookups and the first bind overload read from it, so an
 * entry is changed in one place. Numbered shelves and sidebar modes have no entries: their
 * sequences are computed from a position, and the second bind overload takes those.
 */
#include "AppShortcut.h"

#include <QAction>

namespace qf::appShortcut {

namespace {

struct Entry {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

constexpr Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers CtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers CtrlAlt = Qt::ControlModifier | Qt::AltModifier;

// The whole table, in the order of the cases. Meta is left alone (the desktop shell
// owns most of it), as are Ctrl+Alt+L (screen lock) and Ctrl+Shift+U (Unicode input).
Entry entry(AppShortcut shortcut)
{
    // There is no default label, so the compiler can warn about an enumerator without a case. A
    // new entry must stay clear of the sequences made below: Ctrl+2 to Ctrl+9, Ctrl+Alt+1 to
    // Ctrl+Alt+9, and the Ctrl+= of zoomIn.
    switch (shortcut) {
    case AppShortcut::newShelf: return {Qt::Key_N, CtrlShift};
    case AppShortcut::chooseLibrary: return {Qt::Key_O, Ctrl};
    case AppShortcut::rescanLibrary: return {Qt::Key_R, Ctrl};
    case AppShortcut::showLibrary: return {Qt::Key_L, Ctrl};
    case AppShortcut::openSettings: return {Qt::Key_Comma, Ctrl};
    case AppShortcut::allBooks: return {Qt::Key_1, Ctrl};
    case AppShortcut::find: return {Qt::Key_F, Ctrl};
    case AppShortcut::findNext: return {Qt::Key_G, Ctrl};
    case AppShortcut::findPrevious: return {Qt::Key_G, CtrlShift};
    case AppShortcut::toggleSidebar: return {Qt::Key_S, CtrlAlt};
    case AppShortcut::zoomIn: return {Qt::Key_Plus, Ctrl};
    case AppShortcut::zoomOut: return {Qt::Key_Minus, Ctrl};
    case AppShortcut::actualSize: return {Qt::Key_0, Ctrl};
    case AppShortcut::previousPage: return {Qt::Key_Up, Ctrl};
    case AppShortcut::nextPage: return {Qt::Key_Down, Ctrl};
    case AppShortcut::highlight: return {Qt::Key_H, CtrlShift};
    case AppShortcut::underline: return {Qt::Key_U, CtrlAlt};
    case AppShortcut::strikethrough: return {Qt::Key_S, CtrlShift};
    case AppShortcut::bookmark: return {Qt::Key_B, CtrlShift};
    case AppShortcut::copyPageLink: return {Qt::Key_L, CtrlShift};
    case AppShortcut::showInFinder: return {Qt::Key_R, CtrlShift};
    }
    Q_UNREACHABLE();
    return {Qt::Key_unknown, {}};
}

QKeySequence sequence(Qt::KeyboardModifiers modifiers, Qt::Key key)
{
    return QKeySequence(QKeyCombination(modifiers, key));
}

// Takes 0 to 9 only. Qt numbers the digit keys consecutively, so Key_0 + 3 is Key_3.
Qt::Key digitKey(int digit)
{
    return static_cast<Qt::Key>(Qt::Key_0 + digit);
}

}  // namespace

Qt::Key keyEquivalent(AppShortcut shortcut)
{
    return entry(shortcut).key;
}

Qt::KeyboardModifiers modifiers(AppShortcut shortcut)
{
    return entry(shortcut).modifiers;
}

QKeySequence keyboardShortcut(AppShortcut shortcut)
{
    const Entry e = entry(shortcut);
    return sequence(e.modifiers, e.key);
}

QList<QKeySequence> keyboardShortcuts(AppShortcut shortcut)
{
    QList<QKeySequence> list{keyboardShortcut(shortcut)};
    if (shortcut == AppShortcut::zoomIn)
        list.append(sequence(Ctrl, Qt::Key_Equal));
    return list;
}

std::optional<QKeySequence> shelfShortcut(int position)
{
    // Position 0 gives Ctrl+2 and position 7 gives Ctrl+9; position 8 would need a digit 10, which
    // no key has.
    if (position < 0 || position > 7)
        return std::nullopt;
    return sequence(Ctrl, digitKey(position + 2));
}

std::optional<QKeySequence> sidebarModeShortcut(int position)
{
    // Digit 1 is free with Ctrl+Alt, so nine positions fit: 0 gives digit 1 and 8 gives digit 9.
    if (position < 0 || position > 8)
        return std::nullopt;
    return sequence(CtrlAlt, digitKey(position + 1));
}

void bind(QAction& action, AppShortcut shortcut)
{
    action.setShortcuts(keyboardShortcuts(shortcut));
}

void bind(QAction& action, const std::optional<QKeySequence>& shortcut)
{
    // An empty sequence clears what the action had, so rebinding without a number leaves no old
    // shortcut behind.
    action.setShortcut(shortcut.value_or(QKeySequence()));
}

}  // namespace qf::appShortcut
