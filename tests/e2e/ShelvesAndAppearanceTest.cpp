#include "E2EHarness.h"

#include "app/SettingsView.h"
#include "app/ShelfEditorSheet.h"
#include "app/ShelfManagerSection.h"
#include "model/AppShortcut.h"
#include "reader/surface/ContextPDFView.h"
#include "workspace/ReaderViewModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace qf::e2e {
namespace {

class ShelvesAndAppearance : public E2EApp {
protected:
    SettingsView* settings() const { return qobject_cast<SettingsView*>(app().settingsWindow()); }

    std::optional<Shelf> shelfNamed(const QString& name) const
    {
        for (const Shelf& shelf : model().shelves())
            if (shelf.name == name)
                return shelf;
        return std::nullopt;
    }

    static bool isDark(const QWidget* widget) { return widget->palette().color(QPalette::Window).lightness() < 128; }
};

// A shelf made in the shelf manager with its name trimmed, selected by its shortcut, given a
// book from the Book menu, and deleted: Escape keeps it, confirming removes it.
TEST_F(ShelvesAndAppearance, ShelfFromTheManagerToTheBookMenuAndDeleted)
{
    launchWithLibrary({{QStringLiteral("Atlas.pdf"), makeBook(2, "Atlas")}});
    trigger({QStringLiteral("Library"), QStringLiteral("Manage Shelves…")});
    ASSERT_TRUE(settings());
    ASSERT_TRUE(QTest::qWaitFor([this] { return settings()->isVisible(); }, waitLimitMs));
    EXPECT_EQ(model().settingsSection(), SettingsSection::shelves);
    ShelfManagerSection* pane = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (pane = settings()->shelvesPane()) && pane->isVisible(); }, waitLimitMs));
    ASSERT_TRUE(pane->newShelfButton()->isEnabled());

    pane->newShelfButton()->click();
    ShelfEditorSheet* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = pane->newShelfSheet()) && sheet->isVisible(); }, waitLimitMs));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->nameField()->setFocus();
    QTest::keyClicks(sheet->nameField(), QStringLiteral("  Fiction  "));
    ASSERT_TRUE(sheet->confirmButton()->isEnabled());
    sheet->confirmButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shelfNamed(QStringLiteral("Fiction")).has_value(); }, waitLimitMs));
    const Shelf fiction = *shelfNamed(QStringLiteral("Fiction"));
    EXPECT_EQ(model().shelves().size(), 1u);

    // Its shortcut (the first shelf's) selects it from the main window.
    window().activateWindow();
    settleMenus();
    const std::optional<QKeySequence> shortcut = appShortcut::shelfShortcut(0);
    ASSERT_TRUE(shortcut);
    EXPECT_TRUE(menuAction(menuBar(), {QStringLiteral("Library"), QStringLiteral("Select Shelf"), QStringLiteral("Fiction")})
                    ->shortcut() == *shortcut);
    press(*shortcut, &window());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().activeShelfID() == fiction.id; }, waitLimitMs));

    // Back to all books, open the book and put it on the shelf from the Book menu.
    trigger({QStringLiteral("Library"), QStringLiteral("Select Shelf"), QStringLiteral("All Books")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().activeShelfID(); }, waitLimitMs));
    waitForIdleLibrary();
    openBookFromGrid(QStringLiteral("Atlas"));
    waitForReadyReader();
    const Uuid atlas = model().screen().book()->id;
    QAction* toggle = menuAction(menuBar(), {QStringLiteral("Book"), QStringLiteral("Add to Shelf"), QStringLiteral("Fiction")});
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->isChecked());
    trigger({QStringLiteral("Book"), QStringLiteral("Add to Shelf"), QStringLiteral("Fiction")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model().memberships().contains(atlas) && model().memberships().at(atlas).contains(fiction.id); },
        waitLimitMs));
    settleMenus();
    EXPECT_TRUE(menuAction(menuBar(), {QStringLiteral("Book"), QStringLiteral("Add to Shelf"), QStringLiteral("Fiction")})
                    ->isChecked());

    // Delete from the manager: Escape keeps the shelf, "Delete Shelf" removes it.
    app().openSettingsWindow();
    ASSERT_EQ(pane->rows().size(), 1);
    pane->rows().front()->deleteButton()->click();
    QMessageBox* confirm = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = pane->deleteConfirmation()) && confirm->isVisible(); }, waitLimitMs));
    EXPECT_EQ(confirm->text(), QStringLiteral("Delete shelf?"));
    QTest::keyClick(confirm, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->deleteConfirmation(); }, waitLimitMs));
    waitForIdleLibrary();
    EXPECT_TRUE(shelfNamed(QStringLiteral("Fiction")));

    pane->rows().front()->deleteButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->deleteConfirmButton() != nullptr; }, waitLimitMs));
    pane->deleteConfirmButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().shelves().empty(); }, waitLimitMs));
    // The book stays in the library.
    EXPECT_TRUE(bookTitled(QStringLiteral("Atlas")));
}

// Page appearance from the settings window: sepia keeps the main window light, midnight turns
// it dark while the settings window stays light, and "Off" brings pages and window back at once.
TEST_F(ShelvesAndAppearance, PageAppearanceDrivesTheMainWindowOnly)
{
    launchWithLibrary({{QStringLiteral("Atlas.pdf"), makeBook(2, "Atlas")}});
    openBookFromGrid(QStringLiteral("Atlas"));
    waitForReadyReader();
    EXPECT_FALSE(isDark(&window()));

    trigger({QStringLiteral("Edit"), QStringLiteral("Settings…")});
    ASSERT_TRUE(settings());
    settings()->setPaneSelection(settingsPaneID(SettingsSection::appearance));
    AppearanceSettingsSection* pane = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (pane = settings()->appearancePane()) && pane->isVisible(); }, waitLimitMs));
    EXPECT_EQ(model().settingsSection(), SettingsSection::appearance);

    const auto choose = [](QComboBox* picker, const QString& stored) {
        const int index = picker->findData(stored);
        ASSERT_GE(index, 0) << stored.toStdString();
        // As a choice in the pop-up does.
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    };
    choose(pane->modePicker(), QStringLiteral("monochrome"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->palettePicker()->isVisible(); }, waitLimitMs));
    choose(pane->palettePicker(), QStringLiteral("sepia"));
    // Follow the system's dark style only: off, so the theme applies on this light desktop.
    ASSERT_TRUE(pane->followsSystemSwitch()->isChecked());
    pane->followsSystemSwitch()->click();
    settleMenus();
    EXPECT_EQ(reader()->effectivePageTheme().mode, PageThemeMode::monochrome);
    EXPECT_EQ(reader()->effectivePageTheme().palette, PagePalette::sepia);
    EXPECT_FALSE(isDark(&window()));

    choose(pane->palettePicker(), QStringLiteral("midnight"));
    settleMenus();
    EXPECT_EQ(reader()->effectivePageTheme().palette, PagePalette::midnight);
    EXPECT_TRUE(isDark(&window()));
    EXPECT_FALSE(isDark(settings()));
    // A sheet over the main window looks like it; the ones of the settings window do not.
    model().setShowNewShelf(true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return presented(ContentView::Presentation::newShelf); }, waitLimitMs));
    EXPECT_TRUE(isDark(presented(ContentView::Presentation::newShelf)));
    presented(ContentView::Presentation::newShelf)->reject();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !model().showNewShelf(); }, waitLimitMs));

    choose(pane->modePicker(), QStringLiteral("off"));
    settleMenus();
    EXPECT_EQ(reader()->effectivePageTheme().mode, PageThemeMode::off);
    EXPECT_FALSE(isDark(&window()));
    EXPECT_FALSE(isDark(settings()));
    EXPECT_EQ(defaults().value(QStringLiteral("Quirefold.pageTheme.mode")).toString(), QStringLiteral("off"));
}

}  // namespace
}  // namespace qf::e2e
