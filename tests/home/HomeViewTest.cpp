/*
 * Drives the home screen's widgets against a real workspace and checks both what they show and
 * what they change in it. The fixtures build a library of three sample PDFs, and for the sidebar
 * tests a shelf holding all of them. Tests then send clicks, keys, context menu and drag events,
 * let the event loop run, and read the result back from the widget or the workspace. Menus and
 * drags go through replaceable hooks, which small scope objects install and clear again, so
 * neither blocks a test.
 */
#include "home/BookContextMenu.h"
#include "home/CenteredHomeSearchField.h"
#include "home/CoverImageCache.h"
#include "home/HomeBookGrid.h"
#include "home/HomeMenus.h"
#include "home/HomeSheets.h"
#include "home/HomeStyle.h"
#include "home/HomeView.h"
#include "home/LibraryScanStatus.h"
#include "home/ShelfBooksSidebar.h"
#include "home/ShelfSectionMenu.h"
#include "workspace/WorkspaceTestSupport.h"
#include "HomeFixture.h"
#include "support/WidgetTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QTextDocumentFragment>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

using namespace qf;
using namespace qf::test;

namespace {

// Reads the menus the views would open, without opening any.
struct MenuRecorder {
    // One entry for each menu asked for, in order. A reference to an entry stays valid only until
    // the next menu is recorded, since the vector may then reallocate.
    std::vector<std::vector<MenuItem>> shown;
    MenuRecorder()
    {
        // The presenter captures this recorder by address, so the destructor has to take it out
        // again before the object goes away.
        setMenuPresenter([this](const std::vector<MenuItem>& items, const QPoint&, QWidget*) { shown.push_back(items); });
    }
    ~MenuRecorder() { setMenuPresenter({}); }
};

// Adds the three-book library and the event loop helper that the tests below share. Views are
// created by each test itself, before or after library(), depending on what it checks.
class HomeViewFixture : public HomeFixture {
protected:
    // Creates the library and returns once all three books are listed with their final titles.
    // Tests look books up by title, so returning earlier, with titles not yet read from the PDFs,
    // would make those lookups fail.
    void library()
    {
        createLibrary();
        addFile(QStringLiteral("alpha.pdf"), samplePdf(3, "Alpha Centauri"));
        // The byte e9 is é in Latin-1. The search test relies on this accent.
        addFile(QStringLiteral("beta.pdf"), samplePdf(1, "Beta Caf\xe9"));
        // This title looks like markup and contains a menu mnemonic character, so any place that
        // treats it as rich text or as a mnemonic shows something else.
        addFile(QStringLiteral("gamma.pdf"), samplePdf(2, "<b>&x"));
        ws().refresh(false);
        // Titles come from the PDFs once their presentation is prepared.
        ASSERT_TRUE(waitFor([&] {
            // All three conditions are needed: the books can be listed before the scan completes,
            // and the scan can complete before the titles are taken from the PDFs.
            return ws().books().size() == 3u && ws().scanReport().phase.kind() == ScanPhase::Kind::complete
                && std::all_of(ws().books().begin(), ws().books().end(),
                               [](const Book& b) { return b.titleSource == Book::MetadataSource::pdf; });
        }));
        settle();
        // Prints the workspace state ahead of the assertion below, which would leave the function
        // before anything could be reported.
        if (ws().books().size() != 3u) {
            ADD_FAILURE() << "store " << bool(ws().store()) << " opening " << ws().isOpeningLibrary() << " loading "
                          << ws().isLibraryLoading() << " phase " << int(ws().scanReport().phase.kind()) << " error "
                          << ws().errorMessage().value_or(QString()).toStdString() << " access " << ws().access().has_value();
        }
        ASSERT_EQ(ws().books().size(), 3u);
    }

    // Returns a copy, so the result stays usable when the workspace later replaces its list. If
    // two books shared a title, the first would be returned.
    Book bookTitled(const QString& title)
    {
        for (const Book& b : ws().books())
            if (b.displayTitle() == title)
                return b;
        // A fatal assertion cannot be used in a function that returns a value, so this records the
        // failure and hands back a default book.
        ADD_FAILURE() << "no book " << title.toStdString();
        return {};
    }

    // Handles the events already pending. The second pass picks up what the first one posted, such
    // as an update queued while handling another event.
    void turn()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Passed by address to the views. As a fixture member it outlives the views that are locals of
    // a test body.
    CoverImageCache covers;
};

}  // namespace

// The view is created before there is a library, and the same view must later switch from the
// setup page to the grid.
TEST_F(HomeViewFixture, SetupPageWithoutALibraryAndTheGridWithOne)
{
    makeWorkspace();
    HomeView view(ws(), {}, &covers);
    ASSERT_TRUE(waitFor([&] { return !ws().isLibraryLoading(); }));
    // Rebuilds directly instead of waiting for a queued update, so the content can be read on the
    // next line.
    view.rebuildNow();
    EXPECT_EQ(view.content(), HomeContent::setup);
    EXPECT_EQ(view.searchField()->placeholderText(), QStringLiteral("Search"));

    library();
    turn();
    EXPECT_EQ(view.content(), HomeContent::grid);
    // No shelf exists yet, so all three books fall into the single section for books without one.
    ASSERT_EQ(view.grid()->sections().size(), 1u);
    EXPECT_EQ(view.grid()->sections()[0].id, QStringLiteral("no-shelf"));
    EXPECT_EQ(view.grid()->sections()[0].items.size(), 3u);
}

// Covers both directions between field and workspace: typing sets the query, and a query set on
// the workspace fills the field.
TEST_F(HomeViewFixture, TypingFiltersAndNoMatchShowsTheEmptyState)
{
    library();
    HomeView view(ws(), {}, &covers);
    view.resize(1100, 800);
    view.show();
    // The query has neither the capital nor the accent of "Beta Café", so the single match below
    // shows that both differences are ignored.
    QTest::keyClicks(view.searchField(), QStringLiteral("cafe"));
    EXPECT_EQ(ws().homeSearchQuery(), QStringLiteral("cafe"));  // every keystroke at once
    turn();
    ASSERT_EQ(view.content(), HomeContent::grid);
    ASSERT_EQ(view.grid()->sections()[0].items.size(), 1u);
    EXPECT_EQ(view.grid()->book(0, 0).displayTitle(), QStringLiteral("Beta Café"));

    // The keys are added to the text already there, so the query becomes "cafezzz", which matches
    // no title.
    QTest::keyClicks(view.searchField(), QStringLiteral("zzz"));
    turn();
    EXPECT_EQ(view.content(), HomeContent::emptyState);
    EXPECT_EQ(view.emptyState()->titleLabel()->text(), QStringLiteral("No Matching Books"));
    EXPECT_EQ(view.emptyState()->messageLabel()->text(), QStringLiteral("Try a different title or author."));

    // A text set elsewhere reaches the field; the same text leaves the cursor alone.
    ws().setHomeSearchQuery(QStringLiteral("alpha"));
    turn();
    EXPECT_EQ(view.searchField()->text(), QStringLiteral("alpha"));
    // Position 2 is inside "alpha". Setting the field's text again would move the cursor to the
    // end, position 5, and the last check would notice.
    view.searchField()->setCursorPosition(2);
    ws().setHomeSearchQuery(QStringLiteral("alpha"));
    turn();
    EXPECT_EQ(view.searchField()->cursorPosition(), 2);
}

// The library has books but the chosen shelf has none, so the empty state concerns the shelf and
// offers a way to the library folder.
TEST_F(HomeViewFixture, AnEmptyShelfOffersTheLibraryFolderAndOnboardingComesFromTheShell)
{
    library();
    ws().createShelf(QStringLiteral("Empty"), QStringLiteral("folder"), {});
    settle();
    QStringList revealed;
    HomeOnboardingViews views;
    // The view asks this callback for the button and passes the folder to reveal. Recording each
    // call lets the test check both the path and that the button was requested once.
    views.libraryFolderRevealButton = [&](const QString& folder) {
        revealed << folder;
        return new QPushButton(QStringLiteral("Reveal Library Folder"));
    };
    views.emptyLibraryState = [](WorkspaceViewModel&) { return new QLabel(QStringLiteral("onboarding")); };
    HomeView view(ws(), views, &covers);
    // The new shelf is the only one, so index 0 is certain to be it.
    ws().selectShelf(ws().shelves()[0].id);
    settle();
    turn();
    ASSERT_EQ(view.content(), HomeContent::emptyState);
    EXPECT_EQ(view.emptyState()->titleLabel()->text(), QStringLiteral("This Shelf Is Empty"));
    ASSERT_EQ(revealed.size(), 1);
    EXPECT_EQ(revealed[0], root() + QStringLiteral("/library"));
    EXPECT_NE(view.emptyState()->folderButton(), nullptr);

    // With a search text the button goes.
    ws().setHomeSearchQuery(QStringLiteral("x"));
    turn();
    EXPECT_EQ(view.emptyState()->titleLabel()->text(), QStringLiteral("No Matching Books"));
    EXPECT_EQ(view.emptyState()->folderButton(), nullptr);
}

// Follows one book through its context menu, onto a shelf, and finally into the reader.
TEST_F(HomeViewFixture, ClickingATileOpensTheBookAndTheMenuActsOnTheWorkspace)
{
    library();
    ws().createShelf(QStringLiteral("Stars"), QStringLiteral("star"), {});
    settle();
    HomeView view(ws(), {}, &covers);
    view.resize(1100, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    turn();
    const Book alpha = bookTitled(QStringLiteral("Alpha Centauri"));
    // Tile positions come from the grid's layout, which is why the view is shown and given a turn
    // of the event loop first.
    const auto rect = view.grid()->itemRect(alpha.id);
    ASSERT_TRUE(rect.has_value());

    // Has to be in place before the context menu event below, or the view would ask the normal
    // presenter to show the menu.
    MenuRecorder menus;
    // Sent to the viewport because a scroll area's mouse and context menu events arrive there, in
    // viewport coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, rect->center(), view.grid()->viewport()->mapToGlobal(rect->center()));
    QApplication::sendEvent(view.grid()->viewport(), &event);
    ASSERT_EQ(menus.shown.size(), 1u);
    // A reference into the recorder, used until the end of the test. It holds because no second
    // menu is requested here.
    const auto& menu = menus.shown[0];
    EXPECT_EQ(menu[2].title, QStringLiteral("Show in File Manager"));
    EXPECT_TRUE(menu[2].enabled);
    menu[2].action();
    ASSERT_EQ(revealer_->revealed.size(), 1u);
    EXPECT_TRUE(revealer_->revealed[0].endsWith(QStringLiteral("/library/alpha.pdf")));
    // Add to Shelf > Stars puts the book on the shelf; the grid then shows the shelf's section.
    ASSERT_EQ(menu[4].children[0].title, QStringLiteral("Stars"));
    // Runs the entry's action as a click on it would. The submenu's first entry is Stars, the only
    // shelf.
    menu[4].children[0].action();
    settle();
    turn();
    // Alpha now has a Stars section, and the other two books stay in the section for books without
    // a shelf.
    ASSERT_EQ(view.grid()->sections().size(), 2u);
    EXPECT_EQ(view.grid()->sections()[0].title, QStringLiteral("Stars"));
    // The same recorded menu still acts on Alpha after the grid has been rebuilt, because its
    // actions belong to the book and not to a tile position.
    menu[0].action();
    ASSERT_TRUE(ws().bookToRename().has_value());
    EXPECT_EQ(ws().bookToRename()->id, alpha.id);

    // Looked up again because the new section has moved the tiles. The section id picks the tile
    // shown under Stars.
    const auto tile = view.grid()->itemRect(alpha.id, view.grid()->sections()[0].id);
    QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {}, tile->center());
    turn();
    ASSERT_TRUE(ws().screen().isReader());
    EXPECT_EQ(ws().screen().book()->id, alpha.id);
}

// Takes one title through each place that displays it. A text read as HTML would lose its "<b>",
// and one read as a menu label would lose its "&".
TEST_F(HomeViewFixture, DataTextsStayPlainInMenusSheetsAndAccessibleNames)
{
    library();
    const Book odd = bookTitled(QStringLiteral("<b>&x"));
    // Menu: "&" doubled, so it shows as typed.
    QMenu menu;
    // Built by hand and not added to the workspace: the menu is made from the inputs alone.
    Shelf shelf;
    shelf.name = QStringLiteral("<b>&x");
    BookContextMenu::Inputs in;
    in.book = odd;
    in.shelves = {shelf};
    populateMenu(&menu, BookContextMenu::items(in, {}));
    // Entry 4 is the submenu of shelves. Qt draws "&&" in a menu text as a single "&".
    EXPECT_EQ(menu.actions()[4]->menu()->actions()[0]->text(), QStringLiteral("<b>&&x"));
    // Sheet: the field holds the title and the duplicate card's labels are plain text.
    DisplayTitleSheet sheet(odd, {});
    EXPECT_EQ(sheet.editor()->field()->text(), QStringLiteral("<b>&x"));
    DuplicateResolutionSheet duplicate(ws(), DuplicateCandidate::ordered(QStringLiteral("fp"), odd.id, ws().books()[0].id), &covers);
    // Without this flag the loop would also pass if no label carried the title at all.
    bool found = false;
    for (QLabel* label : duplicate.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("<b>&x")) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            found = true;
        }
    }
    EXPECT_TRUE(found);

    // Tile and row: painted as plain text, and named by it for assistive technologies.
    HomeView view(ws(), {}, &covers);
    view.resize(1100, 800);
    view.show();
    turn();
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(view.grid());
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(view.grid()->sections().size(), 1u) << view.grid()->sections().size();
    // One accessible child for each of the three tiles. The loop below uses this count, so a wrong
    // number stops the test here.
    ASSERT_EQ(grid->childCount(), 3) << view.grid()->sections()[0].items.size() << " " << int(view.content());
    // Names are collected first and searched afterwards, so the test does not depend on the order
    // of the tiles.
    QStringList names;
    for (int i = 0; i < grid->childCount(); ++i)
        names << grid->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(names.contains(QStringLiteral("<b>&x")));
    EXPECT_EQ(grid->child(0)->text(QAccessible::Description), QStringLiteral("Open book"));
    // The sidebar is opened for the odd book, so its row must be reported as selected as well as
    // carry the plain title.
    ShelfBooksSidebar sidebar(ws(), odd.id, &covers);
    sidebar.show();
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(sidebar.list());
    ASSERT_NE(rows, nullptr);
    bool rowFound = false;
    for (int i = 0; i < rows->childCount(); ++i) {
        if (rows->child(i)->text(QAccessible::Name) == QStringLiteral("<b>&x")) {
            rowFound = true;
            EXPECT_TRUE(rows->child(i)->state().selected);
        }
    }
    EXPECT_TRUE(rowFound);

    // A shelf tile's tooltip shows its name as typed.
    ws().createShelf(QStringLiteral("<b>&x"), QStringLiteral("folder"), QStringLiteral("a < b"));
    settle();
    // Rebuilds the strip at once so that the button of the shelf just created can be read.
    sidebar.sectionMenu()->rebuild();
    ASSERT_EQ(sidebar.sectionMenu()->shelfButtons().size(), 1u);
    const QString tip = sidebar.sectionMenu()->shelfButtons()[0]->toolTip();
    // The tooltip is HTML, so the name has to be escaped in it. Converting it back to plain text
    // must give the name, a line break and the description; an unescaped "<b>" would vanish as a
    // tag.
    EXPECT_TRUE(Qt::mightBeRichText(tip));
    EXPECT_EQ(QTextDocumentFragment::fromHtml(tip).toPlainText(), QStringLiteral("<b>&x\na < b"));
}

// Checks when merging is possible, how the choices between two copies behave, and that Return
// cannot start a merge by accident.
TEST_F(HomeViewFixture, DuplicateSheetMergesOnlyWithBothCopiesAndReturnDoesNotMerge)
{
    library();
    // Copies, not references: choosing a shelf further down replaces the workspace's list of
    // books.
    const Book a = ws().books()[0];
    const Book b = ws().books()[1];
    // A random id that belongs to no book, so this candidate has one copy to show and nothing to
    // merge it with.
    const Uuid missing = Uuid::random();
    DuplicateResolutionSheet partial(ws(), DuplicateCandidate::ordered(QStringLiteral("fp"), a.id, missing), &covers);
    settle();
    EXPECT_EQ(partial.cards().size(), 1u);
    EXPECT_FALSE(partial.mergeButton()->isEnabled());

    const auto candidate = DuplicateCandidate::ordered(QStringLiteral("fp"), a.id, b.id);
    DuplicateResolutionSheet sheet(ws(), candidate, &covers);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    ASSERT_EQ(sheet.cards().size(), 2u);
    EXPECT_TRUE(sheet.mergeButton()->isEnabled());
    EXPECT_FALSE(sheet.mergeButton()->isDefault());
    // Push buttons in a dialog are auto-default unless told otherwise, and Return would then press
    // one of them. Both buttons must opt out.
    EXPECT_FALSE(sheet.mergeButton()->autoDefault());
    EXPECT_FALSE(sheet.notNowButton()->autoDefault());
    // Radio pairs: choosing the second copy's title unchecks the first's; unchecking springs back.
    const auto& first = sheet.cards()[0].bookID == candidate.firstBookID ? sheet.cards()[0] : sheet.cards()[1];
    const auto& second = sheet.cards()[0].bookID == candidate.firstBookID ? sheet.cards()[1] : sheet.cards()[0];
    EXPECT_TRUE(first.keep->isChecked());
    QTest::mouseClick(second.title, Qt::LeftButton);
    EXPECT_TRUE(second.title->isChecked());
    EXPECT_FALSE(first.title->isChecked());
    // Clicking the chosen button a second time must leave it chosen; otherwise neither title would
    // be selected.
    QTest::mouseClick(second.title, Qt::LeftButton);
    EXPECT_TRUE(second.title->isChecked());
    // The title comes from the second copy while the first is still the one kept: the two choices
    // are independent.
    EXPECT_EQ(sheet.state().titleID, candidate.secondBookID);
    EXPECT_EQ(sheet.state().canonicalID, candidate.firstBookID);

    // Only one copy is on the active shelf: its card alone, and the merge still acts once the
    // whole library shows both copies.
    ws().createShelf(QStringLiteral("One"), QStringLiteral("folder"), {});
    settle();
    // Puts just one of the two copies on the shelf, so that selecting the shelf hides the other
    // from the workspace's list.
    ws().toggleShelfMembership(a, ws().shelves()[0]);
    settle();
    ws().selectShelf(ws().shelves()[0].id);
    settle();
    ASSERT_EQ(ws().books().size(), 1u);
    DuplicateResolutionSheet filtered(ws(), candidate, &covers);
    EXPECT_EQ(filtered.cards().size(), 1u);
    // Merging becomes possible a little later than the sheet appears, although the sheet still has
    // a single card, so the test waits for it.
    ASSERT_TRUE(waitFor([&] { return filtered.canMerge(); }));
    EXPECT_TRUE(filtered.mergeButton()->isEnabled());

    // "Not now" puts the question off.
    ws().setDuplicateCandidate(candidate);
    QTest::mouseClick(sheet.notNowButton(), Qt::LeftButton);
    EXPECT_FALSE(ws().duplicateCandidate().has_value());
}

// Each result is an optional title: a text is a title typed by the user, and an empty optional
// asks for the one extracted from the PDF.
TEST_F(HomeViewFixture, DisplayTitleEditorSavesTrimmedAndRefusesBlank)
{
    library();
    Book book = ws().books()[0];
    std::vector<std::optional<QString>> results;
    DisplayTitleSheet sheet(book, [&](std::optional<QString> title) { results.push_back(title); });
    sheet.show();  // Return presses the shown sheet's default button
    QLineEdit* field = sheet.editor()->field();
    // Whitespace alone counts as blank, so the save button is disabled and Return must not report
    // anything either.
    field->setText(QStringLiteral(" \n "));
    EXPECT_FALSE(sheet.editor()->saveButton()->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(results.empty());
    field->setText(QStringLiteral("  My  Title "));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(results.size(), 1u);
    // Spaces at both ends are removed, but the two between the words are kept.
    EXPECT_EQ(results[0], QStringLiteral("My  Title"));
    QTest::mouseClick(sheet.editor()->useExtractedButton(), Qt::LeftButton);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[1].has_value());
    EXPECT_EQ(sheet.width(), 420);
}

// The rename sheet opens with the title selected in its field: typing replaces it, a space
// included, and Return saves it once.
TEST_F(HomeViewFixture, DisplayTitleSheetOpensInItsFieldAndReturnSavesOnce)
{
    library();
    const Book book = ws().books()[0];
    QWidget window;
    window.resize(600, 400);
    window.show();
    // Keyboard focus follows the active window, so the focus checks below mean nothing until the
    // window, and then the sheet, is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    std::vector<std::optional<QString>> results;
    // Created with new because the window is its parent and owns it.
    auto* sheet = new DisplayTitleSheet(book, [&](std::optional<QString> title) { results.push_back(title); }, &window);
    // Returns at once, unlike exec(), so the test can go on and type into the open sheet.
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QLineEdit* field = sheet->editor()->field();
    const QString seed = field->text();
    // With an empty title the selection check below would compare two empty strings and pass
    // without any selection.
    ASSERT_FALSE(seed.isEmpty());
    EXPECT_EQ(sheet->focusWidget(), field);
    EXPECT_EQ(field->selectedText(), seed);
    typeInto(sheet, "a b");
    EXPECT_EQ(field->text(), QStringLiteral("a b"));
    // Sent to the window and not to the field, so the key takes the usual route through the
    // focused widget. The field and the default button might both react to it, hence the check for
    // exactly one result.
    QTest::keyClick(sheet->windowHandle(), Qt::Key_Return);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], QStringLiteral("a b"));
}

// Uses the form on its own, without a workspace. The first form starts empty and creates a shelf,
// the second starts with a name and an icon from beyond the short list.
TEST_F(HomeViewFixture, ShelfEditorForm)
{
    ShelfEditorContent form(false, {}, QStringLiteral("folder"), {});
    EXPECT_EQ(form.saveButton()->text(), QStringLiteral("Create"));
    // The short list has 50 icons; the toggle button further down extends it to 200.
    ASSERT_EQ(form.cells().size(), 50u);
    EXPECT_TRUE(form.cells()[0]->isChecked());
    EXPECT_EQ(QTextDocumentFragment::fromHtml(form.cells()[2]->toolTip()).toPlainText(), QStringLiteral("Books"));
    // The name is still empty, which is enough to disable the button even though an icon is
    // chosen.
    EXPECT_FALSE(form.saveButton()->isEnabled());
    QSignalSpy saved(&form, &ShelfEditorContent::saved);
    QSignalSpy cancelled(&form, &ShelfEditorContent::cancelled);
    form.titleField()->setText(QStringLiteral(" Maths \n"));
    form.descriptionField()->setPlainText(QStringLiteral("  numbers "));
    // Cell 4 is the star. A click must replace the initial choice of cell 0, as the icon name
    // shows.
    QTest::mouseClick(form.cells()[4], Qt::LeftButton);
    EXPECT_EQ(form.iconName(), QStringLiteral("star"));
    QTest::mouseClick(form.saveButton(), Qt::LeftButton);
    ASSERT_EQ(saved.size(), 1);
    // The signal carries name, icon and description in this order, with both texts trimmed.
    EXPECT_EQ(saved[0][0].toString(), QStringLiteral("Maths"));
    EXPECT_EQ(saved[0][1].toString(), QStringLiteral("star"));
    EXPECT_EQ(saved[0][2].toString(), QStringLiteral("numbers"));
    EXPECT_EQ(form.name(), QStringLiteral(" Maths \n"));  // the bound values keep their spaces

    // This icon sits at index 50, just past the short list of indexes 0 to 49, so no visible cell
    // may be checked until the list is extended.
    ShelfEditorContent extra(true, QStringLiteral("X"), QStringLiteral("book-open"), {});
    for (auto* cell : extra.cells())
        EXPECT_FALSE(cell->isChecked());
    QTest::mouseClick(extra.toggleButton(), Qt::LeftButton);
    EXPECT_EQ(extra.toggleButton()->text(), QStringLiteral("Show Fewer Icons"));
    ASSERT_EQ(extra.cells().size(), 200u);
    EXPECT_TRUE(extra.cells()[50]->isChecked());
    extra.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&extra));
    QSignalSpy extraCancelled(&extra, &ShelfEditorContent::cancelled);
    // Escape is pressed in the text field, so the test shows that the form reacts to it while a
    // field has the focus.
    extra.titleField()->setFocus();
    QTest::keyClick(extra.titleField(), Qt::Key_Escape);
    EXPECT_EQ(extraCancelled.size(), 1);
    QTest::mouseClick(extra.cancelButton(), Qt::LeftButton);
    // The spy counts both ways of cancelling: one signal from Escape and one from the button.
    EXPECT_EQ(extraCancelled.size(), 2);
    // Return on a blank title creates nothing.
    QSignalSpy extraSaved(&extra, &ShelfEditorContent::saved);
    // Replaces the valid name "X", so a refused save can be put down to the blank name.
    extra.titleField()->setText(QStringLiteral("  "));
    QTest::keyClick(extra.titleField(), Qt::Key_Return);
    EXPECT_EQ(extraSaved.size(), 0);
}

TEST_F(HomeViewFixture, ShelfEditorAddsToAnExistingDescriptionAtItsEnd)
{
    ShelfEditorContent form(true, QStringLiteral("Maths"), QStringLiteral("folder"), QStringLiteral("Numbers"));
    // "Numbers" has seven characters, so position 7 is its end. At position 0 the typed words
    // would land in front of it.
    EXPECT_EQ(form.descriptionField()->textCursor().position(), 7);
    QTest::keyClicks(form.descriptionField(), QStringLiteral(" and shapes"));
    EXPECT_EQ(form.description(), QStringLiteral("Numbers and shapes"));
}

namespace {

// Drag events as the platform delivers them to the list's viewport.
void sendDrag(QWidget* viewport, QEvent::Type type, QPoint position, QMimeData* data)
{
    // Types other than DragEnter and DragMove are sent as a drop. Each event is handled before
    // sendEvent returns, so a local event object is enough, and the data stays with the caller.
    if (type == QEvent::DragEnter) {
        QDragEnterEvent event(position, Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &event);
    } else if (type == QEvent::DragMove) {
        QDragMoveEvent event(position, Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &event);
    } else {
        QDropEvent event(position, Qt::MoveAction, data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &event);
    }
}

// Replaces the platform's drag loop while it exists. The runner is static and shared by every
// list, and the tests' runners capture locals by reference, so it must be cleared before those
// locals go.
struct DragRunnerScope {
    explicit DragRunnerScope(ShelfBooksList::DragRunner runner) { ShelfBooksList::setDragRunner(std::move(runner)); }
    ~DragRunnerScope() { ShelfBooksList::setDragRunner({}); }
};

}  // namespace

// Adds one shelf holding the three books and keeps it selected, because the list can be reordered
// by dragging only while a shelf is active.
class ShelfSidebarFixture : public HomeViewFixture {
protected:
    void shelfWithAllBooks()
    {
        library();
        ws().createShelf(QStringLiteral("Stars"), QStringLiteral("star"), {});
        settle();
        ASSERT_EQ(ws().shelves().size(), 1u);
        shelf = ws().shelves()[0];
        // Loops over a copy, since changing a shelf's membership may update the workspace's own
        // list during the loop.
        for (const Book& b : std::vector<Book>(ws().books()))
            ws().toggleShelfMembership(b, shelf);
        settle();
        // From here on the workspace lists the books of this shelf in the shelf's order, which is
        // what order() reads.
        ws().selectShelf(shelf.id);
        settle();
        ASSERT_EQ(ws().books().size(), 3u);
    }
    // Reads the order from the workspace and not from the rows, so a test sees whether a drag
    // really moved the book or just redrew the list.
    std::vector<Uuid> order() const
    {
        std::vector<Uuid> ids;
        for (const Book& b : m_workspace->books())
            ids.push_back(b.id);
        return ids;
    }
    Shelf shelf;
};

// With books A, B, C, dragging A onto B must give B, A, C while the drag is still going on. The
// drop ends the drag without moving anything further.
TEST_F(ShelfSidebarFixture, DraggingDownMovesTheBookBelowTheEnteredRowAndDropEndsTheDrag)
{
    shelfWithAllBooks();
    ShelfBooksSidebar sidebar(ws(), std::nullopt, &covers);
    sidebar.resize(320, 600);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    ShelfBooksList* list = sidebar.list();
    ASSERT_TRUE(list->isDragEnabled());
    // A snapshot of the original order. The later expectations name books by their place in it,
    // not by their current row.
    const std::vector<Uuid> before = order();
    QWidget* viewport = list->viewport();

    // Stands in for the platform's drag loop: it gets the list's own drag data and plays the
    // pointer's events. All of it runs inside startBookDrag below.
    DragRunnerScope scope([&](QWidget*, QMimeData* data) {
        const QPoint start = list->rowRect(before[0])->center();
        sendDrag(viewport, QEvent::DragEnter, start, data);
        EXPECT_EQ(list->drag().draggedBookID(), before[0]);
        // Onto the next row down: the book goes below it, the bar between them.
        sendDrag(viewport, QEvent::DragMove, list->rowRect(before[1])->center(), data);
        EXPECT_EQ(order(), (std::vector<Uuid>{before[1], before[0], before[2]}));
        ASSERT_TRUE(list->drag().placeholder().has_value());
        EXPECT_EQ(*list->drag().placeholder(), (ShelfDropPlaceholder{ShelfDropPlaceholder::Edge::after, before[1]}));
        // Over the bar: no row is entered, nothing moves back (no oscillation).
        ASSERT_TRUE(list->layout().band.has_value());
        // The band is the gap drawn at the drop position. It is read after the move because it
        // appears between the rows as they are then.
        const QPoint onBand = list->layout().band->center().toPoint();
        sendDrag(viewport, QEvent::DragMove, onBand, data);
        // A second position one pixel further makes sure that moving within the band does not swap
        // the rows back either.
        sendDrag(viewport, QEvent::DragMove, onBand + QPoint(0, 1), data);
        EXPECT_EQ(order(), (std::vector<Uuid>{before[1], before[0], before[2]}));
        // The row is looked up again because A has moved since the drag began. Dropping it on its
        // own row keeps the order.
        sendDrag(viewport, QEvent::Drop, list->rowRect(before[0])->center(), data);
        EXPECT_FALSE(list->drag().isDragging());
    });
    // Returns after the runner has finished, so the checks that follow see the state once the drag
    // is over.
    list->startBookDrag(before[0]);
    EXPECT_FALSE(list->drag().isDragging());
    EXPECT_FALSE(list->layout().band.has_value());
    settle();
    // The order was saved to the shelf: a fresh snapshot reads it back.
    ws().reloadSnapshot(ws().store());
    settle();
    EXPECT_EQ(order(), (std::vector<Uuid>{before[1], before[0], before[2]}));
}

// Books are moved while the drag hovers, so a drag that ends without a drop keeps the new order
// and clears just the drag state and the placeholder.
TEST_F(ShelfSidebarFixture, ADragEndingWithoutADropClearsItsStateAndForeignDragsAreRefused)
{
    shelfWithAllBooks();
    ShelfBooksSidebar sidebar(ws(), std::nullopt, &covers);
    sidebar.resize(320, 600);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    ShelfBooksList* list = sidebar.list();
    const std::vector<Uuid> before = order();
    {
        DragRunnerScope scope([&](QWidget*, QMimeData* data) {
            sendDrag(list->viewport(), QEvent::DragEnter, list->rowRect(before[2])->center(), data);
            // Dragging upwards puts the book above the row it enters: A, B, C becomes A, C, B.
            sendDrag(list->viewport(), QEvent::DragMove, list->rowRect(before[1])->center(), data);
            EXPECT_TRUE(list->drag().placeholder().has_value());
            // Released outside the list: no drop reaches it.
        });
        list->startBookDrag(before[2]);
    }
    EXPECT_FALSE(list->drag().isDragging());
    EXPECT_FALSE(list->drag().placeholder().has_value());
    const std::vector<Uuid> moved = order();
    EXPECT_EQ(moved, (std::vector<Uuid>{before[0], before[2], before[1]}));

    // Text from another program, naming a listed book: refused, nothing moves.
    QMimeData foreign;
    // The text is the id of a book in the list, so the text alone must not be enough for the list
    // to take the drag as its own.
    foreign.setText(moved[0].toString());
    // Built here and not through sendDrag because the test has to read afterwards whether the
    // event was accepted.
    QDragEnterEvent enter(list->rowRect(moved[1])->center(), Qt::MoveAction, &foreign, Qt::LeftButton, {});
    QApplication::sendEvent(list->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // Sent even though the drag was refused on entry, to check that moving and dropping foreign
    // data also leave the order alone.
    sendDrag(list->viewport(), QEvent::DragMove, list->rowRect(moved[2])->center(), &foreign);
    sendDrag(list->viewport(), QEvent::Drop, list->rowRect(moved[2])->center(), &foreign);
    EXPECT_EQ(order(), moved);
}

// The pointer is held still in this test: after a single move event, the scrolling has to continue
// by itself while the event loop runs.
TEST_F(ShelfSidebarFixture, ADragHoveringNearAnEdgeScrollsTheListAndCarriesTheBookAlong)
{
    shelfWithAllBooks();
    ShelfBooksSidebar sidebar(ws(), std::nullopt, &covers);
    sidebar.resize(320, 52 + 150);  // one and a half rows in view
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    ShelfBooksList* list = sidebar.list();
    QScrollBar* bar = list->verticalScrollBar();
    // Requires hidden rows. With a maximum of 0 the wait for the bottom would succeed at once and
    // show nothing.
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_EQ(bar->value(), 0);
    const std::vector<Uuid> before = order();
    QWidget* viewport = list->viewport();

    DragRunnerScope scope([&](QWidget*, QMimeData* data) {
        sendDrag(viewport, QEvent::DragEnter, list->rowRect(before[0])->center(), data);
        // Held still just above the bottom edge: the list scrolls down and the book follows the
        // rows that pass under the pointer, past the rows that were hidden.
        const QPoint nearBottom(viewport->width() / 2, viewport->height() - 4);
        sendDrag(viewport, QEvent::DragMove, nearBottom, data);
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }));
        // Waited for separately, because the list may reach its end shortly before the book has
        // passed the last row.
        EXPECT_TRUE(QTest::qWaitFor([&] { return order().back() == before[0]; }));
        // Back near the top edge: it scrolls up again.
        sendDrag(viewport, QEvent::DragMove, QPoint(viewport->width() / 2, 3), data);
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == 0; }));
        // Away from the edges it stays where it is.
        sendDrag(viewport, QEvent::DragMove, QPoint(viewport->width() / 2, viewport->height() / 2), data);
        // Read after the move to the middle, so that the comparison covers just the time in which
        // no scrolling may happen.
        const int still = bar->value();
        turn();
        EXPECT_EQ(bar->value(), still);
        sendDrag(viewport, QEvent::Drop, QPoint(viewport->width() / 2, viewport->height() / 2), data);
    });
    list->startBookDrag(before[0]);
    EXPECT_FALSE(list->drag().isDragging());
}

// The selected row follows the book that was really opened. Clicking a book that cannot be opened
// must not move it.
TEST_F(ShelfSidebarFixture, RowsOpenBooksAndARefusedBookKeepsThePreviousRow)
{
    shelfWithAllBooks();
    const std::vector<Uuid> ids = order();
    ShelfBooksSidebar sidebar(ws(), ids[0], &covers);
    sidebar.resize(320, 600);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    ShelfBooksList* list = sidebar.list();
    EXPECT_EQ(list->selection(), ids[0]);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(ids[1])->center());
    turn();
    EXPECT_EQ(list->selection(), ids[1]);
    ASSERT_TRUE(ws().screen().isReader());
    EXPECT_EQ(ws().screen().book()->id, ids[1]);

    // A book whose file went missing: the workspace refuses it; the selection stays.
    QFile::remove(ws().filePath(ws().books()[2]).value());
    ws().refresh(false);
    // The refresh finishes later; until it marks the book unavailable, a click could still be
    // treated as an ordinary one.
    ASSERT_TRUE(waitFor([&] {
        return std::any_of(ws().books().begin(), ws().books().end(),
                           [](const Book& b) { return b.availability == BookAvailability::unavailable; });
    }));
    settle();
    turn();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(ids[2])->center());
    turn();
    EXPECT_EQ(list->selection(), ids[1]);

    // The context menu of a row is the book menu, with the shelf's items.
    MenuRecorder menus;
    QContextMenuEvent event(QContextMenuEvent::Mouse, list->rowRect(ids[2])->center(),
                            list->viewport()->mapToGlobal(list->rowRect(ids[2])->center()));
    QApplication::sendEvent(list->viewport(), &event);
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_TRUE(menuOutline(menus.shown[0]).contains(QStringLiteral("Remove from This Shelf")));
    EXPECT_FALSE(menus.shown[0][2].enabled);  // a missing file cannot be shown in the file manager
}

// Keyboard focus moves separately from the selection: the arrows go from row to row, and Return
// opens the book in the focused row.
TEST_F(ShelfSidebarFixture, ArrowKeysMoveAlongTheRowsAndReturnOpensTheBook)
{
    shelfWithAllBooks();
    const std::vector<Uuid> ids = order();
    ShelfBooksSidebar sidebar(ws(), ids[0], &covers);
    sidebar.resize(320, 52 + 150);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    ShelfBooksList* list = sidebar.list();
    // The picture without focus is taken first, as the reference for the comparison after the list
    // gets the focus.
    list->clearFocus();
    const QImage unfocused = list->grab().toImage();
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    turn();
    EXPECT_NE(list->grab().toImage(), unfocused);  // the row with the focus is marked
    // The focus starts on the reader's book; the last row scrolls into view.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);  // stays on the last row
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    turn();
    ASSERT_TRUE(ws().screen().isReader());
    EXPECT_EQ(ws().screen().book()->id, ids[1]);
    EXPECT_EQ(list->selection(), ids[1]);
}

// Switches between all books and the shelf through the strip, then checks that deleting and
// creating a shelf are passed to the workspace as requests.
TEST_F(ShelfSidebarFixture, TheStripSelectsShelvesAndOffersEditAndDelete)
{
    shelfWithAllBooks();
    ShelfBooksSidebar sidebar(ws(), std::nullopt, &covers);
    sidebar.show();
    ShelfSectionMenu* strip = sidebar.sectionMenu();
    ASSERT_EQ(strip->shelfButtons().size(), 1u);
    EXPECT_EQ(strip->shelfButtons()[0]->accessibleName(), QStringLiteral("Stars"));
    EXPECT_FALSE(strip->moreShelvesButton()->isVisible());
    // Leaving the shelf clears the active shelf id, and with it goes dragging, since the order of
    // books belongs to a shelf.
    QTest::mouseClick(strip->allBooksButton(), Qt::LeftButton);
    settle();
    turn();
    EXPECT_FALSE(ws().activeShelfID().has_value());
    EXPECT_FALSE(sidebar.list()->isDragEnabled());  // the plain list
    EXPECT_TRUE(strip->allBooksButton()->isChecked());
    QTest::mouseClick(strip->shelfButtons()[0], Qt::LeftButton);
    settle();
    turn();
    EXPECT_EQ(ws().activeShelfID(), shelf.id);
    EXPECT_TRUE(sidebar.list()->isDragEnabled());

    // The menu is returned as data, so it can be checked without a recorder.
    const auto menu = strip->shelfContextMenu(shelf.id);
    EXPECT_EQ(menuOutline(menu), (QStringList{QStringLiteral("Edit Shelf\u2026"), QStringLiteral("-"), QStringLiteral("Delete Shelf\u2026")}));
    // The separator counts as an entry, which puts Delete at index 2. Its action names a shelf to
    // delete on the workspace, and the next line reads that back.
    menu[2].action();
    ASSERT_TRUE(ws().shelfToDelete().has_value());
    QTest::mouseClick(strip->newShelfButton(), Qt::LeftButton);
    EXPECT_TRUE(ws().showNewShelf());
}
