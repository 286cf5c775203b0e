/*
 * Exercises the sorted item lists, scope switch and row texts of ReaderItemLists, and the delayed
 * note saving of AnnotationNoteEditor. The list tests keep items in a map keyed by book id and
 * pass a lookup callback over it, so no store is involved. The editor tests pass in a schedule
 * function that merely queues actions and a save callback that appends to a list. Each of them
 * types, lets the quiet period end by hand, and then reads what was written.
 */
#include "reader/AnnotationNoteEditor.h"
#include "reader/ReaderItemLists.h"

#include <gtest/gtest.h>

#include <map>

using namespace qf;
namespace L = ReaderItemLists;

namespace {

// The random id is what keeps two books with the same title apart, both as map keys and in the
// ordering test.
Book bookTitled(const QString& title)
{
    Book book;
    book.id = Uuid::random();
    book.title = title;
    return book;
}

ReaderAnnotation annotation(const Book& book, std::int64_t page, const char* text)
{
    ReaderAnnotation a;
    a.id = Uuid::random();
    a.bookID = book.id;
    a.pageIndex = page;
    a.selectedText = QString::fromLatin1(text);
    return a;
}

PageBookmark bookmark(const Book& book, std::int64_t page)
{
    PageBookmark b;
    b.id = Uuid::random();
    b.bookID = book.id;
    b.pageIndex = page;
    return b;
}

// The callback holds the map by reference, so the map has to outlive it. A book without an entry
// gives nullptr, not an empty vector, and the code under test has to cope with that.
template <class Item>
L::ItemsOfBook<Item> lookup(const std::map<Uuid, std::vector<Item>>& map)
{
    return [&map](const Uuid& id) -> const std::vector<Item>* {
        const auto it = map.find(id);
        return it == map.end() ? nullptr : &it->second;
    };
}

// Runs scheduled saves when the test says the quiet period is over.
struct ManualTimer {
    std::vector<std::function<void()>> pending;
    AnnotationNoteEditor::Schedule schedule()
    {
        return [this](std::function<void()> action) { pending.push_back(std::move(action)); };
    }
    // Runs everything queued so far, including saves that a later edit has made pointless; telling
    // those apart is left to the editor. The queue is moved out first, so an action that schedules
    // another one appends to the emptied member and not to the vector being walked, and the new
    // one waits for the next call.
    void elapse()
    {
        auto due = std::move(pending);
        pending.clear();
        for (auto& action : due)
            action();
    }
};

}  // namespace

TEST(ReaderItemLists, ShelfScopeOrdersByTitleCaseSensitivelyThenPage)
{
    const Book alpha = bookTitled(QStringLiteral("alpha"));
    const Book zeta = bookTitled(QStringLiteral("Zeta"));
    const Book zetaTwin = bookTitled(QStringLiteral("Zeta"));
    std::map<Uuid, std::vector<ReaderAnnotation>> annotations{
        {alpha.id, {annotation(alpha, 1, "a1")}},
        {zeta.id, {annotation(zeta, 2, "z2"), annotation(zeta, 7, "z7")}},
        {zetaTwin.id, {annotation(zetaTwin, 2, "t2"), annotation(zetaTwin, 3, "t3")}},
    };
    // Capital Z (U+005A) sorts before small a (U+0061), so both Zeta books come ahead of alpha,
    // although alpha is the open book and stands first in the list.
    const auto items = L::annotationItems(true, alpha, {alpha, zeta, zetaTwin}, lookup(annotations));
    QStringList order;
    for (const auto& item : items)
        order << *item.item.selectedText;
    // Same title: interleaved by page; on one page the earlier book in the list first.
    EXPECT_EQ(order, (QStringList{"z2", "t2", "t3", "z7", "a1"}));

    // Book scope: the open book's items only.
    EXPECT_EQ(L::annotationItems(false, zeta, {alpha, zeta, zetaTwin}, lookup(annotations)).size(), 2u);
    // This book has no entry in the map, so the lookup returns nullptr and the result has to be an
    // empty list.
    EXPECT_TRUE(L::annotationItems(false, bookTitled(QStringLiteral("x")), {}, lookup(annotations)).empty());
}

// Comparing raw UTF-16 units would fail twice here. The two spellings of é differ in length, and
// U+1F4D6 is stored as the surrogates D83D DCD6, whose first unit is below FFFD although the
// character itself is above it.
TEST(ReaderItemLists, CanonicallyEquivalentTitlesAreEqual)
{
    EXPECT_EQ(L::compareTitles(QStringLiteral("Caf\u00e9"), QStringLiteral("Cafe\u0301")), 0);
    EXPECT_LT(L::compareTitles(QStringLiteral("Zeta"), QStringLiteral("alpha")), 0);
    EXPECT_LT(L::compareTitles(QStringLiteral("Ab"), QStringLiteral("Abc")), 0);
    // Scalar order: a character beyond the basic plane sorts after U+FFFD.
    EXPECT_LT(L::compareTitles(QStringLiteral("\ufffd"), QString::fromUcs4(U"\U0001F4D6")), 0);
}

TEST(ReaderItemLists, DisabledShelfScopeNeverListsTheLibrary)
{
    const Book open = bookTitled(QStringLiteral("Open"));
    const Book other = bookTitled(QStringLiteral("Other"));
    std::map<Uuid, std::vector<PageBookmark>> bookmarks{{open.id, {bookmark(open, 3)}},
                                                        {other.id, {bookmark(other, 1)}}};
    const bool shelf = L::listsShelf(true, false);
    EXPECT_FALSE(shelf);
    // The other book's bookmark is on an earlier page, so it would show up, and change the count,
    // if the scope let it in.
    const auto items = L::bookmarkItems(shelf, open, {open, other}, lookup(bookmarks));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].book.id, open.id);

    const auto segments = L::scopeSegments(true, false);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].title, u"This Book");
    // With the shelf scope disabled the selection falls back to the open book, while the shelf
    // segment stays in place, dimmed.
    EXPECT_TRUE(segments[0].selected);
    EXPECT_FALSE(segments[1].enabled);
    EXPECT_DOUBLE_EQ(segments[1].opacity, 0.4);
    EXPECT_EQ(segments[1].systemImage, u"books.vertical");
    EXPECT_TRUE(L::scopeSegments(true, true)[1].selected);
}

TEST(ReaderItemLists, RowTexts)
{
    const Book book = bookTitled(QStringLiteral("B"));
    PageBookmark b = bookmark(book, 0);
    EXPECT_EQ(L::pageText(b.pageIndex), u"Page 1");
    // A title of nothing but blanks counts as missing: the chapter name takes its place, and
    // without a chapter the word "Bookmark".
    b.title = QStringLiteral("   ");
    EXPECT_EQ(L::bookmarkRowTitle(b, QStringLiteral("Chapter 2")), u"Chapter 2");
    EXPECT_EQ(L::bookmarkRowTitle(b, std::nullopt), u"Bookmark");
    b.title = QStringLiteral("  Mine \n");
    EXPECT_EQ(L::bookmarkRowTitle(b, QStringLiteral("Chapter 2")), u"Mine");
    b.note = QStringLiteral(" \n ");
    EXPECT_FALSE(L::bookmarkNoteLine(b));
    // Blanks decide whether there is a note line at all, but a note with content is shown
    // untrimmed, unlike the title above.
    b.note = QStringLiteral(" kept as stored ");
    EXPECT_EQ(L::bookmarkNoteLine(b), u" kept as stored ");

    ReaderAnnotation a = annotation(book, 0, "t");
    // An underline has a red bar whatever color is stored, here green.
    a.kind = ReaderAnnotationKind::underline;
    a.color = ReaderAnnotationColor::green;
    EXPECT_EQ(L::barColor(a), ReaderAnnotationColor::red);
    EXPECT_EQ(L::deleteTitle(ReaderAnnotationKind::strikeOut), u"Delete Strikethrough");
    EXPECT_EQ(L::highlightsEmptyState().title, u"No Highlights");
    EXPECT_EQ(L::bookmarksEmptyState().icon, AppIcon::bookmark);
}

TEST(AnnotationNoteEditor, SavesTheLastTextAfterTheQuietPeriod)
{
    ManualTimer timer;
    QStringList saved;
    AnnotationNoteEditor editor(QStringLiteral("old"), timer.schedule(), [&](const QString& n) { saved << n; });
    editor.edit(QStringLiteral("o"));
    editor.edit(QStringLiteral("ol"));
    editor.edit(QStringLiteral("old"));  // back to the stored text: nothing to write
    timer.elapse();
    EXPECT_TRUE(saved.isEmpty());

    // Two edits in one quiet period lead to a single save, of the later text with its trailing
    // space.
    editor.edit(QStringLiteral("new"));
    editor.edit(QStringLiteral("newer "));
    timer.elapse();
    EXPECT_EQ(saved, (QStringList{"newer "}));
    // Return saves at once, even unchanged.
    editor.submit();
    EXPECT_EQ(saved.size(), 2);
    // The store's trimmed echo of the save leaves the field as typed.
    EXPECT_FALSE(editor.storedNoteChanged(QStringLiteral("newer")));
    EXPECT_EQ(editor.text(), u"newer ");
}

TEST(AnnotationNoteEditor, StaleTextNeverOverwritesANewerNote)
{
    ManualTimer timer;
    QStringList saved;
    AnnotationNoteEditor editor(QStringLiteral("first"), timer.schedule(), [&](const QString& n) { saved << n; });
    // This draft is still unsaved when the stored note changes. The newer note replaces it, the
    // call reports that with true, and the save already queued must then write nothing.
    editor.edit(QStringLiteral("first draft"));
    // The note is changed elsewhere before the quiet period ends.
    EXPECT_TRUE(editor.storedNoteChanged(QStringLiteral("from the editor")));
    EXPECT_EQ(editor.text(), u"from the editor");
    timer.elapse();
    EXPECT_TRUE(saved.isEmpty());
    editor.submit();
    EXPECT_EQ(saved, (QStringList{"from the editor"}));
}

TEST(AnnotationNoteEditor, ScheduledSavesOutliveTheField)
{
    ManualTimer timer;
    QStringList saved;
    {
        // The editor is gone before the timer fires, so the queued action must not reach back into
        // it. The timer and the list are declared outside the block because both are used
        // afterwards.
        AnnotationNoteEditor editor(QString(), timer.schedule(), [&](const QString& n) { saved << n; });
        editor.edit(QStringLiteral("typed"));
    }
    timer.elapse();
    EXPECT_EQ(saved, (QStringList{"typed"}));
}
