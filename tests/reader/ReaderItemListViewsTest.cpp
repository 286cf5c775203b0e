/*
 * Drives the highlight and bookmark panels of the reader's sidebar through real widgets, sending
 * mouse, key, context menu and accessibility events and comparing what the list shows with what
 * the workspace model holds. Data goes in as a snapshot applied to the model before a panel is
 * built, and comes back through list rows, the reader's target page or the model's annotations.
 * After a change to the model or to the scope, a test calls rebuildNow before it reads the rows
 * again. Menus are captured by a presenter that is swapped in, and delayed saves are released by
 * moving the workspace's clock, so neither needs a user or real waiting. The last test reads
 * pixels instead and checks the painted colours and the right margin.
 */
#include "reader/ReaderAnnotationsContent.h"
#include "reader/ReaderBookmarksContent.h"
#include "reader/ReaderItemViews.h"

#include "ReaderTestSupport.h"
#include "reader/OutlineCache.h"
#include "home/HomeMenus.h"
#include "model/KitResources.h"
#include "reader/surface/ReaderItemEditor.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QAbstractScrollArea>
#include <QScrollBar>

#include <cmath>
#include <QTest>

#include <gtest/gtest.h>

using namespace qf;

namespace {

// Two books on one shelf, each with one highlight on page index 4, and a bookmark in the open
// book. The tests change the snapshot before applying it, and look things up in it by open.id.
struct Library {
    Book open;
    Book other;
    Shelf shelf;
    LibrarySnapshot snapshot;

    Library()
    {
        open.id = Uuid::random();
        open.title = QStringLiteral("Open Book");
        open.relativePath = QStringLiteral("open.pdf");
        other.id = Uuid::random();
        other.title = QStringLiteral("Another");
        other.relativePath = QStringLiteral("other.pdf");
        shelf.id = Uuid::random();
        shelf.name = QStringLiteral("Shelf");
        // The snapshot takes copies, so the ids, titles and paths have to be filled in before this
        // line.
        snapshot.books = {open, other};
        snapshot.shelves = {shelf};
        snapshot.memberships[open.id] = {shelf.id};
        snapshot.memberships[other.id] = {shelf.id};
        ReaderAnnotation a;
        a.id = Uuid::random();
        a.bookID = open.id;
        a.pageIndex = 4;
        a.selectedText = QStringLiteral("marked words");
        a.note = QStringLiteral("first note");
        snapshot.annotations[open.id] = {a};
        // Starting from a copy leaves both highlights with the same page and note. The fresh id,
        // the book and the selected text are what tell them apart.
        ReaderAnnotation b = a;
        b.id = Uuid::random();
        b.bookID = other.id;
        b.selectedText = QStringLiteral("elsewhere");
        snapshot.annotations[other.id] = {b};
        PageBookmark mark;
        mark.id = Uuid::random();
        mark.bookID = open.id;
        mark.pageIndex = 0;
        // Only spaces, so that the bookmark test can check that such a note counts as no note.
        mark.note = QStringLiteral("  ");
        snapshot.bookmarks[open.id] = {mark};
    }
};

// Reads the menus the lists would open, without opening any.
struct MenuRecorder {
    // One entry for each menu asked for, in order. The items are copied, so their actions can
    // still be run after the event that asked for the menu has returned.
    std::vector<std::vector<MenuItem>> shown;
    MenuRecorder()
    {
        // The presenter keeps a pointer to this recorder, so the recorder must stay where it is
        // for as long as the presenter is installed.
        setMenuPresenter([this](const std::vector<MenuItem>& items, const QPoint&, QWidget*) { shown.push_back(items); });
    }
    // Takes the presenter out again; otherwise a later menu would call into a recorder that is
    // gone.
    ~MenuRecorder() { setMenuPresenter({}); }
};

}  // namespace

// Follows the scope from the book to the shelf and back, then opens and deletes a highlight. The
// order matters: the shelf scope is requested before there is a shelf, and the deletion comes last
// because it empties the list.
TEST(ReaderAnnotationsContent, ScopeAndRows)
{
    test::TestWorkspace ws;
    test::StandardSettingsScope scope(ws.settings.settings);
    Library lib;
    ws.model->applySnapshot(lib.snapshot);
    ReaderAnnotationsContent content(*ws.model, lib.open);
    content.resize(280, 600);
    content.show();
    ReaderAnnotationList* list = content.list();
    ASSERT_EQ(list->items().size(), 1u);
    EXPECT_FALSE(content.showsEmptyState());
    // No shelf: the shelf segment is off and a tap on it changes nothing.
    EXPECT_FALSE(content.picker()->segment(true)->isEnabled());
    ws.reader().setItemScope(ReaderItemScope::shelf);
    content.rebuildNow();
    EXPECT_EQ(list->items().size(), 1u);

    // The scope is not set again here. The shelf scope requested above takes effect once a shelf
    // is selected, and the list grows from one row to two.
    ws.model->selectShelf(lib.shelf.id);
    content.rebuildNow();
    EXPECT_TRUE(content.picker()->segment(true)->isEnabled());
    ASSERT_EQ(list->items().size(), 2u);
    EXPECT_TRUE(list->showsBookTitle());
    QCoreApplication::processEvents();
    if (const QByteArray out = qgetenv("QUIREFOLD_SCREENSHOTS"); !out.isEmpty())
        content.grab().save(QString::fromLocal8Bit(out) + QStringLiteral("/highlights-shelf.png"));
    // Both highlights are on page index 4 and the snapshot names the open book first, so neither
    // page nor snapshot order would put this one on top.
    EXPECT_EQ(list->items()[0].item.bookID, lib.other.id);  // "Another" < "Open Book"

    // The shelf goes away: the shared scope returns to this book.
    ws.model->selectShelf(std::nullopt);
    content.rebuildNow();
    EXPECT_EQ(ws.reader().itemScope(), ReaderItemScope::book);
    EXPECT_EQ(list->items().size(), 1u);
    EXPECT_FALSE(list->showsBookTitle());

    // Clicking the header opens the page; the note is no button.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->noteRect(0).center());
    // This has to be checked before the header is clicked: the target page is still unset here, so
    // a note click that navigated would show.
    EXPECT_FALSE(ws.reader().targetPage().has_value());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->headerRect(0).center());
    EXPECT_EQ(ws.reader().targetPage(), 4);

    // The context menu: style first, delete last.
    MenuRecorder menus;
    // The event carries the point twice, in viewport and in global coordinates. It goes to the
    // viewport because headerRect is given in the viewport's coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, list->headerRect(0).center(),
                            list->viewport()->mapToGlobal(list->headerRect(0).center()));
    QApplication::sendEvent(list->viewport(), &event);
    ASSERT_EQ(menus.shown.size(), 1u);
    const QStringList outline = menuOutline(menus.shown[0]);
    EXPECT_EQ(outline.front(), u"Style>");
    EXPECT_EQ(outline.back(), u"Delete Highlight");
    // Runs the recorded delete entry as if it had been chosen. The scope is the open book again,
    // which had one highlight, so the list is empty although the other book keeps its own.
    menus.shown[0].back().action();
    content.rebuildNow();
    EXPECT_TRUE(content.showsEmptyState());
}

TEST(ReaderAnnotationsContent, NotesSaveAfterTheQuietPeriodAndFollowNewerNotes)
{
    test::TestWorkspace ws;
    test::StandardSettingsScope scope(ws.settings.settings);
    Library lib;
    // A copy with its own id, on page index 7, so it sorts behind the one on page index 4. It is
    // row 1 in the list and also index 1 in the model's annotations, which the last check relies
    // on.
    ReaderAnnotation bare = lib.snapshot.annotations[lib.open.id][0];
    bare.id = Uuid::random();
    bare.pageIndex = 7;
    bare.selectedText = QString();  // no header: only the note
    bare.note.clear();
    lib.snapshot.annotations[lib.open.id].push_back(bare);
    ws.model->applySnapshot(lib.snapshot);
    ReaderAnnotationsContent content(*ws.model, lib.open);
    content.resize(280, 600);
    content.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
    ReaderAnnotationList* list = content.list();
    ASSERT_EQ(list->items().size(), 2u);
    EXPECT_TRUE(list->headerRect(1).isEmpty());
    EXPECT_EQ(list->noteText(0), u"first note");

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->noteRect(0).center());
    // The list uses one editor and lays it over the note being edited. The same pointer therefore
    // serves again further down, when the note of row 1 is clicked.
    ReaderNoteField* field = list->noteEditor();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->geometry(), list->noteRect(0));
    EXPECT_EQ(field->toPlainText(), u"first note");
    // Measured while the note has one line. The text set next has two line breaks and so three
    // lines, which must add exactly two line spacings.
    const int oneLine = list->rowRect(0).height();
    field->setPlainText(QStringLiteral("a better note \nwith\nthree lines"));
    EXPECT_EQ(list->rowRect(0).height(), oneLine + 2 * QFontMetrics(field->font()).lineSpacing());
    EXPECT_EQ(field->geometry(), list->noteRect(0));  // the rows below made room
    // QRect's bottom is top + height - 1, so adjoining rows differ by one here, with neither gap
    // nor overlap.
    EXPECT_EQ(list->rowRect(1).top(), list->rowRect(0).bottom() + 1);
    EXPECT_EQ(ws.model->annotations().at(lib.open.id)[0].note, u"first note");
    // Until now the model still had the old note: typing only starts the quiet period. Moving the
    // clock by its 500 ms triggers the save at once.
    ws.clock->advance(std::chrono::milliseconds(500));
    EXPECT_EQ(ws.model->annotations().at(lib.open.id)[0].note, u"a better note \nwith\nthree lines");

    // Typing back to the stored text within the quiet period writes nothing.
    field->setPlainText(QStringLiteral("x"));
    field->setPlainText(QStringLiteral("a better note \nwith\nthree lines"));
    ws.clock->advance(std::chrono::milliseconds(500));
    EXPECT_EQ(ws.model->annotations().at(lib.open.id)[0].note, u"a better note \nwith\nthree lines");

    // Leaving the field paints the note as typed.
    list->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->isHidden());
    EXPECT_EQ(list->noteText(0), u"a better note \nwith\nthree lines");

    // A newer note from elsewhere replaces the row's text.
    ws.model->updateAnnotationNote(ws.model->annotations().at(lib.open.id)[0], QStringLiteral("from the editor"));
    content.rebuildNow();
    EXPECT_EQ(list->noteText(0), u"from the editor");
    EXPECT_EQ(list->rowRect(0).height(), oneLine);

    // Return in the field saves at once; the row of the bare annotation has only its note.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->noteRect(1).center());
    // Identifies the note under the shared editor by annotation id, not by row.
    ASSERT_EQ(list->editedAnnotation(), bare.id);
    EXPECT_EQ(field->toPlainText(), QString());
    QTest::keyClicks(field, QStringLiteral("bare"));
    QTest::keyClick(field, Qt::Key_Return);
    // The clock has not moved since the typing, so the note can be here only because Return saved
    // it without waiting for the quiet period.
    EXPECT_EQ(ws.model->annotations().at(lib.open.id)[1].note, u"bare");
}

TEST(ReaderAnnotationsContent, KeyboardMovesOpensEditsAndAsksForTheMenu)
{
    test::TestWorkspace ws;
    test::StandardSettingsScope scope(ws.settings.settings);
    Library lib;
    // Adds page indexes 10 to 39 behind the existing 4, which makes 31 rows: row 0 is page index
    // 4, row 1 is 10 and row 30 is 39. That is more than the 400 pixel window can hold, so End has
    // to scroll.
    for (int i = 0; i < 30; ++i) {
        ReaderAnnotation a = lib.snapshot.annotations[lib.open.id][0];
        a.id = Uuid::random();
        a.pageIndex = 10 + i;
        lib.snapshot.annotations[lib.open.id].push_back(a);
    }
    ws.model->applySnapshot(lib.snapshot);
    QWidget window;
    window.resize(260, 400);
    // The window owns the panel and is declared after the workspace, so the panel is destroyed
    // before the model it refers to.
    auto* content = new ReaderAnnotationsContent(*ws.model, lib.open, &window);
    content->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ReaderAnnotationList* list = content->list();
    ASSERT_EQ(list->rowCount(), 31);
    // The comparison image must be taken without focus, or the focus mark would be in both images.
    list->clearFocus();
    const QImage unfocused = list->grab().toImage();
    list->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(list->focusRow(), 0);
    QCoreApplication::processEvents();
    EXPECT_NE(list->grab().toImage(), unfocused);  // the focus row is marked

    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    // Focus began on row 0, so one Down leads to row 1, whose page index is 10.
    EXPECT_EQ(ws.reader().targetPage(), 10);
    // The last row comes into view.
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(list->focusRow(), 30);
    // Row rectangles move with the scrolling, so a top of at least 0 and a bottom within the
    // viewport's height mean that the whole row is in view.
    EXPECT_GE(list->rowRect(30).top(), 0);
    EXPECT_LE(list->rowRect(30).bottom(), list->viewport()->height());
    EXPECT_GT(list->verticalScrollBar()->value(), 0);

    // The menu key asks for the focus row's menu.
    MenuRecorder menus;
    // A keyboard request has no useful position, here the origin, so the row must come from the
    // focus. It is sent to the list itself, which holds the focus, and not to the viewport.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), list->mapToGlobal(QPoint()));
    QApplication::sendEvent(list, &key);
    ASSERT_EQ(menus.shown.size(), 1u);
    EXPECT_EQ(menus.shown[0].back().title, u"Delete Highlight");

    // Tab goes into the focus row's note, Shift+Tab comes back.
    QTest::keyClick(list, Qt::Key_Tab);
    ASSERT_EQ(list->editedAnnotation(), list->items()[30].item.id);
    ASSERT_TRUE(list->noteEditor()->hasFocus());
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the test sends that pair.
    QTest::keyClick(list->noteEditor(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(list->hasFocus());
    EXPECT_FALSE(list->editedAnnotation().has_value());
}

TEST(ReaderAnnotationsContent, AssistiveTechnologyReadsAndPressesThePaintedRows)
{
    test::TestWorkspace ws;
    test::StandardSettingsScope scope(ws.settings.settings);
    Library lib;
    ws.model->applySnapshot(lib.snapshot);
    ReaderAnnotationsContent content(*ws.model, lib.open);
    content.resize(280, 400);
    content.show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(content.list());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), u"Highlights");
    // One painted row gives two accessible children, although neither is a widget. The bookmark
    // list further down gives one child per row instead.
    ASSERT_EQ(iface->childCount(), 2);  // the header and the note
    QAccessibleInterface* header = iface->child(0);
    EXPECT_EQ(header->text(QAccessible::Name), u"marked words");
    // Page indexes count from 0 and spoken pages from 1, so index 4 reads as page 5.
    EXPECT_EQ(header->text(QAccessible::Description), u"Page 5");
    QAccessibleInterface* note = iface->child(1);
    EXPECT_EQ(note->role(), QAccessible::EditableText);
    EXPECT_EQ(note->text(QAccessible::Value), u"first note");
    header->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(ws.reader().targetPage(), 4);
}

TEST(ReaderBookmarksContent, RowsTitlesMenuAndOpening)
{
    test::TestWorkspace ws;
    test::StandardSettingsScope scope(ws.settings.settings);
    Library lib;
    PageBookmark titled = lib.snapshot.bookmarks[lib.open.id][0];
    titled.id = Uuid::random();
    titled.pageIndex = 9;
    // The spaces around the title are there to show that the row trims them.
    titled.title = QStringLiteral("  Chapter Two ");
    titled.note = QStringLiteral("read again");
    lib.snapshot.bookmarks[lib.open.id].push_back(titled);
    ws.model->applySnapshot(lib.snapshot);
    OutlineCache outlines;
    // The panel keeps company with a pointer to outlines, which is declared first and so outlives
    // it.
    ReaderBookmarksContent content(*ws.model, lib.open, &outlines);
    content.resize(280, 300);
    content.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));
    ReaderBookmarkList* list = content.list();
    ASSERT_EQ(list->rows().size(), 2u);
    EXPECT_EQ(list->rows()[0].title, u"Bookmark");
    EXPECT_FALSE(list->rows()[0].note.has_value());  // a blank note shows no line
    EXPECT_EQ(list->rows()[1].title, u"Chapter Two");
    EXPECT_EQ(list->rows()[1].note, u"read again");
    EXPECT_GT(list->rowRect(1).height(), list->rowRect(0).height());
    QCoreApplication::processEvents();
    if (const QByteArray out = qgetenv("QUIREFOLD_SCREENSHOTS"); !out.isEmpty())
        content.grab().save(QString::fromLocal8Bit(out) + QStringLiteral("/bookmarks.png"));

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(1).center());
    EXPECT_EQ(ws.reader().targetPage(), 9);
    list->setFocus(Qt::TabFocusReason);
    // The click above was on row 1, so Home is needed before Return can open row 0, whose page
    // index is 0.
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(ws.reader().targetPage(), 0);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    ASSERT_EQ(iface->childCount(), 2);
    EXPECT_EQ(iface->child(1)->text(QAccessible::Name), u"Chapter Two");
    EXPECT_EQ(iface->child(1)->text(QAccessible::Description), u"Page 10, read again");

    const auto menu = list->rowMenu(0);
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.back().title, u"Remove Bookmark");
    // Removes the untitled bookmark. The titled one then moves up from row 1 to row 0, which is
    // why the next removal asks for row 0 again.
    menu.back().action();
    content.rebuildNow();
    ASSERT_EQ(list->rows().size(), 1u);
    list->rowMenu(0).back().action();
    content.rebuildNow();
    EXPECT_TRUE(content.showsEmptyState());
}

namespace {

QPalette darkWindowPalette()
{
    QPalette dark;
    // Qt looks colours up by group, and a test window may be active or not, so all three groups
    // get the same dark colours.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        dark.setColor(group, QPalette::Window, QColor(36, 36, 38));
        dark.setColor(group, QPalette::WindowText, QColor(236, 236, 236));
        dark.setColor(group, QPalette::Base, QColor(30, 30, 32));
        dark.setColor(group, QPalette::Text, QColor(236, 236, 236));
        dark.setColor(group, QPalette::Button, QColor(50, 50, 52));
        dark.setColor(group, QPalette::ButtonText, QColor(236, 236, 236));
    }
    return dark;
}

// The scrolling part of a list: the tallest scroll area inside it.
QAbstractScrollArea* scroller(QWidget* list)
{
    // Looks through all descendants, but not at the list itself. Hidden areas are skipped, the
    // first one wins at equal height, and the result is null if none is visible.
    QAbstractScrollArea* best = nullptr;
    for (auto* area : list->findChildren<QAbstractScrollArea*>())
        if (area->isVisible() && (!best || area->height() > best->height()))
            best = area;
    return best;
}

}  // namespace

// The rows take their colours from the window they are shown in, at paint time, and keep a margin
// on the right of the viewport, clear of the scroll bar.
TEST(ReaderItemLists, RowsFollowTheWindowPaletteAndStayClearOfTheScrollBar)
{
    test::TestWorkspace ws;
    test::StandardSettingsScope scope(ws.settings.settings);
    Library lib;
    // With the one from the library this makes 41 rows, every second added one with a note. They
    // overflow the 600 pixel window, so the scroll bar that the margin is measured against is
    // shown.
    for (int i = 0; i < 40; ++i) {
        ReaderAnnotation a = lib.snapshot.annotations[lib.open.id][0];
        a.id = Uuid::random();
        a.pageIndex = i;
        a.selectedText = QStringLiteral("Marked words on a page that wrap onto a second line in the sidebar");
        a.note = i % 2 ? QStringLiteral("A note") : QString();
        lib.snapshot.annotations[lib.open.id].push_back(a);
    }
    ws.model->applySnapshot(lib.snapshot);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QWidget window;
        if (dark)
            window.setPalette(darkWindowPalette());
        window.setAutoFillBackground(true);
        window.resize(230, 600);
        auto* list = new ReaderAnnotationsContent(*ws.model, lib.open, &window);
        list->setGeometry(window.rect());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        QAbstractScrollArea* area = scroller(list);
        ASSERT_NE(area, nullptr);
        ASSERT_TRUE(area->verticalScrollBar()->isVisible());
        const QImage image = window.grab().toImage();
        if (const QByteArray out = qgetenv("QUIREFOLD_SCREENSHOTS"); !out.isEmpty())
            image.save(QString::fromLocal8Bit(out) + (dark ? QStringLiteral("/highlights-dark.png")
                                                           : QStringLiteral("/highlights-light.png")));
        const QColor background = window.palette().color(QPalette::Window);
        // The viewport's rectangle in window coordinates, so that it can index the grabbed image
        // directly. The scroll bar lies outside it and is not counted.
        const QRect viewport(area->viewport()->mapTo(&window, QPoint(0, 0)), area->viewport()->size());
        // Counts light pixels, in the dark pass only. The limit below is a fiftieth of the
        // viewport's area, two percent, which leaves room for strokes of text but not for a filled
        // field.
        int glaring = 0;
        // Covers the last 12 columns of the viewport, from right - 11 to right. A lightness
        // difference of up to 6 still passes as background.
        int inMargin = 0;
        int darkInk = 0;  // ink darker than the dark background cannot be read on it
        // Starts at 1, the ratio of a colour with itself. The highest value is kept because the
        // soft edges of letters contrast less than their strokes.
        double best = 1;
        for (int y = viewport.top(); y <= viewport.bottom(); ++y)
            for (int x = viewport.left(); x <= viewport.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                best = std::max(best, QuirefoldPalette::contrastRatio(pixel, background));
                if (dark && pixel.lightnessF() > 0.8)
                    ++glaring;
                // The dark background (36, 36, 38) has a lightness of about 37, so a pixel counts
                // once it falls below about 21.
                if (dark && pixel.lightness() < background.lightness() - 16)
                    ++darkInk;
                // The right margin of the rows: nothing but the background.
                if (x > viewport.right() - 12 && std::abs(pixel.lightness() - background.lightness()) > 6)
                    ++inMargin;
            }
        EXPECT_EQ(inMargin, 0);
        EXPECT_GE(best, 4.5);  // the text reads on the background
        // No light fields on the dark sidebar: only strokes of text are light.
        EXPECT_LT(glaring, viewport.width() * viewport.height() / 50);
        EXPECT_EQ(darkInk, 0);
    }
}
