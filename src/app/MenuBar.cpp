/*
 * Describes the application's top menus from the current workspace and reader state, and keeps a
 * menu bar in step with that state. The builders return plain items with a title, an enabled state
 * and a closure, and updateMenu puts them into the real menus. A closure either acts on a model
 * directly or posts a notification through the center. The controller listens to the models'
 * change signals, gathers a burst of them into one rebuild and reuses the menus already in the bar
 * by their position. The closures hold references and pointers taken from the environment, so its
 * models and center must outlive the items.
 */
#include "MenuBar.h"

#include "model/AppNotification.h"
#include "model/AppShortcut.h"
#include "platform/core/NotificationCenter.h"
#include "platform/updates/UpdateControls.h"
#include "platform/updates/UpdaterModel.h"
#include "reader/ReaderSidebarMenu.h"
#include "workspace/ReaderViewModel.h"
#include "workspace/WorkspaceViewModel.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

// Takes the item by value and returns it, so a builder can wrap a freshly made item in one
// expression. Just the main shortcut is set; alternates are left to the caller.
MenuItem withShortcut(MenuItem entry, AppShortcut shortcut)
{
    entry.shortcut = appShortcut::keyboardShortcut(shortcut);
    return entry;
}

// The book as the screen holds it, which can lag behind the workspace's row. That is enough for
// its id; where the page count matters, use currentOpenBook.
const std::optional<Book>& openBook(const WorkspaceViewModel& model)
{
    return model.screen().book();
}

// The open book as the workspace holds it now (its page count arrives after loading).
std::optional<Book> currentOpenBook(const WorkspaceViewModel& model)
{
    const std::optional<Book>& book = openBook(model);
    if (!book)
        return std::nullopt;
    // When the workspace has no row for the id, the screen's own copy stands in, so an open book
    // still yields a value.
    return model.currentRow(book->id).value_or(*book);
}

// Where Previous and Next Page step from: a page asked for and not shown yet, else the page
// the reader shows now, else the saved position (which follows only after a quiet period).
std::int64_t steppingOrigin(const WorkspaceViewModel& model, const Book& book)
{
    // The reader is dereferenced without a check here and in the menu builders: the model must
    // have one even while no book is open.
    const ReaderViewModel& reader = *model.reader();
    // Counting from the page asked for lets quick steps add up: two Next Page commands from page
    // 4, before page 5 is shown, ask for 5 and then 6.
    if (reader.targetPage())
        return *reader.targetPage();
    // The reader may still report a page of another book, so the id has to match before its index
    // counts for this one.
    if (const auto& shown = reader.shownPage(); shown && shown->bookID == book.id)
        return shown->pageIndex;
    return menuConditions(model).currentPageIndex;
}

std::vector<MenuItem> fileMenu(const MenuBarEnvironment& env, const MenuConditions& conditions)
{
    WorkspaceViewModel& model = *env.model;
    std::vector<MenuItem> items;
    items.push_back(withShortcut(MenuItem::command(QStringLiteral("New Shelf…"), [&model] { model.setShowNewShelf(true); },
                                      !conditions.isLibraryUnavailable),
                                 AppShortcut::newShelf));
    // Stays enabled when the library is unavailable, since choosing another one is a way out of
    // that state.
    items.push_back(withShortcut(MenuItem::command(QStringLiteral("Choose Library…"), [&model] { model.chooseExistingLibrary(); }),
                                 AppShortcut::chooseLibrary));
    items.push_back(MenuItem::separator());
    MenuItem quit = MenuItem::command(QStringLiteral("Quit"), env.quit);
    // Quit takes the platform's standard key from Qt instead of one from the AppShortcut table.
    quit.shortcut = QKeySequence(QKeySequence::Quit);
    items.push_back(quit);
    return items;
}

std::vector<MenuItem> editMenu(const MenuBarEnvironment& env, const MenuConditions& conditions)
{
    ReaderViewModel& reader = *env.model->reader();
    std::vector<MenuItem> find;
    find.push_back(withShortcut(MenuItem::command(QStringLiteral("Find…"), [&reader] { reader.requestSearchFocus(); }),
                                AppShortcut::find));
    // Find Next and Find Previous move a counter up or down by one. The closure reads the counter
    // when it runs, not when the menu is built, so repeated use keeps counting without a rebuild
    // in between.
    find.push_back(withShortcut(
        MenuItem::command(QStringLiteral("Find Next"), [&reader] { reader.setSearchStep(reader.searchStep() + 1); }),
        AppShortcut::findNext));
    find.push_back(withShortcut(
        MenuItem::command(QStringLiteral("Find Previous"), [&reader] { reader.setSearchStep(reader.searchStep() - 1); }),
        AppShortcut::findPrevious));

    std::vector<MenuItem> items;
    // The three find items carry no condition of their own; the submenu is enabled or disabled as
    // a whole.
    items.push_back(MenuItem::submenu(QStringLiteral("Find"), std::move(find), conditions.isReaderReady));
    items.push_back(MenuItem::separator());
    NotificationCenter* center = env.notifications;
    items.push_back(withShortcut(
        MenuItem::command(QStringLiteral("Settings…"), [center] { center->post(AppNotification::openSettings); }),
        AppShortcut::openSettings));
    return items;
}

std::vector<MenuItem> viewMenu(const MenuBarEnvironment& env, const MenuConditions& conditions)
{
    ReaderViewModel& reader = *env.model->reader();
    NotificationCenter* center = env.notifications;
    std::vector<MenuItem> items;

    // Title and action come from this one captured value, so the item does what its title says
    // even if the sidebar changes before the next rebuild.
    const bool sidebarHidden = reader.sidebarVisibility() == ReaderSidebarVisibility::detailOnly;
    items.push_back(withShortcut(MenuItem::command(sidebarHidden ? QStringLiteral("Show Sidebar") : QStringLiteral("Hide Sidebar"),
                                      [&reader, sidebarHidden] {
                                          reader.setSidebarVisibility(sidebarHidden
                                                                          ? ReaderSidebarVisibility::all
                                                                          : ReaderSidebarVisibility::detailOnly);
                                      },
                                      conditions.isReaderOpen),
                                 AppShortcut::toggleSidebar));

    std::vector<MenuItem> contents;
    // Counts modes from 0 in the order of the enum's cases, which decides their shortcuts.
    // Reordering the cases therefore moves the keys, and a position for which no shortcut comes
    // back leaves the item without one.
    int position = 0;
    for (const auto& [mode, raw] : EnumCases<ReaderContentMode>::values) {
        MenuItem entry = MenuItem::command(title(mode), [&reader, m = mode] { reader.setContentMode(m); },
                             conditions.isReaderOpen);
        if (auto shortcut = appShortcut::sidebarModeShortcut(position))
            entry.shortcut = *shortcut;
        // The raw case name becomes the object name, which identifies the item apart from its
        // displayed title.
        entry.objectName = QString::fromLatin1(raw);
        contents.push_back(std::move(entry));
        ++position;
    }
    items.push_back(MenuItem::submenu(QStringLiteral("Sidebar Contents"), std::move(contents)));
    items.push_back(MenuItem::separator());

    const double zoom = reader.zoom();
    // Written so that a zoom that is not a number disables each item.
    const bool canZoomIn = conditions.isReaderReady && zoom < 3.9999;
    // The bounds lie a little inside 0.25 and 4, so a zoom that misses them by rounding still
    // counts as being there: 3.99995 disables Zoom In. In the same way 1.00005 counts as actual
    // size.
    const bool canZoomOut = conditions.isReaderReady && zoom > 0.2501;
    const bool canActualSize = conditions.isReaderReady && std::abs(zoom - 1.0) > 0.0001;
    MenuItem zoomIn = MenuItem::command(QStringLiteral("Zoom In"),
                           [center] { MenuBar::postReaderMenuCommand(*center, ReaderMenuCommand::zoomIn()); }, canZoomIn);
    // Zoom In may have several keys. The first becomes the main shortcut and the rest alternates;
    // with an empty list, value(0) gives an empty sequence and mid(1) an empty list, so neither
    // fails.
    const QList<QKeySequence> zoomInKeys = appShortcut::keyboardShortcuts(AppShortcut::zoomIn);
    zoomIn.shortcut = zoomInKeys.value(0);
    zoomIn.alternateShortcuts = zoomInKeys.mid(1);
    zoomIn.objectName = QStringLiteral("zoomIn");
    items.push_back(zoomIn);
    items.push_back(withShortcut(
        MenuItem::command(QStringLiteral("Zoom Out"),
             [center] { MenuBar::postReaderMenuCommand(*center, ReaderMenuCommand::zoomOut()); }, canZoomOut),
        AppShortcut::zoomOut));
    items.push_back(withShortcut(
        MenuItem::command(QStringLiteral("Actual Size"),
             [center] { MenuBar::postReaderMenuCommand(*center, ReaderMenuCommand::actualSize()); }, canActualSize),
        AppShortcut::actualSize));
    items.push_back(MenuItem::separator());

    std::vector<MenuItem> layouts;
    for (const auto& [mode, raw] : EnumCases<ReaderDisplayMode>::values) {
        // The mode is copied into the closure and travels as the notification's payload, so one
        // notification serves all the layouts.
        MenuItem entry = MenuItem::command(title(mode),
                             [center, m = mode] {
                                 center->post(AppNotification::selectReaderDisplayMode, QVariant::fromValue(m));
                             },
                             conditions.isReaderReady);
        entry.objectName = QString::fromLatin1(raw);
        layouts.push_back(std::move(entry));
    }
    items.push_back(MenuItem::submenu(QStringLiteral("Page Layout"), std::move(layouts)));
    return items;
}

std::vector<MenuItem> libraryMenu(const MenuBarEnvironment& env, const MenuConditions& conditions)
{
    WorkspaceViewModel& model = *env.model;
    NotificationCenter* center = env.notifications;
    std::vector<MenuItem> items;
    items.push_back(withShortcut(MenuItem::command(QStringLiteral("Show Library"), [&model] { model.showLibrary(); },
                                      conditions.isReaderOpen),
                                 AppShortcut::showLibrary));
    items.push_back(MenuItem::separator());

    std::vector<MenuItem> shelves;
    // An empty shelf id selects all books. This item stands outside the position count below, so
    // the first real shelf has position 0.
    shelves.push_back(withShortcut(MenuItem::command(QStringLiteral("All Books"), [&model] { model.selectShelf(std::nullopt); }),
                                   AppShortcut::allBooks));
    int position = 0;
    for (const Shelf& shelf : model.shelves()) {
        // Captures the shelf's id by value. The loop's reference points into the model's list,
        // which may have changed by the time the item is used.
        MenuItem entry = MenuItem::command(shelf.name, [&model, id = shelf.id] { model.selectShelf(id); });
        if (auto shortcut = appShortcut::shelfShortcut(position))
            entry.shortcut = *shortcut;
        shelves.push_back(std::move(entry));
        ++position;
    }
    items.push_back(MenuItem::submenu(QStringLiteral("Select Shelf"), std::move(shelves), !conditions.isLibraryUnavailable));
    items.push_back(MenuItem::command(QStringLiteral("Manage Shelves…"),
                         [&model, center] {
                             // The section is set before the notification goes out, so that
                             // whoever opens the settings on hearing it already finds Shelves
                             // selected.
                             model.setSettingsSection(SettingsSection::shelves);
                             center->post(AppNotification::openSettings);
                         },
                         !conditions.isLibraryUnavailable));
    items.push_back(MenuItem::command(QStringLiteral("Reveal Library in File Manager"),
                         [&model] {
                             // Access is checked again when the item is used: the enabled state
                             // dates from the last build, and the library may have gone since.
                             if (model.access())
                                 model.revealInFileManager(model.access()->rootURL());
                         },
                         !conditions.isLibraryUnavailable));
    items.push_back(MenuItem::separator());
    // Keeps a second rescan from being started here while one runs. The scan report's change
    // signal triggers the rebuild that enables the item again.
    const bool scanRunning = model.scanReport().phase.isRunning();
    items.push_back(withShortcut(MenuItem::command(QStringLiteral("Rescan Library"), [&model] { model.refresh(true); },
                                      !conditions.isLibraryUnavailable && !scanRunning),
                                 AppShortcut::rescanLibrary));
    return items;
}

// Builds the items for the open book. Their closures hold a copy of the book from build time, so
// they go on acting on that book even if the screen moves to another before the rebuild. Without a
// book most items stay in place but disabled; the shelf items that need an active shelf are left
// out.
std::vector<MenuItem> bookMenu(const MenuBarEnvironment& env, const MenuConditions& conditions)
{
    WorkspaceViewModel& model = *env.model;
    NotificationCenter* center = env.notifications;
    const std::optional<Book> book = currentOpenBook(model);
    const bool hasBook = book.has_value();
    std::vector<MenuItem> items;

    items.push_back(withShortcut(MenuItem::command(QStringLiteral("Previous Page"), [&model] { MenuBar::stepPage(model, -1); },
                                      MenuBar::canStepPage(model, -1)),
                                 AppShortcut::previousPage));
    items.push_back(withShortcut(MenuItem::command(QStringLiteral("Next Page"), [&model] { MenuBar::stepPage(model, +1); },
                                      MenuBar::canStepPage(model, +1)),
                                 AppShortcut::nextPage));
    items.push_back(MenuItem::separator());

    // Makes the closure for a reader command. The inner lambda copies the pointer and the command,
    // so it stays valid after this helper has gone out of scope.
    auto post = [center](ReaderMenuCommand command) {
        return [center, command] { MenuBar::postReaderMenuCommand(*center, command); };
    };
    items.push_back(withShortcut(
        MenuItem::command(QStringLiteral("Highlight…"), post(ReaderMenuCommand::highlightMenuItem()), conditions.isReaderReady),
        AppShortcut::highlight));
    items.push_back(withShortcut(
        MenuItem::command(QStringLiteral("Underline…"), post(ReaderMenuCommand::underlineMenuItem()), conditions.isReaderReady),
        AppShortcut::underline));
    items.push_back(withShortcut(MenuItem::command(QStringLiteral("Strikethrough…"),
                                      post(ReaderMenuCommand::strikethroughMenuItem()), conditions.isReaderReady),
                                 AppShortcut::strikethrough));
    items.push_back(MenuItem::separator());
    items.push_back(withShortcut(MenuItem::command(MenuBar::bookmarkItemTitle(model),
                                      post(ReaderMenuCommand::editCurrentPageBookmark()), conditions.isReaderReady),
                                 AppShortcut::bookmark));
    // The link uses the saved position, fixed at build time, whereas page stepping starts from the
    // requested or shown page. Until the saved position catches up, the two can differ.
    const std::int64_t page = conditions.currentPageIndex;
    items.push_back(withShortcut(MenuItem::command(QStringLiteral("Copy Link to This Page"),
                                      [&model, book, page] {
                                          if (book)
                                              model.copyLocalLinkToPage(*book, page);
                                      },
                                      MenuBar::canCopyPageLink(model)),
                                 AppShortcut::copyPageLink));
    // hasBook comes first in the condition because the call after it dereferences the book.
    items.push_back(withShortcut(MenuItem::command(QStringLiteral("Show in File Manager"),
                                      [&model, book] {
                                          if (book)
                                              model.showInFinder(*book);
                                      },
                                      hasBook && model.canShowInFinder(*book)),
                                 AppShortcut::showInFinder));
    items.push_back(MenuItem::separator());
    items.push_back(MenuItem::command(QStringLiteral("Rename Display Title…"),
                         [&model, book] {
                             if (book)
                                 model.setBookToRename(book);
                         },
                         hasBook));

    std::vector<MenuItem> addToShelf;
    if (hasBook) {
        // A book on no shelf may have no entry at all, so the end of the map is tested before the
        // set is read; either way the shelf's item is unchecked.
        const auto memberships = model.memberships().find(book->id);
        for (const Shelf& shelf : model.shelves()) {
            const bool onShelf = memberships != model.memberships().end() && memberships->second.contains(shelf.id);
            MenuItem toggle = MenuItem::command(shelf.name, [&model, book, shelf] { model.toggleShelfMembership(*book, shelf); });
            toggle.checked = onShelf;
            addToShelf.push_back(std::move(toggle));
        }
        // The separator parts the shelves from New Shelf…, so without shelves it is left out and
        // the submenu doesn't open with a line.
        if (!model.shelves().empty())
            addToShelf.push_back(MenuItem::separator());
        addToShelf.push_back(MenuItem::command(QStringLiteral("New Shelf…"), [&model, book] {
            // The book is set before the sheet is asked for, so the sheet can tell that the new
            // shelf is for this book. New Shelf… in the File menu sets no book.
            model.setBookForNewShelf(book);
            model.setShowNewShelf(true);
        }));
    }
    MenuItem addMenu = MenuItem::submenu(QStringLiteral("Add to Shelf"), std::move(addToShelf), hasBook);
    items.push_back(std::move(addMenu));

    // Moving and removing need a shelf to take the book from, so under All Books, where no shelf
    // is active, both items are absent and not merely disabled.
    const std::optional<Uuid> activeShelf = model.activeShelfID();
    if (hasBook && activeShelf) {
        std::vector<MenuItem> targets;
        for (const Shelf& shelf : model.shelves()) {
            if (shelf.id == *activeShelf)
                continue;
            targets.push_back(MenuItem::command(shelf.name, [&model, book, shelf] { model.moveBookFromActiveShelf(*book, shelf); }));
        }
        // The active shelf is skipped as a target. With two shelves, one of them active, one
        // target is left; with that shelf alone the list is empty and the submenu is disabled.
        const bool canMove = model.shelves().size() >= 2;
        MenuItem move = MenuItem::submenu(QStringLiteral("Move from This Shelf to"), std::move(targets), canMove);
        items.push_back(std::move(move));
        items.push_back(MenuItem::command(QStringLiteral("Remove from This Shelf"),
                             [&model, book] { model.removeBookFromActiveShelf(*book); }));
    }
    items.push_back(MenuItem::separator());

    using Kind = WorkspaceViewModel::BookMaintenanceKind;
    // A closure that makes closures: the outer call fixes the kind, and the inner one files a
    // request with the model when the item is used. Nothing is cleared here.
    auto maintenance = [&model, book](Kind kind) {
        return [&model, book, kind] {
            if (book)
                model.setBookMaintenanceRequest(WorkspaceViewModel::BookMaintenanceRequest{*book, kind});
        };
    };
    items.push_back(MenuItem::submenu(QStringLiteral("Clear Reading Data"),
                            {MenuItem::command(QStringLiteral("Reset Progress…"), maintenance(Kind::resetProgress)),
                             MenuItem::command(QStringLiteral("Clear Bookmarks…"), maintenance(Kind::clearBookmarks)),
                             MenuItem::command(QStringLiteral("Clear Highlights…"), maintenance(Kind::clearHighlights))},
                            hasBook));
    items.push_back(MenuItem::command(QStringLiteral("Remove from Quirefold…"),
                         [&model, book] {
                             if (book)
                                 model.setBookToRemove(book);
                         },
                         hasBook));
    return items;
}

std::vector<MenuItem> helpMenu(const MenuBarEnvironment& env)
{
    // The updater is optional. Without one the item stays in the menu, disabled, and its closure
    // does nothing.
    UpdaterModel* updater = env.updater;
    const bool canCheck = updater && checkForUpdatesButtonState(*updater).isEnabled;
    std::vector<MenuItem> items;
    items.push_back(MenuItem::command(QStringLiteral("Check for Updates…"),
                         [updater] {
                             if (updater)
                                 updater->checkForUpdates();
                         },
                         canCheck));
    return items;
}

}  // namespace

// Gathers what the builders share. It is also called alone for the saved page, so it has to work
// with no book open and with no library access.
MenuConditions menuConditions(const WorkspaceViewModel& model)
{
    MenuConditions conditions;
    conditions.isReaderOpen = model.screen().isReader();
    // The reader is asked just when its screen is showing, so a document that is still loaded
    // behind the library does not count as ready.
    conditions.isReaderReady = conditions.isReaderOpen && model.reader()->isDocumentReady();
    conditions.isLibraryUnavailable = !model.access() || model.isLibraryRootInvalid();
    if (const std::optional<Book>& book = openBook(model)) {
        const auto state = model.readingStates().find(book->id);
        // A book without a reading state leaves currentPageIndex at its default.
        if (state != model.readingStates().end())
            conditions.currentPageIndex = state->second.pageIndex;
    }
    return conditions;
}

namespace MenuBar {

// The order here is the order in the bar. rebuild matches menus to existing ones by index, so the
// list must keep its length and order from one call to the next.
std::vector<TopMenu> menus(const MenuBarEnvironment& environment)
{
    const MenuConditions conditions = menuConditions(*environment.model);
    return {
        {QStringLiteral("File"), fileMenu(environment, conditions)},
        {QStringLiteral("Edit"), editMenu(environment, conditions)},
        {QStringLiteral("View"), viewMenu(environment, conditions)},
        {QStringLiteral("Library"), libraryMenu(environment, conditions)},
        {QStringLiteral("Book"), bookMenu(environment, conditions)},
        {QStringLiteral("Help"), helpMenu(environment)},
    };
}

// Page indexes start at 0. With 10 pages, -1 from page 0 gives -1 and +1 from page 9 gives 10, and
// both are refused. An unknown page count, or one of zero or less, refuses every step.
bool canStepPage(const WorkspaceViewModel& model, int delta)
{
    const std::optional<Book> book = currentOpenBook(model);
    if (!book || !book->pageCount || *book->pageCount <= 0)
        return false;
    const std::int64_t target = steppingOrigin(model, *book) + delta;
    return target >= 0 && target < *book->pageCount;
}

// Does not rely on canStepPage having been asked: the target is held within the book. From page 9
// of 10, +1 gives 10, which the upper bound brings back to 9; from page 0, -1 is raised to 0.
void stepPage(WorkspaceViewModel& model, int delta)
{
    const std::optional<Book> book = currentOpenBook(model);
    if (!book)
        return;
    const std::int64_t current = steppingOrigin(model, *book);
    // An unknown count is taken as 0, which makes the upper bound 0 as well, so the target is then
    // page 0. The menu items are disabled in that state.
    const std::int64_t count = book->pageCount.value_or(0);
    const std::int64_t lower = std::max<std::int64_t>(current + delta, 0);
    const std::int64_t upper = std::max<std::int64_t>(count - 1, 0);
    model.reader()->setTargetPage(std::min(lower, upper));
}

// Looks for a bookmark on the saved page, not on one merely asked for. With no book, no bookmark
// list for it or no match in the list, the title offers to add one.
QString bookmarkItemTitle(const WorkspaceViewModel& model)
{
    const std::optional<Book>& book = openBook(model);
    if (book) {
        const std::int64_t page = menuConditions(model).currentPageIndex;
        const auto list = model.bookmarks().find(book->id);
        if (list != model.bookmarks().end()
            && std::any_of(list->second.begin(), list->second.end(),
                           [page](const PageBookmark& bookmark) { return bookmark.pageIndex == page; }))
            return QStringLiteral("Edit Bookmark…");
    }
    return QStringLiteral("Add Bookmark…");
}

bool canCopyPageLink(const WorkspaceViewModel& model)
{
    const std::optional<Book> book = currentOpenBook(model);
    return book && model.canCopyLocalLink(*book);
}

// The single way these reader commands are sent: the command is wrapped in a QVariant, and a
// receiver must read it back as a ReaderMenuCommand.
void postReaderMenuCommand(NotificationCenter& center, const ReaderMenuCommand& command)
{
    center.post(AppNotification::readerMenuCommand, QVariant::fromValue(command));
}

}  // namespace MenuBar

MenuBarController::MenuBarController(QMenuBar* menuBar, MenuBarEnvironment environment, QObject* parent)
    : QObject(parent), m_menuBar(menuBar), m_environment(std::move(environment))
{
    WorkspaceViewModel* model = m_environment.model;
    ReaderViewModel* reader = model->reader();
    const auto schedule = [this] { scheduleRebuild(); };
    // State that a builder reads needs its change signal in one of these lists, or its items go
    // stale until something else causes a rebuild. The signals in a list must share one signature,
    // since the braces deduce a single pointer type.
    for (auto signal : {&WorkspaceViewModel::screenChanged, &WorkspaceViewModel::accessChanged,
                        &WorkspaceViewModel::storeChanged, &WorkspaceViewModel::shelvesChanged,
                        &WorkspaceViewModel::scanReportChanged, &WorkspaceViewModel::readingStatesChanged,
                        &WorkspaceViewModel::bookmarksChanged, &WorkspaceViewModel::membershipsChanged,
                        &WorkspaceViewModel::activeShelfIDChanged, &WorkspaceViewModel::booksChanged,
                        &WorkspaceViewModel::readerBookRowChanged,
                        &WorkspaceViewModel::libraryIDChanged, &WorkspaceViewModel::readerLinkSourceChanged,
                        &WorkspaceViewModel::isLibraryRootInvalidChanged})
        connect(model, signal, this, schedule);
    for (auto signal : {&ReaderViewModel::isDocumentReadyChanged, &ReaderViewModel::zoomChanged,
                        &ReaderViewModel::sidebarVisibilityChanged, &ReaderViewModel::shownPageChanged})
        connect(reader, signal, this, schedule);
    if (m_environment.updater)
        connect(m_environment.updater, &UpdaterModel::canCheckForUpdatesChanged, this, schedule);
    // The first build runs at once, so the bar has its menus before the event loop turns.
    rebuild();
}

// One user action can fire several of the signals in a row. The first sets the flag and starts the
// timer, and the rest return early, so ten signals in one turn cost one rebuild.
void MenuBarController::scheduleRebuild()
{
    if (m_rebuildScheduled)
        return;
    m_rebuildScheduled = true;
    // A zero timer fires once control is back in the event loop, so the models have finished their
    // changes, and a menu is not rewritten from inside its own item's handler. With this object as
    // context, the call is dropped if the controller is destroyed first.
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

void MenuBarController::rebuild()
{
    // Cleared before the early return and before the build, so that a change arriving from here on
    // can schedule the next one.
    m_rebuildScheduled = false;
    if (!m_menuBar)
        return;
    const std::vector<TopMenu> menus = MenuBar::menus(m_environment);
    // Taken before any menu is added. In an empty bar every index falls outside it and the menus
    // are created; later runs find them at the same indexes and just refresh their contents, so
    // the QMenu objects stay the same.
    const QList<QAction*> existing = m_menuBar->actions();
    for (std::size_t i = 0; i < menus.size(); ++i) {
        QMenu* menu = nullptr;
        if (i < std::size_t(existing.size()) && existing[qsizetype(i)]->menu()) {
            menu = existing[qsizetype(i)]->menu();
        } else {
            menu = m_menuBar->addMenu(menus[i].title);
        }
        // Alt and the first letter opens a menu, as on every desktop here.
        menu->setTitle(QLatin1Char('&') + menus[i].title);
        // The object name is the title without the ampersand, so a lookup by name does not depend
        // on the mnemonic.
        menu->setObjectName(menus[i].title);
        // The menus act on the shared models whichever window is in front; a modal sheet still
        // blocks them for its window.
        updateMenu(menu, menus[i].items, Qt::ApplicationShortcut);
    }
}

}  // namespace qf
