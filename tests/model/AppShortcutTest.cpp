/*
 * Fixes the keyboard shortcuts of the menus: which sequence belongs to which command, the numbered
 * shortcuts for shelves and sidebar modes, and the absence of clashes. Sequences are turned into
 * portable text and compared with literals, with "none" standing for a position that has no
 * shortcut. The two tests at the end gather all sequences in one list and look for duplicates and
 * for combinations that desktops commonly use themselves.
 */
#include "model/AppShortcut.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace qf;

namespace {

// Portable text is the same on all platforms and in all languages, unlike native text, so the
// literals below hold everywhere.
QString text(const QKeySequence& sequence)
{
    return sequence.toString(QKeySequence::PortableText);
}

// Lets a table state a missing shortcut as "none" instead of needing a separate check. The inner
// call picks the overload above, which takes a plain QKeySequence.
QString text(const std::optional<QKeySequence>& sequence)
{
    return sequence ? text(*sequence) : QStringLiteral("none");
}

// Every sequence the menus can bind.
QList<QKeySequence> everySequence()
{
    QList<QKeySequence> all;
    for (AppShortcut shortcut : allCases<AppShortcut>())
        all += appShortcut::keyboardShortcuts(shortcut);
    // The bounds must match the valid positions, 0 to 7 for shelves and 0 to 8 for sidebar modes,
    // because a position outside them gives an empty optional and is dereferenced here.
    for (int i = 0; i < 8; ++i)
        all += *appShortcut::shelfShortcut(i);
    for (int i = 0; i < 9; ++i)
        all += *appShortcut::sidebarModeShortcut(i);
    return all;
}

}  // namespace

TEST(AppShortcut, CasesAndRawValues)
{
    const auto cases = allCases<AppShortcut>();
    ASSERT_EQ(cases.size(), 21u);
    // First and last case are named so that a change in the declared order is noticed.
    EXPECT_EQ(cases.front(), AppShortcut::newShelf);
    EXPECT_EQ(cases.back(), AppShortcut::showInFinder);
    for (AppShortcut shortcut : cases)
        EXPECT_EQ(enumFromRawValue<AppShortcut>(rawValue(shortcut)), shortcut);
    // Raw values are matched in exact case, and an empty text is no case either.
    EXPECT_FALSE(enumFromRawValue<AppShortcut>(std::string_view("NewShelf")));
    EXPECT_FALSE(enumFromRawValue<AppShortcut>(std::string_view("")));
}

TEST(AppShortcut, Table)
{
    const std::pair<AppShortcut, const char*> expected[] = {
        {AppShortcut::newShelf, "Ctrl+Shift+N"},
        {AppShortcut::chooseLibrary, "Ctrl+O"},
        {AppShortcut::rescanLibrary, "Ctrl+R"},
        {AppShortcut::showLibrary, "Ctrl+L"},
        {AppShortcut::openSettings, "Ctrl+,"},
        {AppShortcut::allBooks, "Ctrl+1"},
        {AppShortcut::find, "Ctrl+F"},
        {AppShortcut::findNext, "Ctrl+G"},
        {AppShortcut::findPrevious, "Ctrl+Shift+G"},
        {AppShortcut::toggleSidebar, "Ctrl+Alt+S"},
        {AppShortcut::zoomIn, "Ctrl++"},
        {AppShortcut::zoomOut, "Ctrl+-"},
        {AppShortcut::actualSize, "Ctrl+0"},
        {AppShortcut::previousPage, "Ctrl+Up"},
        {AppShortcut::nextPage, "Ctrl+Down"},
        {AppShortcut::highlight, "Ctrl+Shift+H"},
        {AppShortcut::underline, "Ctrl+Alt+U"},
        {AppShortcut::strikethrough, "Ctrl+Shift+S"},
        {AppShortcut::bookmark, "Ctrl+Shift+B"},
        {AppShortcut::copyPageLink, "Ctrl+Shift+L"},
        {AppShortcut::showInFinder, "Ctrl+Shift+R"},
    };
    // A command added to the enum without a row in the table stops the test here.
    ASSERT_EQ(std::size(expected), allCases<AppShortcut>().size());
    for (const auto& [shortcut, sequence] : expected) {
        SCOPED_TRACE(rawName(shortcut));
        EXPECT_EQ(text(appShortcut::keyboardShortcut(shortcut)), QLatin1StringView(sequence));
        // The sequence must equal the one built from the separate modifiers and key, so the three
        // functions cannot drift apart.
        EXPECT_EQ(appShortcut::keyboardShortcut(shortcut),
                  QKeySequence(QKeyCombination(appShortcut::modifiers(shortcut), appShortcut::keyEquivalent(shortcut))));
        // The main shortcut comes first in the list; further ones follow it, as for zoomIn.
        EXPECT_EQ(appShortcut::keyboardShortcuts(shortcut).front(), appShortcut::keyboardShortcut(shortcut));
    }
    EXPECT_EQ(appShortcut::keyEquivalent(AppShortcut::previousPage), Qt::Key_Up);
    EXPECT_EQ(appShortcut::modifiers(AppShortcut::findPrevious), Qt::ControlModifier | Qt::ShiftModifier);
}

TEST(AppShortcut, ZoomInAlsoAnswersToCtrlEquals)
{
    // On a US keyboard plus shares its key with the equals sign and needs Shift, so the second
    // sequence answers without Shift.
    EXPECT_EQ(appShortcut::keyboardShortcuts(AppShortcut::zoomIn),
              (QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl++")), QKeySequence(QStringLiteral("Ctrl+="))}));
    EXPECT_EQ(appShortcut::keyboardShortcuts(AppShortcut::zoomOut).size(), 1);
}

TEST(AppShortcut, NumberedShortcuts)
{
    // A shelf at position p gets the digit p + 2, since Ctrl+1 belongs to allBooks: position 7
    // gives Ctrl+9, and 8 has no digit left. Sidebar modes use p + 1 and so reach position 8.
    // INT_MAX would overflow if the offset were added before the range is checked.
    const std::tuple<int, const char*, const char*> cases[] = {
        {-1, "none", "none"},           {0, "Ctrl+2", "Ctrl+Alt+1"}, {3, "Ctrl+5", "Ctrl+Alt+4"},
        {7, "Ctrl+9", "Ctrl+Alt+8"},    {8, "none", "Ctrl+Alt+9"},   {9, "none", "none"},
        {INT_MIN, "none", "none"},      {INT_MAX, "none", "none"},
    };
    for (const auto& [position, shelf, mode] : cases) {
        SCOPED_TRACE(position);
        EXPECT_EQ(text(appShortcut::shelfShortcut(position)), QLatin1StringView(shelf));
        EXPECT_EQ(text(appShortcut::sidebarModeShortcut(position)), QLatin1StringView(mode));
    }
}

TEST(AppShortcut, NoTwoEntriesShareAKeySequence)
{
    const QList<QKeySequence> all = everySequence();
    QSet<QString> seen;
    for (const QKeySequence& sequence : all) {
        // Each entry is a single key combination, not a chord of several strokes; the desktop test
        // below depends on this when it looks at sequence[0] alone.
        EXPECT_EQ(sequence.count(), 1);
        EXPECT_FALSE(seen.contains(text(sequence))) << text(sequence).toStdString();
        seen.insert(text(sequence));
    }
    // 21 commands with one sequence each, one extra for zoomIn, 8 shelves and 9 sidebar modes make
    // 39 distinct sequences. The total also catches an entry that vanished from the list.
    EXPECT_EQ(seen.size(), 21 + 1 + 8 + 9);
}

TEST(AppShortcut, StaysOffCommonDesktopShortcuts)
{
    const QStringList desktop = {QStringLiteral("Ctrl+Alt+L"),    QStringLiteral("Ctrl+Shift+U"),
                                 QStringLiteral("Ctrl+Alt+T"),    QStringLiteral("Ctrl+Alt+Del"),
                                 QStringLiteral("Ctrl+Alt+Up"),   QStringLiteral("Ctrl+Alt+Down"),
                                 QStringLiteral("Ctrl+Alt+Left"), QStringLiteral("Ctrl+Alt+Right")};
    for (const QKeySequence& sequence : everySequence()) {
        // No shortcut may use the Meta key, which desktops commonly keep for their own commands.
        EXPECT_FALSE(sequence[0].keyboardModifiers() & Qt::MetaModifier) << text(sequence).toStdString();
        EXPECT_FALSE(desktop.contains(text(sequence))) << text(sequence).toStdString();
    }
}
