/*
 * Checks the reader's sidebar menu, first as a list of entries and then as a QMenu. The entries
 * are computed from the reader, the workspace model and the book, and their actions call straight
 * back into those models. The presenter turns entries into a menu and runs them by key, and
 * building another menu makes the earlier keys invalid.
 */
#include "reader/ReaderSidebarMenu.h"

#include "ReaderTestSupport.h"
#include "model/AppNotification.h"
#include "platform/core/NotificationCenter.h"

#include <QMenu>

#include <gtest/gtest.h>

using namespace qf;

namespace {

// Separators become "-", so one list comparison covers both the order and the grouping.
QStringList titles(const std::vector<ReaderMenuEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out << (e.kind == ReaderMenuEntry::Kind::separator ? QStringLiteral("-") : e.title);
    return out;
}

// The result refers into the given vector, which therefore has to stay alive. A missing title
// records a failure and returns a blank entry, so the test carries on instead of following a null
// pointer.
const ReaderMenuEntry& entryTitled(const std::vector<ReaderMenuEntry>& entries, const QString& title)
{
    for (const auto& e : entries)
        if (e.title == title)
            return e;
    static ReaderMenuEntry none;
    ADD_FAILURE() << title.toStdString();
    return none;
}

}  // namespace

TEST(ReaderContentMode, TitlesIconsAndRawValues)
{
    EXPECT_EQ(title(ReaderContentMode::tableOfContents), u"Table of Contents");
    EXPECT_EQ(icon(ReaderContentMode::thumbnails), AppIcon::grid);
    EXPECT_EQ(readerContentMode(QStringLiteral("highlights")), ReaderContentMode::highlights);
    // Raw values are matched by exact case, so a capitalized one gives no mode.
    EXPECT_FALSE(readerContentMode(QStringLiteral("Highlights")));
}

TEST(ReaderSidebarMenu, ItemsInOrderWithTheirStates)
{
    test::TestWorkspace ws;
    Book book;
    book.id = Uuid::random();
    // An unavailable book disables showing its file, while the shelf entry checked below stays
    // enabled.
    book.availability = BookAvailability::unavailable;
    ws.reader().setContentMode(ReaderContentMode::bookmarks);
    ws.reader().setDisplayMode(ReaderDisplayMode::twoPages);
    const auto entries = readerSidebarMenu(ws.reader(), *ws.model, book);
    EXPECT_EQ(titles(entries),
              (QStringList{"Table of Contents", "Thumbnails", "Highlights", "Bookmarks", "-", "Continuous Scroll",
                           "Single Page", "Two Pages", "-", "New Shelf…", "Manage Shelves…", "Change Shelf", "-",
                           "Show in File Manager"}));
    EXPECT_TRUE(entryTitled(entries, QStringLiteral("Bookmarks")).checked);
    EXPECT_FALSE(entryTitled(entries, QStringLiteral("Thumbnails")).checked);
    EXPECT_TRUE(entryTitled(entries, QStringLiteral("Two Pages")).checked);
    EXPECT_FALSE(entryTitled(entries, QStringLiteral("Show in File Manager")).enabled);
    EXPECT_TRUE(entryTitled(entries, QStringLiteral("New Shelf…")).enabled);
    // No shelves: only "All Books", checked.
    const auto& change = entryTitled(entries, QStringLiteral("Change Shelf"));
    ASSERT_EQ(change.children.size(), 1u);
    EXPECT_EQ(change.children[0].title, u"All Books");
    EXPECT_TRUE(change.children[0].checked);
}

TEST(ReaderSidebarMenu, ActionsReachTheModels)
{
    test::TestWorkspace ws;
    Book book;
    book.id = Uuid::random();
    auto entries = readerSidebarMenu(ws.reader(), *ws.model, book);
    entryTitled(entries, QStringLiteral("Highlights")).action();
    EXPECT_EQ(ws.reader().contentMode(), ReaderContentMode::highlights);
    entryTitled(entries, QStringLiteral("New Shelf…")).action();
    EXPECT_TRUE(ws.model->showNewShelf());

    int opened = 0;
    QObject context;
    // The count is read right after the action, so the notification has to arrive during the call
    // and not through the event loop.
    NotificationCenter::standard().observe(AppNotification::openSettings, &context, [&](const QVariant&) { ++opened; });
    entryTitled(entries, QStringLiteral("Manage Shelves…")).action();
    EXPECT_EQ(ws.model->settingsSection(), SettingsSection::shelves);
    EXPECT_EQ(opened, 1);
}

TEST(ReaderSidebarMenuPresenter, KeysOfAnEarlierMenuDoNothing)
{
    test::TestWorkspace ws;
    Book book;
    book.id = Uuid::random();
    ReaderSidebarMenuPresenter presenter;
    QMenu* first = presenter.buildMenu(readerSidebarMenu(ws.reader(), *ws.model, book));
    // The key is copied out as a string, so the first menu is not touched again once the next one
    // is built.
    const QString thumbnailsKey = first->actions().at(1)->data().toString();
    EXPECT_EQ(first->actions().at(1)->text(), u"Thumbnails");
    presenter.buildMenu(readerSidebarMenu(ws.reader(), *ws.model, book));
    presenter.performAction(thumbnailsKey);
    // The second menu has the same entries, yet the old key must not find its Thumbnails action:
    // the mode stays at its initial table of contents.
    EXPECT_EQ(ws.reader().contentMode(), ReaderContentMode::tableOfContents);
    presenter.performAction(QStringLiteral("unknown"));

    QMenu* current = presenter.buildMenu(readerSidebarMenu(ws.reader(), *ws.model, book));
    current->actions().at(1)->trigger();
    EXPECT_EQ(ws.reader().contentMode(), ReaderContentMode::thumbnails);
    // Check marks are set when the menu is built. The mode is now thumbnails, but this menu was
    // made before the switch and still shows the entry unchecked.
    EXPECT_TRUE(current->actions().at(1)->isChecked() == false);
}
