#include "reader/ReaderAnnotationsContent.h"
#include "reader/ReaderBookmarksContent.h"
#include "reader/ReaderItemViews.h"

#include "ReaderTestSupport.h"
#include "reader/OutlineCache.h"
#include "reader/surface/ReaderItemEditor.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace qf;

namespace {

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
        ReaderAnnotation b = a;
        b.id = Uuid::random();
        b.bookID = other.id;
        b.selectedText = QStringLiteral("elsewhere");
        snapshot.annotations[other.id] = {b};
        PageBookmark mark;
        mark.id = Uuid::random();
        mark.bookID = open.id;
        mark.pageIndex = 0;
        mark.note = QStringLiteral("  ");
        snapshot.bookmarks[open.id] = {mark};
    }
};

}  // namespace

TEST(ReaderAnnotationsContent, ScopeAndRows)
{
    test::TestWorkspace ws;
    test::StandardSettingsScope scope(ws.settings.settings);
    Library lib;
    ws.model->applySnapshot(lib.snapshot);
    ReaderAnnotationsContent list(*ws.model, lib.open);
    list.resize(280, 600);
    list.show();
    ASSERT_EQ(list.rows().size(), 1u);
    EXPECT_FALSE(list.showsEmptyState());
    // No shelf: the shelf segment is off and a tap on it changes nothing.
    EXPECT_FALSE(list.picker()->segment(true)->isEnabled());
    ws.reader().setItemScope(ReaderItemScope::shelf);
    list.rebuildNow();
    EXPECT_EQ(list.rows().size(), 1u);

    ws.model->selectShelf(lib.shelf.id);
    list.rebuildNow();
    EXPECT_TRUE(list.picker()->segment(true)->isEnabled());
    ASSERT_EQ(list.rows().size(), 2u);
    QCoreApplication::processEvents();
    if (const QByteArray out = qgetenv("QUIREFOLD_SCREENSHOTS"); !out.isEmpty())
        list.grab().save(QString::fromLocal8Bit(out) + QStringLiteral("/highlights-shelf.png"));
    EXPECT_EQ(list.rows()[0]->annotation().bookID, lib.other.id);  // "Another" < "Open Book"

    // The shelf goes away: the shared scope returns to this book.
    ws.model->selectShelf(std::nullopt);
    list.rebuildNow();
    EXPECT_EQ(ws.reader().itemScope(), ReaderItemScope::book);
    EXPECT_EQ(list.rows().size(), 1u);

    // Clicking the header opens the page.
    QTest::mouseClick(list.rows()[0]->header(), Qt::LeftButton);
    EXPECT_EQ(ws.reader().targetPage(), 4);

    // The context menu: style, no link without a library identity, delete.
    const auto menu = list.rows()[0]->contextMenu();
    ASSERT_GE(menu.size(), 2u);
    EXPECT_EQ(menu.front().title, u"Style");
    EXPECT_EQ(menu.back().title, u"Delete Highlight");
}

TEST(ReaderAnnotationsContent, NotesSaveAfterTheQuietPeriod)
{
    test::TestWorkspace ws;
    test::StandardSettingsScope scope(ws.settings.settings);
    Library lib;
    ws.model->applySnapshot(lib.snapshot);
    ReaderAnnotationsContent list(*ws.model, lib.open);
    list.show();
    ASSERT_EQ(list.rows().size(), 1u);
    ReaderNoteField* field = list.rows()[0]->noteField();
    EXPECT_EQ(field->toPlainText(), u"first note");
    field->setPlainText(QStringLiteral("a better note "));
    EXPECT_EQ(ws.model->annotations().at(lib.open.id)[0].note, u"first note");
    ws.clock->advance(std::chrono::milliseconds(500));
    EXPECT_EQ(ws.model->annotations().at(lib.open.id)[0].note, u"a better note");
    EXPECT_EQ(field->toPlainText(), u"a better note ");  // kept as typed

    // A newer note from elsewhere replaces the field's text.
    ws.model->updateAnnotationNote(ws.model->annotations().at(lib.open.id)[0], QStringLiteral("from the editor"));
    list.rebuildNow();
    EXPECT_EQ(field->toPlainText(), u"from the editor");
}

TEST(ReaderBookmarksContent, RowsTitlesAndMenu)
{
    test::TestWorkspace ws;
    test::StandardSettingsScope scope(ws.settings.settings);
    Library lib;
    ws.model->applySnapshot(lib.snapshot);
    OutlineCache outlines;
    ReaderBookmarksContent list(*ws.model, lib.open, &outlines);
    list.show();
    ASSERT_EQ(list.rows().size(), 1u);
    EXPECT_EQ(list.rows()[0]->rowTitle(), u"Bookmark");
    list.resize(280, 300);
    QCoreApplication::processEvents();
    if (const QByteArray out = qgetenv("QUIREFOLD_SCREENSHOTS"); !out.isEmpty())
        list.grab().save(QString::fromLocal8Bit(out) + QStringLiteral("/bookmarks.png"));
    const auto menu = list.rows()[0]->contextMenu();
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].title, u"Remove Bookmark");
    menu[0].action();
    list.rebuildNow();
    EXPECT_TRUE(list.showsEmptyState());
}
