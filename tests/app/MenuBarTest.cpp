/*
 * Checks the application menus against a live workspace, first as plain data and then as real Qt
 * actions. Most tests put the workspace into a state with applySnapshot and openReader, rebuild
 * the menu tree through the fixture's lookup, and read an item's flags or run its action. The
 * effect of an action is then read back from the workspace, the reader, the recording revealer or
 * a notification observer. Because the tree is built anew on each lookup, a change to the model
 * needs no refresh call there. The last two tests attach MenuBarController to a QMenuBar and
 * process events before looking at the result.
 */
#include "AppTestSupport.h"

#include "app/MenuBar.h"
#include "model/AppNotification.h"
#include "platform/core/NotificationCenter.h"
#include "workspace/ReaderViewModel.h"

#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include <set>

namespace qf::test {
namespace {

// Holds what the menu environment points to, so the notification centre and the counter live as
// long as the test. m_menus is declared after m_center and is therefore destroyed before it.
class MenuBarTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up before makeWorkspace can build on it. The event pass
        // lets work queued during construction run before a test reads any menu.
        WorkspaceFixture::SetUp();
        makeWorkspace();
        QCoreApplication::processEvents();
    }

    MenuBarEnvironment environment()
    {
        // The environment carries plain pointers to the workspace and the centre, and a quit
        // callback that captures this. Menus built from it must not be used after the fixture is
        // gone.
        MenuBarEnvironment env;
        env.model = &ws();
        env.notifications = &m_center;
        env.quit = [this] { ++quits; };
        return env;
    }

    std::vector<TopMenu> menus() { return MenuBar::menus(environment()); }

    // Returns a reference into m_menus, which the next call replaces. A test that keeps the
    // result, as with "Select Shelf" below, must finish with it before it looks up another item.
    const MenuItem& item(const QString& menu, const QString& title)
    {
        // Storing the new tree in the member, not in a temporary, is what keeps the returned item
        // alive after this function ends.
        for (const TopMenu& top : m_menus = menus())
            if (top.title == menu)
                if (const MenuItem* found = findItem(top.items, title))
                    return *found;
        // A missing item is recorded as a failure and an empty static item is returned, so a check
        // on a flag can still go on. To test that an item is absent, call findItem directly, since
        // this lookup would fail the test.
        ADD_FAILURE() << "no item " << title.toStdString() << " in " << menu.toStdString();
        static MenuItem none;
        return none;
    }

    // Opens the reader for a book of the snapshot (no library needed for the menus' reads).
    void openReader(const Book& book, bool ready)
    {
        // The screen has to be set first, because ws().reader() is used straight afterwards and
        // belongs to the reader screen. Passing false for ready gives a reader that is open but
        // still loading.
        ws().setScreen(WorkspaceViewModel::Screen::reader(book));
        ws().reader()->setDocumentReady(ready);
    }

    NotificationCenter m_center;
    std::vector<TopMenu> m_menus;
    int quits = 0;
};

TEST_F(MenuBarTest, TheHomeScreenWithoutALibraryDisablesEveryReaderAndLibraryItem)
{
    EXPECT_FALSE(item("File", "New Shelf…").enabled);
    // Choosing a library must stay possible here, since it is the way out of having none.
    EXPECT_TRUE(item("File", "Choose Library…").enabled);
    EXPECT_FALSE(item("Edit", "Find").enabled);
    for (const char* title : {"Hide Sidebar", "Zoom In", "Zoom Out", "Actual Size", "Table of Contents"})
        EXPECT_FALSE(item("View", title).enabled) << title;
    for (const char* title : {"Continuous Scroll", "Single Page", "Two Pages"})
        EXPECT_FALSE(item("View", title).enabled) << title;
    for (const char* title : {"Show Library", "Select Shelf", "Manage Shelves…", "Reveal Library in File Manager",
                              "Rescan Library"})
        EXPECT_FALSE(item("Library", title).enabled) << title;
    for (const char* title : {"Previous Page", "Next Page", "Highlight…", "Underline…", "Strikethrough…",
                              "Add Bookmark…", "Copy Link to This Page", "Show in File Manager",
                              "Rename Display Title…", "Add to Shelf", "Clear Reading Data", "Remove from Quirefold…"})
        EXPECT_FALSE(item("Book", title).enabled) << title;
    // These two items are left out of the tree, not merely disabled, while no shelf is active.
    // Hence the direct findItem calls, which give null without recording a failure.
    EXPECT_EQ(findItem(menus()[4].items, "Move from This Shelf to"), nullptr);
    EXPECT_EQ(findItem(menus()[4].items, "Remove from This Shelf"), nullptr);
    EXPECT_FALSE(item("Help", "Check for Updates…").enabled);  // no updater configured
}

TEST_F(MenuBarTest, ZoomItemsFollowTheirThresholds)
{
    const Book book = makeBook(1, "Zoomed");
    ws().applySnapshot(snapshotOf({book}));
    openReader(book, true);
    struct Case {
        double zoom;
        bool zoomIn, zoomOut, actualSize;
    };
    // The limits are 0.25 and 4.0, with a tolerance of about 0.0001 so that rounding does not
    // leave an item enabled with nothing to do. For example, 3.9999 already counts as the maximum
    // and turns Zoom In off, while 3.9998 leaves it on. Actual Size is off at 1.0 and 1.0001, and
    // on again at 1.0002 and 0.9998.
    const Case cases[] = {
        {4.0, false, true, true},     {3.9999, false, true, true}, {3.9998, true, true, true},
        {0.25, true, false, true},    {0.2501, true, false, true}, {0.2502, true, true, true},
        {1.0, true, true, false},     {1.0001, true, true, false}, {1.0002, true, true, true},
        {0.9998, true, true, true},
    };
    for (const Case& c : cases) {
        ws().reader()->setZoom(c.zoom);
        EXPECT_EQ(item("View", "Zoom In").enabled, c.zoomIn) << c.zoom;
        EXPECT_EQ(item("View", "Zoom Out").enabled, c.zoomOut) << c.zoom;
        EXPECT_EQ(item("View", "Actual Size").enabled, c.actualSize) << c.zoom;
    }
    ws().reader()->setDocumentReady(false);
    // A zoom of 2.0 is well inside both limits, so the items below can be off for one reason
    // alone, the document not being ready.
    ws().reader()->setZoom(2.0);
    EXPECT_FALSE(item("View", "Zoom In").enabled);
    EXPECT_FALSE(item("Edit", "Find").enabled);
    EXPECT_TRUE(item("View", "Hide Sidebar").enabled);  // reader open, still loading
    EXPECT_TRUE(item("View", "Highlights").enabled);
}

TEST_F(MenuBarTest, SidebarItemTogglesBetweenItsTwoTitles)
{
    const Book book = makeBook(1, "Book");
    openReader(book, false);
    // The title is part of the check: after this action the item must be found as "Show Sidebar",
    // or the next lookup records a failure. The document is not ready here, so the sidebar items
    // have to work while it loads.
    item("View", "Hide Sidebar").action();
    EXPECT_EQ(ws().reader()->sidebarVisibility(), ReaderSidebarVisibility::detailOnly);
    item("View", "Show Sidebar").action();
    EXPECT_EQ(ws().reader()->sidebarVisibility(), ReaderSidebarVisibility::all);

    item("View", "Highlights").action();
    EXPECT_EQ(ws().reader()->contentMode(), ReaderContentMode::highlights);
    EXPECT_EQ(item("View", "Highlights").shortcut, appShortcut::sidebarModeShortcut(2));
}

TEST_F(MenuBarTest, ShelfShortcutsFollowPositionsAndStopAfterEight)
{
    std::vector<Shelf> shelves;
    // Ten shelves are two more than there are shortcuts, so both sides of the limit are covered.
    for (int i = 0; i < 10; ++i)
        shelves.push_back(makeShelf(i + 1, QStringLiteral("Shelf %1").arg(i + 1)));
    ws().applySnapshot(snapshotOf({}, shelves));
    const MenuItem& select = item("Library", "Select Shelf");
    // "All Books" comes first and the ten shelves follow, which makes 11 children. Shelf i
    // therefore sits at child i + 1: shortcuts 0 to 7 belong to children 1 to 8, and children 9
    // and 10 have none.
    ASSERT_EQ(select.children.size(), 11u);
    EXPECT_EQ(select.children[0].title, "All Books");
    EXPECT_EQ(select.children[0].shortcut, appShortcut::keyboardShortcut(AppShortcut::allBooks));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(select.children[std::size_t(i + 1)].shortcut, *appShortcut::shelfShortcut(i));
    EXPECT_TRUE(select.children[9].shortcut.isEmpty());
    EXPECT_TRUE(select.children[10].shortcut.isEmpty());
}

TEST_F(MenuBarTest, PagingAndBookmarkTitleReadTheSavedPage)
{
    Book book = makeBook(1, "Paged");
    book.pageCount = 3;
    LibrarySnapshot snapshot = snapshotOf({book});
    ReadingState state(book.id);
    // Page indexes start at 0, so with a pageCount of 3 the first page is 0 and the last is 2. At
    // 0 Previous Page is off, and Next Page asks for page 1.
    state.pageIndex = 0;
    snapshot.readingStates.emplace(book.id, state);
    ws().applySnapshot(snapshot);
    openReader(book, true);

    EXPECT_FALSE(item("Book", "Previous Page").enabled);
    EXPECT_TRUE(item("Book", "Next Page").enabled);
    item("Book", "Next Page").action();
    EXPECT_EQ(ws().reader()->targetPage(), 1);
    // A page asked for but not yet reached takes precedence when paging, so it must be cleared
    // before the saved position can decide the items again.
    ws().reader()->setTargetPage(std::nullopt);  // the reader went there

    state.pageIndex = 2;
    state.updatedAt += 10;
    snapshot.readingStates.insert_or_assign(book.id, state);
    PageBookmark bookmark;
    bookmark.id = numberedID(50);
    bookmark.bookID = book.id;
    // The bookmark is on the saved page, index 2, and that is what turns the item's title from
    // "Add Bookmark…" into "Edit Bookmark…".
    bookmark.pageIndex = 2;
    snapshot.bookmarks[book.id] = {bookmark};
    ws().applySnapshot(snapshot);
    EXPECT_TRUE(item("Book", "Previous Page").enabled);
    EXPECT_FALSE(item("Book", "Next Page").enabled);
    EXPECT_TRUE(item("Book", "Edit Bookmark…").enabled);

    // No pageCount is set for this book, so neither direction can be offered. A bookmark does not
    // depend on the count and stays available.
    Book unknown = makeBook(2, "Unknown count");
    ws().applySnapshot(snapshotOf({unknown}));
    openReader(unknown, true);
    EXPECT_FALSE(item("Book", "Previous Page").enabled);
    EXPECT_FALSE(item("Book", "Next Page").enabled);
    EXPECT_TRUE(item("Book", "Add Bookmark…").enabled);
}

// Held down, Next Page repeats before the reader saves its position: each press steps from the
// page asked for and not shown yet, else from the page shown now.
TEST_F(MenuBarTest, PagingStepsFromThePageShownNow)
{
    Book book = makeBook(1, "Paged");
    book.pageCount = 12;
    LibrarySnapshot snapshot = snapshotOf({book});
    snapshot.readingStates.emplace(book.id, ReadingState(book.id));
    ws().applySnapshot(snapshot);
    openReader(book, true);
    ReaderViewModel& reader = *ws().reader();

    // The saved state still says page 0, so an enabled Previous Page proves that the shown page,
    // 5, is the one consulted. The first Next Page asks for 6. The second steps from that pending
    // 6 to 7, although the shown page is still 5.
    reader.setShownPage(ReaderShownPage{book.id, 5});
    EXPECT_TRUE(item("Book", "Previous Page").enabled);
    item("Book", "Next Page").action();
    EXPECT_EQ(reader.targetPage(), 6);
    item("Book", "Next Page").action();
    EXPECT_EQ(reader.targetPage(), 7);
    reader.setTargetPage(std::nullopt);
    reader.setShownPage(ReaderShownPage{book.id, 7});
    item("Book", "Previous Page").action();
    EXPECT_EQ(reader.targetPage(), 6);

    // At the last page shown, Next Page is off; another book's page counts for nothing.
    reader.setTargetPage(std::nullopt);
    reader.setShownPage(ReaderShownPage{book.id, 11});
    EXPECT_FALSE(item("Book", "Next Page").enabled);
    // A shown page carrying another book's id is ignored and the saved page 0 is used instead.
    // That is why Previous Page goes off, Next Page comes on, and the step leads to page 1 even
    // though index 11 was reported.
    reader.setShownPage(ReaderShownPage{Uuid::random(), 11});
    EXPECT_TRUE(item("Book", "Next Page").enabled);
    EXPECT_FALSE(item("Book", "Previous Page").enabled);
    item("Book", "Next Page").action();
    EXPECT_EQ(reader.targetPage(), 1);
}

TEST_F(MenuBarTest, ActiveShelfItemsListTheOtherShelvesInOrder)
{
    const Book book = makeBook(1, "On shelves");
    const Shelf a = makeShelf(1, "A"), b = makeShelf(2, "B"), c = makeShelf(3, "C");
    LibrarySnapshot snapshot = snapshotOf({book}, {a, b, c});
    // The book is on B, and B is also the selected shelf. Both matter: the selection makes B "this
    // shelf" in the move item, while the membership sets the check mark in "Add to Shelf".
    snapshot.memberships[book.id] = {b.id};
    ws().applySnapshot(snapshot);
    ws().selectShelf(b.id);
    openReader(book, true);

    const MenuItem& move = item("Book", "Move from This Shelf to");
    ASSERT_EQ(move.children.size(), 2u);
    EXPECT_EQ(move.children[0].title, "A");
    EXPECT_EQ(move.children[1].title, "C");
    EXPECT_TRUE(item("Book", "Remove from This Shelf").enabled);

    const MenuItem& add = item("Book", "Add to Shelf");
    ASSERT_EQ(add.children.size(), 5u);  // three toggles, a separator, "New Shelf…"
    EXPECT_EQ(add.children[0].checked, false);
    EXPECT_EQ(add.children[1].checked, true);
    EXPECT_TRUE(add.children[3].isSeparator());
    // From the Book menu, "New Shelf…" also remembers the book, so the sheet that creates the
    // shelf knows what to put on it.
    add.children[4].action();
    EXPECT_TRUE(ws().showNewShelf());
    EXPECT_EQ(ws().bookForNewShelf(), book);

    // With B as the sole shelf there is nowhere to move the book, so the move item stays in the
    // menu but is disabled. Removal needs no second shelf.
    ws().applySnapshot(snapshotOf({book}, {b}));
    EXPECT_FALSE(item("Book", "Move from This Shelf to").enabled);
    EXPECT_TRUE(item("Book", "Remove from This Shelf").enabled);
    // Without shelves the separator disappears too, which leaves "New Shelf…" as the single child.
    ws().applySnapshot(snapshotOf({book}, {}));
    const MenuItem& lonely = item("Book", "Add to Shelf");
    ASSERT_EQ(lonely.children.size(), 1u);
    EXPECT_EQ(lonely.children[0].title, "New Shelf…");
}

TEST_F(MenuBarTest, MaintenanceItemsOnlySetTheRequest)
{
    const Book book = makeBook(1, "Kept");
    openReader(book, true);
    // The action records which maintenance was asked for, and the test reads that request back
    // from the workspace. The same holds for the removal, which sets bookToRemove.
    item("Book", "Clear Highlights…").action();
    ASSERT_TRUE(ws().bookMaintenanceRequest());
    EXPECT_EQ(ws().bookMaintenanceRequest()->kind, WorkspaceViewModel::BookMaintenanceKind::clearHighlights);
    item("Book", "Remove from Quirefold…").action();
    EXPECT_EQ(ws().bookToRemove(), book);
}

TEST_F(MenuBarTest, CommandsPostTheirNotifications)
{
    const Book book = makeBook(1, "Posted");
    openReader(book, true);
    ws().reader()->setZoom(1.0);
    QObject observer;
    std::vector<ReaderMenuCommand::Kind> commands;
    std::vector<ReaderDisplayMode> modes;
    int settings = 0;
    // Payloads travel as QVariant, so each observer converts the value to its own type and ignores
    // one that does not convert. The lists keep arrival order, which the comparison further down
    // relies on.
    m_center.observe(AppNotification::readerMenuCommand, &observer, [&](const QVariant& object) {
        if (auto command = NotificationCenter::objectAs<ReaderMenuCommand>(object))
            commands.push_back(command->kind());
    });
    m_center.observe(AppNotification::selectReaderDisplayMode, &observer, [&](const QVariant& object) {
        if (auto mode = NotificationCenter::objectAs<ReaderDisplayMode>(object))
            modes.push_back(*mode);
    });
    m_center.observe(AppNotification::openSettings, &observer, [&](const QVariant&) { ++settings; });

    item("View", "Zoom In").action();
    item("Book", "Underline…").action();
    item("Book", "Add Bookmark…").action();
    item("View", "Two Pages").action();
    item("Edit", "Settings…").action();
    // Selecting a section in the model must not post openSettings by itself: the count below stays
    // at 1, from the menu item alone.
    ws().setSettingsSection(SettingsSection::general);
    EXPECT_EQ(commands, (std::vector{ReaderMenuCommand::Kind::zoomIn, ReaderMenuCommand::Kind::markSelection,
                                     ReaderMenuCommand::Kind::editCurrentPageBookmark}));
    EXPECT_EQ(modes, std::vector{ReaderDisplayMode::twoPages});
    EXPECT_EQ(settings, 1);

    const qint64 step = ws().reader()->searchStep();
    item("Edit", "Find Next").action();
    item("Edit", "Find Next").action();
    item("Edit", "Find Previous").action();
    // Find Next and Find Previous move one signed counter: two steps forward and one back leave it
    // at step + 1. Comparing with the starting value avoids assuming where it begins.
    EXPECT_EQ(ws().reader()->searchStep(), step + 1);
}

TEST_F(MenuBarTest, WithALibraryTheLibraryItemsActOnIt)
{
    createLibrary({{"one.pdf", samplePdf(2, "One")}});
    QObject observer;
    int settings = 0;
    m_center.observe(AppNotification::openSettings, &observer, [&](const QVariant&) { ++settings; });

    EXPECT_TRUE(item("File", "New Shelf…").enabled);
    EXPECT_TRUE(item("Library", "Rescan Library").enabled);
    // Manage Shelves does two things, choosing the Shelves section in the workspace and posting
    // openSettings, and both are checked.
    item("Library", "Manage Shelves…").action();
    EXPECT_EQ(ws().settingsSection(), SettingsSection::shelves);
    EXPECT_EQ(settings, 1);
    item("Library", "Reveal Library in File Manager").action();
    ASSERT_EQ(revealer_->revealed.size(), 1u);
    EXPECT_EQ(revealer_->revealed[0], ws().access()->rootURL());
}

// Page changes and files arriving change the workspace under an open menu: the open "Book ▸
// Add to Shelf" stays open with the same item under the pointer.
TEST_F(MenuBarTest, AnOpenMenuSurvivesModelChanges)
{
    Book book = makeBook(1, "Paged");
    book.pageCount = 3;
    Shelf shelf;
    shelf.id = numberedID(40);
    shelf.name = QStringLiteral("Favourites");
    LibrarySnapshot snapshot = snapshotOf({book}, {shelf});
    ReadingState state(book.id);
    snapshot.readingStates.emplace(book.id, state);
    ws().applySnapshot(snapshot);
    openReader(book, true);

    QWidget window;
    auto* bar = new QMenuBar(&window);
    // Declared after the window that owns the bar, so the controller is destroyed first and does
    // not outlive the bar it was given.
    MenuBarController controller(bar, environment());
    QMenu* bookMenu = bar->findChild<QMenu*>(QStringLiteral("Book"));
    ASSERT_NE(bookMenu, nullptr);
    QAction* addToShelf = findAction(bookMenu, "Add to Shelf");
    ASSERT_NE(addToShelf, nullptr);
    // A QPointer turns null when its menu is deleted, so a controller that rebuilt the submenu
    // would be caught by the assertion after the updates, with no dangling pointer being read.
    QPointer<QMenu> shelves = addToShelf->menu();
    ASSERT_TRUE(shelves);

    bookMenu->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bookMenu));
    bookMenu->setActiveAction(addToShelf);
    // The right arrow key opens the submenu from the highlighted item, as a user would, and puts
    // the highlight on its first entry.
    QTest::keyClick(bookMenu, Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shelves && shelves->isVisible(); }));
    QAction* favourites = shelves->activeAction();
    ASSERT_NE(favourites, nullptr);
    EXPECT_EQ(favourites->text(), QStringLiteral("Favourites"));

    // The reader saves a new page; then a file arrives in the library.
    state.pageIndex = 1;
    state.updatedAt += 10;
    snapshot.readingStates.insert_or_assign(book.id, state);
    ws().applySnapshot(snapshot);
    QCoreApplication::processEvents();
    Book arrived = makeBook(2, "Arrived");
    snapshot.books.push_back(arrived);
    ws().applySnapshot(snapshot);
    QCoreApplication::processEvents();

    ASSERT_TRUE(shelves);
    EXPECT_TRUE(shelves->isVisible());
    EXPECT_EQ(bookMenu->activeAction(), addToShelf);
    // Comparing the action pointers, not the texts, shows that the highlighted entry is the same
    // object as before and not a new one with an equal title.
    EXPECT_EQ(shelves->activeAction(), favourites);
    EXPECT_TRUE(findAction(bookMenu, "Previous Page")->isEnabled());  // states still follow
    bookMenu->hide();
}

TEST_F(MenuBarTest, TheControllerKeepsEnabledStatesAndShortcutsInStep)
{
    QMenuBar bar;
    MenuBarController controller(&bar, environment());
    QAction* zoomIn = findAction(&bar, "Zoom In");
    ASSERT_NE(zoomIn, nullptr);
    EXPECT_FALSE(zoomIn->isEnabled());
    EXPECT_EQ(zoomIn->shortcuts().size(), 2);  // Ctrl++ and Ctrl+=

    const Book book = makeBook(1, "Book");
    openReader(book, true);
    ws().reader()->setZoom(1.0);
    QCoreApplication::processEvents();
    // The action is looked up again, so the check holds whether the controller updated the old
    // action or replaced it.
    zoomIn = findAction(&bar, "Zoom In");
    ASSERT_NE(zoomIn, nullptr);
    EXPECT_TRUE(zoomIn->isEnabled());

    // No two enabled actions answer the same key sequence.
    std::set<QString> seen;
    for (QAction* action : bar.findChildren<QAction*>()) {
        if (!action->isEnabled() || !action->isVisible())
            continue;
        for (const QKeySequence& sequence : action->shortcuts()) {
            const QString key = sequence.toString(QKeySequence::PortableText);
            EXPECT_TRUE(seen.insert(key).second) << key.toStdString();
        }
    }
}

}  // namespace
}  // namespace qf::test
