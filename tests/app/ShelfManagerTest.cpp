/*
 * Tests the shelf settings at three levels: shelfManagerState(), which turns a list of shelves and
 * a library flag into rows and button state; ShelfEditorSheet, with a recording callback in place
 * of a model; and ShelfManagerSection, clicked through on top of a real WorkspaceViewModel. In the
 * pane tests a change runs from the sheet or dialog to the model and comes back to the rows later.
 * They therefore wait for the model first and then process events before reading the rows.
 */
#include "ShellTestSupport.h"

#include "app/ShelfEditorSheet.h"
#include "app/ShelfManagerSection.h"
#include "model/ShelfIcon.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

namespace qf {
namespace {

// The tooltip is the name alone when there is no description, otherwise both joined by a line
// break: "Work" and "Papers & notes" give "Work\nPapers & notes". A missing description is
// nullopt, not an empty string.
TEST(ShelfManagerStateTest, RowsEmptyTextAndTheNoLibraryReason)
{
    const Shelf plain = test::makeShelf(1, "Fiction");
    const Shelf described = test::makeShelf(2, "Work", "briefcase", "Papers & notes");
    const ShelfManagerState state = shelfManagerState({plain, described}, true);
    // Stops the test here on a wrong count, since the checks below index rows 0 and 1.
    ASSERT_EQ(state.rows.size(), 2u);
    EXPECT_EQ(state.rows[0].name, "Fiction");
    EXPECT_EQ(state.rows[0].description, std::nullopt);
    EXPECT_EQ(state.rows[0].toolTip, "Fiction");
    EXPECT_EQ(state.rows[1].description, "Papers & notes");
    EXPECT_EQ(state.rows[1].toolTip, "Work\nPapers & notes");
    EXPECT_EQ(state.rows[1].iconName, "briefcase");
    EXPECT_EQ(state.emptyText, std::nullopt);
    EXPECT_TRUE(state.newShelfEnabled);
    EXPECT_EQ(state.newShelfReason, std::nullopt);

    const ShelfManagerState empty = shelfManagerState({}, false);
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_EQ(empty.emptyText, "No user shelves. Shelves organise books without moving files.");
    EXPECT_FALSE(empty.newShelfEnabled);
    EXPECT_EQ(empty.newShelfReason, shelfEditsNeedLibraryReason());
    // With no shelves in either call, only the library flag differs, so the flag alone decides
    // whether the button is enabled.
    EXPECT_TRUE(shelfManagerState({}, true).newShelfEnabled);
}

TEST(ShelfEditorSheetTest, NewShelfDefaultsAndTrimmedSave)
{
    std::vector<QStringList> saves;
    // The callback writes to `saves` by reference, so the vector is declared before the sheet and
    // outlives it.
    ShelfEditorSheet sheet(std::nullopt, [&](const QString& n, const QString& i, const QString& d) {
        saves.push_back({n, i, d});
    });
    // open() returns at once, where exec() would block in its own event loop and keep the test
    // from typing into the sheet.
    sheet.open();
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet.size(), ShelfEditorSheet::sheetSize);
    EXPECT_EQ(sheet.windowTitle(), "New Shelf");
    EXPECT_EQ(sheet.confirmButton()->text(), "Create");
    EXPECT_EQ(sheet.iconName(), "folder");
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    // Three spaces leave the field non-empty, yet the button stays disabled: a name counts only by
    // what remains after trimming.
    QTest::keyClicks(sheet.nameField(), "   ");
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    sheet.nameField()->setText("  Fiction  ");
    sheet.descriptionField()->setPlainText("  Novels \n");
    EXPECT_TRUE(sheet.confirmButton()->isEnabled());
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);  // the default button
    ASSERT_EQ(saves.size(), 1u);
    // Name and description are both trimmed on the way out: "  Novels \n" arrives as "Novels". The
    // icon nobody chose is passed on as the default "folder".
    EXPECT_EQ(saves[0], (QStringList{"Fiction", "folder", "Novels"}));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST(ShelfEditorSheetTest, EditStartsFromTheShelfAndCancelWritesNothing)
{
    const Shelf shelf = test::makeShelf(3, "Work", "briefcase", "Papers");
    int saves = 0;
    ShelfEditorSheet sheet(shelf, [&](const QString&, const QString&, const QString&) { ++saves; });
    sheet.open();
    EXPECT_EQ(sheet.windowTitle(), "Edit Shelf");
    EXPECT_EQ(sheet.confirmButton()->text(), "Save");
    EXPECT_EQ(sheet.nameField()->text(), "Work");
    EXPECT_EQ(sheet.description(), "Papers");
    EXPECT_EQ(sheet.iconName(), "briefcase");
    // Besides disabling the button, this gives the sheet an unsaved change, so the Escape below
    // has something to discard.
    sheet.nameField()->clear();
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_EQ(saves, 0);
}

// Adds nothing to the fixture; it only gives the pane's tests a suite name of their own.
class ShelfManagerTest : public test::ShellFixture { };

TEST_F(ShelfManagerTest, WithoutALibraryNewShelfIsGreyedWithItsReason)
{
    // makeWorkspace() without openEmptyLibrary() leaves the model with no library, which is the
    // state under test.
    WorkspaceViewModel& model = makeWorkspace();
    settle();
    ShelfManagerSection pane(model);
    pane.resize(500, 400);
    pane.show();
    EXPECT_TRUE(pane.rows().isEmpty());
    // isVisibleTo() asks whether the label would show whenever the pane does, so the answer does
    // not hang on the window really being on screen.
    EXPECT_TRUE(pane.emptyLabel()->isVisibleTo(&pane));
    EXPECT_FALSE(pane.newShelfButton()->isEnabled());
    EXPECT_EQ(pane.newShelfButton()->toolTip(), shelfEditsNeedLibraryReason());
    EXPECT_TRUE(pane.reasonLabel()->isVisibleTo(&pane));
    // A click on the disabled button must have no effect, so no sheet exists afterwards.
    test::click(pane.newShelfButton());
    EXPECT_EQ(pane.newShelfSheet(), nullptr);
}

TEST_F(ShelfManagerTest, CreateEditAndDeleteThroughThePane)
{
    openEmptyLibrary();
    WorkspaceViewModel& model = ws();
    ShelfManagerSection pane(model);
    pane.resize(600, 500);
    pane.show();
    ASSERT_TRUE(pane.newShelfButton()->isEnabled());
    EXPECT_FALSE(pane.reasonLabel()->isVisibleTo(&pane));

    // New shelf: name with spaces, no icon chosen.
    test::click(pane.newShelfButton());
    ASSERT_NE(pane.newShelfSheet(), nullptr);
    EXPECT_TRUE(pane.showsNewShelf());
    pane.newShelfSheet()->nameField()->setText("  Fiction  ");
    test::click(pane.newShelfSheet()->confirmButton());
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane.showsNewShelf());
    // The new shelf reaches the model some time after the click, so its list is polled. The event
    // pass that follows gives the pane its turn to rebuild the rows.
    ASSERT_TRUE(waitFor([&] { return model.shelves().size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(model.shelves()[0].name, "Fiction");
    EXPECT_EQ(model.shelves()[0].iconName, "folder");
    ASSERT_EQ(pane.rows().size(), 1);
    EXPECT_EQ(pane.rows()[0]->toolTip(), "Fiction");

    // Edit: the row keeps the old name until the reload.
    test::click(pane.rows()[0]->editButton());
    ASSERT_NE(pane.editShelfSheet(), nullptr);
    EXPECT_EQ(pane.editShelfSheet()->nameField()->text(), "Fiction");
    pane.editShelfSheet()->nameField()->setText("Novels");
    pane.editShelfSheet()->descriptionField()->setPlainText("Long ones");
    test::click(pane.editShelfSheet()->confirmButton());
    // The test processes no events between the click and these checks. Adding a wait here could
    // let the reload in, and the old name would be gone. The pending edit, in contrast, is already
    // cleared.
    EXPECT_EQ(model.shelves()[0].name, "Fiction");
    EXPECT_EQ(pane.rows()[0]->state().name, "Fiction");
    EXPECT_FALSE(pane.shelfToEdit().has_value());
    ASSERT_TRUE(waitFor([&] { return model.shelves()[0].name == "Novels"; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.rows()[0]->toolTip(), "Novels\nLong ones");

    // Delete: Escape keeps the shelf and clears the pending one; confirming removes it.
    test::click(pane.rows()[0]->deleteButton());
    // The confirmation does not block: the click has returned while the box is still open, so the
    // test can inspect it and press its keys.
    QMessageBox* dialog = pane.deleteConfirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), "Delete shelf?");
    EXPECT_EQ(dialog->informativeText(), "Books, their reading progress, and their files will remain intact.");
    // The same Cancel as every other confirmation: a plain button, not the style's standard one.
    ASSERT_NE(dialog->escapeButton(), nullptr);
    EXPECT_EQ(dialog->escapeButton()->text(), "Cancel");
    EXPECT_EQ(dialog->standardButton(dialog->escapeButton()), QMessageBox::NoButton);
    EXPECT_EQ(dialog->windowTitle(), "Quirefold");
    EXPECT_EQ(pane.deleteConfirmButton()->text(), "Delete Shelf");
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane.shelfToDelete().has_value());
    // Gives a deletion started by mistake time to reach the model; counted at once, the shelf
    // could still be there merely because the check came too early.
    settle();
    EXPECT_EQ(model.shelves().size(), 1u);

    // The cancelled round must leave the row usable, so the same button opens a new confirmation.
    test::click(pane.rows()[0]->deleteButton());
    ASSERT_NE(pane.deleteConfirmButton(), nullptr);
    test::click(pane.deleteConfirmButton());
    ASSERT_TRUE(waitFor([&] { return model.shelves().empty(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane.rows().isEmpty());
    EXPECT_TRUE(pane.emptyLabel()->isVisibleTo(&pane));
    // Lets remaining work finish while the pane, a local of this test, still exists.
    settle();
}

}  // namespace
}  // namespace qf
