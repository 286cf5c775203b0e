/*
 * Checks that what a reader does to a book shows in the workspace's memory and reaches its store:
 * positions, pages read, bookmarks, highlights, shelves and page counts. The fixture opens a
 * library with one twelve-page PDF; a test then edits through `ws()`, compares the values in
 * memory, and compares the store's own rows through `stored()`. Many edits show in memory at once
 * while the write and any reload finish later, so checks placed before `settle()` or `waitFor()`
 * test the immediate effect and those after it the stored one. References into the workspace's
 * maps are best fetched again after such a wait, since a reload can replace the lists.
 */
#include "WorkspaceTestSupport.h"

#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace qf {
namespace {

using test::samplePdf;
using test::WorkspaceFixture;

class WorkspaceReadingTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first because `createLibrary` and `book` belong to it.
        WorkspaceFixture::SetUp();
        createLibrary({{"Atlas.pdf", samplePdf(12, "Atlas")}});
        // A copy, so it doesn't follow later changes. Tests pass it to name the book and call
        // `book("Atlas.pdf")` again where they need the current title or page count.
        atlas = *book("Atlas.pdf");
    }

    // The stored rows, read back through a fresh snapshot of the store.
    LibrarySnapshot stored()
    {
        // Pending work runs first, so that the test's earlier edits are in the snapshot. Calling
        // `stored()` therefore also lets waiting reloads reach the workspace.
        settle();
        QFuture<TakeOnce<LibrarySnapshot>> snapshot = ws().store()->snapshot(std::nullopt);
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value. If the wait runs out, `result()` below still blocks until the future
        // has its result.
        EXPECT_TRUE(waitFor([&] { return snapshot.isFinished(); }));
        return snapshot.result().take();
    }

    // Builds a highlight without adding it anywhere. The random identifier keeps two with the same
    // page and date distinct, which the ordering test relies on; kind and colour keep their
    // defaults.
    ReaderAnnotation annotation(std::int64_t page, Date createdAt)
    {
        ReaderAnnotation a;
        a.id = Uuid::random();
        a.bookID = atlas.id;
        a.pageIndex = page;
        a.rects = {ReaderAnnotationRect{1, 2, 3, 4}};
        a.createdAt = createdAt;
        a.updatedAt = createdAt;
        return a;
    }

    Book atlas;
};

TEST_F(WorkspaceReadingTest, ReadingStatesReachTheStoreEvenWhenTheCacheKeepsItsOwn)
{
    const ReadingState first(atlas.id, 4, 0.5, 1.5, ReaderDisplayMode::singlePage, 100);
    ws().saveReadingState(first);
    // Created after the first save, so the count covers the second save alone.
    QSignalSpy states(&ws(), &WorkspaceViewModel::readingStatesChanged);

    // Only the scroll position and the date change: the cache keeps its state.
    const ReadingState scrolled(atlas.id, 4, 0.25, 1.5, ReaderDisplayMode::singlePage, 200);
    ws().saveReadingState(scrolled);
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(ws().readingStates().at(atlas.id).scrollPosition, 0.5);
    EXPECT_EQ(stored().readingStates.at(atlas.id).scrollPosition, 0.25);

    // Zoom 5.0 and 0.1 are kept as they are; a NaN or infinite number never reaches the store:
    // such a scroll position is dropped, and such a zoom keeps the zoom saved before.
    Date stamp = 300;
    // Each pass changes the zoom, which the cache does take over, unlike a scroll position alone.
    // The rising stamp (301, then 302) makes each state newer than the one before. The last zoom,
    // 0.1, is the one the next loop expects to survive.
    for (const double zoom : {5.0, 0.1}) {
        ws().saveReadingState(ReadingState(atlas.id, 4, 0.25, zoom, ReaderDisplayMode::singlePage, ++stamp));
        EXPECT_EQ(ws().readingStates().at(atlas.id).zoomScale, zoom);
        EXPECT_EQ(stored().readingStates.at(atlas.id).zoomScale, zoom);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Starts one above the saved page 4 and rises to 5, 6 and 7. A save refused as a whole because
    // of its bad numbers would leave the old page behind and fail the check.
    std::int64_t page = 5;
    for (const double zoom : {infinity, -infinity, nan}) {
        ws().saveReadingState(ReadingState(atlas.id, page, nan, zoom, ReaderDisplayMode::singlePage, ++stamp));
        const ReadingState saved = stored().readingStates.at(atlas.id);
        EXPECT_EQ(saved.pageIndex, page);
        EXPECT_FALSE(saved.scrollPosition);
        EXPECT_EQ(saved.zoomScale, 0.1) << zoom;
        EXPECT_EQ(ws().readingStates().at(atlas.id).zoomScale, 0.1) << zoom;
        ++page;
    }
    EXPECT_FALSE(ws().errorMessage());
}

// The store keeps no negative page: the workspace neither caches nor sends one.
TEST_F(WorkspaceReadingTest, NegativePagesAreRefusedAsTheStoreRefusesThem)
{
    ws().saveReadingState(ReadingState(atlas.id, 2, std::nullopt, std::nullopt, ReaderDisplayMode::singlePage, 100));
    // Dated after the valid state (200 against 100), so its negative page is the reason for
    // refusal and not its age.
    ws().saveReadingState(ReadingState(atlas.id, -3, std::nullopt, std::nullopt, ReaderDisplayMode::singlePage, 200));
    EXPECT_EQ(ws().readingStates().at(atlas.id).pageIndex, 2);
    EXPECT_EQ(stored().readingStates.at(atlas.id).pageIndex, 2);

    ws().toggleBookmark(atlas, -3);
    // Passes both when the book has no entry and when its list is empty, as either means that no
    // bookmark is shown.
    EXPECT_FALSE(ws().bookmarks().contains(atlas.id) && !ws().bookmarks().at(atlas.id).empty());
    ws().saveBookmark(atlas.id, -3, QStringLiteral("below the first page"));
    EXPECT_FALSE(ws().bookmarks().contains(atlas.id) && !ws().bookmarks().at(atlas.id).empty());
    // `stored()` settles before it reads, so the store's refusal has also had time to become the
    // error message checked below.
    const LibrarySnapshot snapshot = stored();
    EXPECT_FALSE(snapshot.bookmarks.contains(atlas.id));
    // The note's page is refused by the store with its error, as before.
    EXPECT_TRUE(ws().errorMessage());
    // A reload brings in what the store holds, so a negative page kept there would appear in
    // memory now.
    ws().reloadSnapshot(ws().store());
    settle();
    EXPECT_FALSE(ws().bookmarks().contains(atlas.id) && !ws().bookmarks().at(atlas.id).empty());
}

// SQLite keeps infinities: a stored infinite zoom or scroll position reaches neither the
// reading states in memory nor the views.
TEST_F(WorkspaceReadingTest, InfiniteValuesInTheDatabaseAreNoPosition)
{
    // Written straight to the database, past the checks that a save through the workspace meets.
    // 9e999 is too large for a double, so SQLite reads it as infinity, and -9e999 as negative
    // infinity. The page is an ordinary 3, to show that the rest of the row is still used.
    rawDatabase()->run("INSERT OR REPLACE INTO reading_states (bookID, pageIndex, scrollPosition, zoomScale, "
                       "updatedAt, displayMode) VALUES (?, 3, 9e999, -9e999, 1000, 'singlePage')",
                       atlas.id);
    ws().reloadSnapshot(ws().store());
    settle();
    // `at()` throws when the book has no state, so dropping the whole row instead of its two
    // infinite values would fail here.
    const ReadingState& state = ws().readingStates().at(atlas.id);
    EXPECT_EQ(state.pageIndex, 3);
    EXPECT_FALSE(state.scrollPosition);
    EXPECT_FALSE(state.zoomScale);
}

TEST_F(WorkspaceReadingTest, DisplayModeAndOpeningAtAPageSaveTheState)
{
    // The test saves no state before this, so setting the mode has to create one. Opening at page
    // 7 must then change the page and carry the two-page mode over.
    ws().setDisplayMode(ReaderDisplayMode::twoPages, atlas);
    EXPECT_EQ(ws().readingStates().at(atlas.id).displayMode, ReaderDisplayMode::twoPages);
    ws().openBookAtPage(atlas, 7);
    EXPECT_EQ(ws().readingStates().at(atlas.id).pageIndex, 7);
    EXPECT_EQ(ws().readingStates().at(atlas.id).displayMode, ReaderDisplayMode::twoPages);
    EXPECT_EQ(ws().reader()->targetPage(), 7);
    EXPECT_TRUE(ws().screen().isReader());
    EXPECT_EQ(stored().readingStates.at(atlas.id).pageIndex, 7);
}

TEST_F(WorkspaceReadingTest, PagesReadAreMergedWithTheStoresAnswer)
{
    QSignalSpy coverage(&ws(), &WorkspaceViewModel::readingCoverageChanged);
    // Pages count from zero: with 12 pages the last is 11, so 12 is one too far and -1 is before
    // the first. The pair 0, 0 is a book without pages. None of them may even notify.
    for (const auto& [page, count] : {std::pair{12, 12}, {-1, 12}, {0, 0}})
        ws().recordPageCovered(atlas.id, page, count);
    EXPECT_EQ(coverage.count(), 0);

    ws().recordPageCovered(atlas.id, 4, 12);
    ws().recordPageCovered(atlas.id, 5, 12);
    // Neighbouring pages join into one range, 4 to 5, before the store has answered.
    EXPECT_EQ(ws().readingCoverage().at(atlas.id).ranges(), std::vector<PageRange>{PageRange(4, 5)});
    // The answers to both writes come in here. One that knew only page 4 must not shrink the range
    // in memory back to 4 to 4.
    settle();
    EXPECT_EQ(ws().readingCoverage().at(atlas.id).ranges(), std::vector<PageRange>{PageRange(4, 5)});
    EXPECT_EQ(stored().readingCoverage.at(atlas.id).ranges(), std::vector<PageRange>{PageRange(4, 5)});

    // Taken after everything has settled, so a late notification from the first two pages isn't
    // counted against the repeated one.
    const int before = coverage.count();
    ws().recordPageCovered(atlas.id, 5, 12);  // covered already: nothing at all
    settle();
    EXPECT_EQ(coverage.count(), before);
}

TEST_F(WorkspaceReadingTest, AResetIsNotUndoneByAnswersFromBeforeIt)
{
    ws().saveReadingState(ReadingState(atlas.id, 9, 0.5, 1.5, ReaderDisplayMode::twoPages, currentDate()));
    ws().recordPageCovered(atlas.id, 8, 12);
    ws().recordPageCovered(atlas.id, 9, 12);
    // Below the current date, so the report that carries it counts as taken before the reset
    // although it is sent after it.
    const Date beforeReset = currentDate() - 1;
    // A reload requested before the reset, answered after it.
    ws().reloadSnapshot(ws().store());
    // Runs before the event loop turns again, so the answer to the reload above can only be
    // applied once the reset has been made.
    ws().resetProgress(atlas);
    // A position report taken before the reset arrives late.
    ws().saveReadingState(ReadingState(atlas.id, 9, 0.5, 1.5, ReaderDisplayMode::twoPages, beforeReset));
    settle();

    // The reset clears where the reader was, page and scroll position, and keeps how the book is
    // viewed, zoom 1.5 and two pages.
    const ReadingState& state = ws().readingStates().at(atlas.id);
    EXPECT_EQ(state.pageIndex, 0);
    EXPECT_FALSE(state.scrollPosition);
    EXPECT_EQ(state.zoomScale, 1.5);
    EXPECT_EQ(state.displayMode, ReaderDisplayMode::twoPages);
    // In memory the book keeps an entry with no ranges, while the store has no entry for it at
    // all, hence the different check below.
    EXPECT_TRUE(ws().readingCoverage().at(atlas.id).ranges().empty());
    const LibrarySnapshot snapshot = stored();
    EXPECT_EQ(snapshot.readingStates.at(atlas.id).pageIndex, 0);
    EXPECT_FALSE(snapshot.readingCoverage.contains(atlas.id));

    // Pages read after the reset count again.
    ws().recordPageCovered(atlas.id, 2, 12);
    settle();
    // Exactly 2 to 2: pages 8 and 9 from before the reset must not return along with the new one.
    EXPECT_EQ(ws().readingCoverage().at(atlas.id).ranges(), std::vector<PageRange>{PageRange(2, 2)});
}

// Edits are shown at once and written after; a snapshot read before an edit and applied after
// it keeps the edited book's list as shown, and brings in the rest.
TEST_F(WorkspaceReadingTest, AnEditIsNotUndoneBySnapshotsReadBeforeIt)
{
    addFile("Beta.pdf", samplePdf(6, "Beta"));
    refreshAndWait();
    // Page counts are read from the PDFs in the background. Waiting here keeps such a result from
    // landing among the edits below, which watch the same book list.
    waitForPreparedBooks();
    const Book beta = *book("Beta.pdf");
    // Stored in advance so that the "bookmark removed" edit has something to remove.
    ws().saveBookmark(atlas.id, 8, "to remove");
    // Both books on a shelf, which is shown, so that they can be reordered.
    ws().createShelf("Desk", "book", "");
    ASSERT_TRUE(waitFor([&] { return ws().shelves().size() == 1; }));
    ws().toggleShelfMembership(atlas, ws().shelves().at(0));
    ws().toggleShelfMembership(beta, ws().shelves().at(0));
    settle();
    ws().selectShelf(ws().shelves().at(0).id);
    ASSERT_TRUE(waitFor([&] { return ws().books().size() == 2; }));
    // The whole library also has two books, so the count above can't tell it from the shelf.
    // Settling lets the shelf's own list arrive before its order is read.
    settle();
    // Taken by position, so the reorder below is a real change whichever book comes first.
    const Uuid firstOnShelf = ws().books().at(0).id, secondOnShelf = ws().books().at(1).id;

    const auto hasBookmark = [&](const Uuid& bookID, std::int64_t page) {
        const auto list = ws().bookmarks().find(bookID);
        return list != ws().bookmarks().end()
               && std::any_of(list->second.begin(), list->second.end(),
                              [&](const PageBookmark& bookmark) { return bookmark.pageIndex == page; });
    };
    const ReaderAnnotation highlight = annotation(2, currentDate());
    const auto hasHighlight = [&] {
        const auto list = ws().annotations().find(atlas.id);
        return list != ws().annotations().end()
               && std::any_of(list->second.begin(), list->second.end(),
                              [&](const ReaderAnnotation& a) { return a.id == highlight.id; });
    };
    // `make` performs an edit and `shown` tells whether memory reflects it. The edits run in order
    // on the same books and stay in effect, so the checks after the loop can look for all of them
    // together.
    struct Edit {
        const char* name;
        std::function<void()> make;
        std::function<bool()> shown;
    };
    // The page count 97 differs from the PDF's real 12, so a snapshot read before the edit would
    // visibly bring back the old number.
    const Edit edits[] = {
        {"bookmark toggled on", [&] { ws().toggleBookmark(atlas, 3); }, [&] { return hasBookmark(atlas.id, 3); }},
        {"highlight added", [&] { ws().addAnnotation(highlight); }, hasHighlight},
        {"bookmark removed", [&] { ws().removeBookmark(atlas.id, 8); }, [&] { return !hasBookmark(atlas.id, 8); }},
        // The reader learns a book's page count when it opens it.
        {"page count learned", [&] { ws().updatePageCount(97, atlas.id); },
         [&] { return book("Atlas.pdf")->pageCount == 97; }},
        {"shelf reordered", [&] { ws().moveBook(secondOnShelf, firstOnShelf); },
         [&] { return ws().books().size() == 2 && ws().books().at(0).id == secondOnShelf; }},
    };
    // Rises by one for each edit, so each toggle meets a page without a bookmark and adds one; a
    // repeated page would remove it.
    std::int64_t betaPage = 0;
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        // Another book's bookmark changes in the store, then a reload is asked for; its answer
        // is delivered on the main thread, so only after the edit below.
        ws().store()->toggleBookmark(beta.id, ++betaPage);
        ws().reloadSnapshot(ws().store());
        edit.make();
        ASSERT_TRUE(edit.shown());
        // Stays true once set. A list that loses the edit for a moment and regains it with a later
        // snapshot is caught too, which the check after settling would miss.
        bool undone = false;
        const auto check = [&] { undone = undone || !edit.shown(); };
        const QMetaObject::Connection onBookmarks =
            QObject::connect(&ws(), &WorkspaceViewModel::bookmarksChanged, check);
        const QMetaObject::Connection onAnnotations =
            QObject::connect(&ws(), &WorkspaceViewModel::annotationsChanged, check);
        const QMetaObject::Connection onBooks = QObject::connect(&ws(), &WorkspaceViewModel::booksChanged, check);
        settle();
        // The handlers hold references to `undone` and `edit`, which end with this pass, so they
        // must be disconnected before it does.
        QObject::disconnect(onBookmarks);
        QObject::disconnect(onAnnotations);
        QObject::disconnect(onBooks);
        EXPECT_FALSE(undone);
        EXPECT_TRUE(edit.shown());
        EXPECT_TRUE(hasBookmark(beta.id, betaPage));  // the other book's change came in
    }

    // A snapshot read after the edits replaces the edited book's list as any other.
    ws().store()->toggleBookmark(atlas.id, 5);
    // The toggle above went to the store directly, so page 5 can reach memory only through this
    // reload.
    ws().reloadSnapshot(ws().store());
    settle();
    EXPECT_TRUE(hasBookmark(atlas.id, 5));
    EXPECT_TRUE(hasBookmark(atlas.id, 3));
    EXPECT_FALSE(hasBookmark(atlas.id, 8));
    EXPECT_TRUE(hasHighlight());
    EXPECT_EQ(book("Atlas.pdf")->pageCount, 97);
    const LibrarySnapshot snapshot = stored();
    // Compares whole bookmarks, identifiers and notes included, and not just their pages.
    EXPECT_EQ(snapshot.bookmarks.at(atlas.id), ws().bookmarks().at(atlas.id));
    EXPECT_EQ(snapshot.bookmarks.at(beta.id), ws().bookmarks().at(beta.id));
    EXPECT_EQ(snapshot.annotations.at(atlas.id).size(), 1u);
    EXPECT_FALSE(ws().errorMessage());
}

TEST_F(WorkspaceReadingTest, BookmarksInTheCacheAndTheStore)
{
    ws().toggleBookmark(atlas, 3);
    ASSERT_EQ(ws().bookmarks().at(atlas.id).size(), 1u);
    // A copy, because the next toggle and the reloads change the list it comes from.
    const PageBookmark made = ws().bookmarks().at(atlas.id)[0];
    // The store keeps the identifier made in memory.
    EXPECT_EQ(stored().bookmarks.at(atlas.id).at(0).id, made.id);

    ws().toggleBookmark(atlas, 3);
    // As with coverage, removing the last bookmark leaves an empty list in memory and no entry in
    // the store.
    EXPECT_TRUE(ws().bookmarks().at(atlas.id).empty());
    EXPECT_FALSE(stored().bookmarks.contains(atlas.id));

    // A note of blanks alone is trimmed to an empty one, and the bookmark is kept. Page 6 is saved
    // before page 2 to show that the list is ordered by page and not by time of saving.
    ws().saveBookmark(atlas.id, 6, "  \n ");
    ws().saveBookmark(atlas.id, 2, " first ");
    const auto& list = ws().bookmarks().at(atlas.id);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].pageIndex, 2);
    EXPECT_EQ(list[0].note, "first");
    EXPECT_EQ(list[1].note, "");
    settle();
    ASSERT_EQ(ws().bookmarks().at(atlas.id).size(), 2u);  // after the reload
    EXPECT_EQ(ws().bookmarks().at(atlas.id)[1].note, "");

    QSignalSpy bookmarks(&ws(), &WorkspaceViewModel::bookmarksChanged);
    ws().removeBookmark(atlas.id, 9);  // no bookmark there: notifies, deletes nothing, reloads
    EXPECT_EQ(bookmarks.count(), 1);
    ws().removeBookmark(atlas.id, 2);
    settle();
    ASSERT_EQ(ws().bookmarks().at(atlas.id).size(), 1u);
    EXPECT_EQ(ws().bookmarks().at(atlas.id)[0].pageIndex, 6);

    ws().clearBookmarks(atlas);
    EXPECT_TRUE(ws().bookmarks().at(atlas.id).empty());
    EXPECT_FALSE(stored().bookmarks.contains(atlas.id));
}

TEST_F(WorkspaceReadingTest, AnnotationsKeepTheirOrderAndTheirRules)
{
    const ReaderAnnotation later = annotation(4, 50);
    const ReaderAnnotation first = annotation(4, 10);
    const ReaderAnnotation tie = annotation(4, 50);
    ws().addAnnotation(later);
    ws().addAnnotation(first);
    ws().addAnnotation(tie);
    {
        // The braces end this reference before `settle()`, where a reload may replace the list it
        // points to. With dates 50, 10 and 50 added in that order, the list reads 10, 50, 50.
        const auto& list = ws().annotations().at(atlas.id);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].id, first.id);
        EXPECT_EQ(list[1].id, later.id);
        EXPECT_EQ(list[2].id, tie.id);  // equal page and time: after the existing one
    }
    settle();

    // Blue is asked for together with underline, yet red is expected below, both in the store and
    // in memory.
    ws().updateAnnotationStyle(later, ReaderAnnotationKind::underline, ReaderAnnotationColor::blue);
    ws().updateAnnotationNote(first, "  a note \n");
    ws().updateAnnotationNote(annotation(1, 1), "never stored");  // not in the cache: nothing
    const LibrarySnapshot snapshot = stored();
    // Rows are matched by identifier, so this loop doesn't depend on the order in which the store
    // returns them.
    for (const ReaderAnnotation& a : snapshot.annotations.at(atlas.id)) {
        if (a.id == later.id) {
            EXPECT_EQ(a.kind, ReaderAnnotationKind::underline);
            EXPECT_EQ(a.color, ReaderAnnotationColor::red);
        }
        if (a.id == first.id) {
            EXPECT_EQ(a.note, "a note");
        }
    }
    EXPECT_EQ(snapshot.annotations.at(atlas.id).size(), 3u);
    // Index 1 is still `later` and index 0 still `first`: changing a style or a note doesn't move
    // a highlight.
    EXPECT_EQ(ws().annotations().at(atlas.id)[1].color, ReaderAnnotationColor::red);
    EXPECT_EQ(ws().annotations().at(atlas.id)[0].note, "a note");

    ws().deleteAnnotation(tie);
    EXPECT_EQ(ws().annotations().at(atlas.id).size(), 2u);
    ws().clearHighlights(atlas);
    EXPECT_TRUE(ws().annotations().at(atlas.id).empty());
    EXPECT_FALSE(stored().annotations.contains(atlas.id));
}

TEST_F(WorkspaceReadingTest, AFailedWriteBecomesTheErrorAndNothingIsReloaded)
{
    ws().createShelf("Shelf", "folder", "");
    ASSERT_TRUE(waitFor([&] { return ws().shelves().size() == 1; }));
    Shelf ghost = ws().shelves()[0];
    ghost.id = Uuid::random();  // a shelf the database does not know
    // Begins after the new shelf has arrived, to count only what the failing write causes.
    QSignalSpy books(&ws(), &WorkspaceViewModel::booksChanged);
    ws().toggleShelfMembership(atlas, ghost);
    ASSERT_TRUE(waitFor([&] { return ws().errorMessage().has_value(); }));
    EXPECT_NE(ws().errorMessage()->indexOf("FOREIGN KEY", 0, Qt::CaseInsensitive), -1);
    // Gives a reload time to show up; without it the zero below would prove little.
    settle();
    EXPECT_EQ(books.count(), 0);
}

// The reader's book leaves the shelf the home lists while it is open: its row is followed all
// the same (its new title, its page count), and the page count the reader learns is kept and
// written, also across the snapshots that come after.
TEST_F(WorkspaceReadingTest, TheReadersBookIsFollowedOffTheListedShelf)
{
    addFile("Beta.pdf", samplePdf(3, "Beta"));
    refreshAndWait();
    waitForPreparedBooks();
    // The waiting book is put on the next shelf created, so Atlas is on "Desk" without a toggle of
    // its own.
    ws().setBookForNewShelf(atlas);
    ws().createShelf("Desk", "book", "");
    ASSERT_TRUE(waitFor([&] { return ws().memberships().contains(atlas.id); }));
    const Shelf desk = ws().shelves().at(0);
    ws().toggleShelfMembership(*book("Beta.pdf"), desk);
    settle();
    ws().selectShelf(desk.id);
    ASSERT_TRUE(waitFor([&] { return ws().books().size() == 2; }));
    ws().openBook(atlas);
    ASSERT_EQ(ws().readerBookRow()->id, atlas.id);

    // Atlas is on the shelf already, so this toggle takes it off.
    ws().toggleShelfMembership(atlas, desk);
    ASSERT_TRUE(waitFor([&] { return ws().books().size() == 1; }));
    // Confirms the situation the test is about: from here the listed books no longer hold the open
    // one, so its row must be kept some other way.
    ASSERT_FALSE(book("Atlas.pdf"));

    ws().updatePageCount(40, atlas.id);
    EXPECT_EQ(ws().readerBookRow()->pageCount, 40);
    // Returns a copy, as the snapshot ends with the lambda. The search result is used unchecked,
    // which relies on this snapshot holding Atlas even while the listed shelf doesn't.
    const auto storedAtlas = [&] {
        const LibrarySnapshot snapshot = stored();
        return *std::find_if(snapshot.books.begin(), snapshot.books.end(),
                             [&](const Book& b) { return b.id == atlas.id; });
    };
    EXPECT_EQ(storedAtlas().pageCount, 40);
    ws().reloadSnapshot(ws().store());
    settle();
    EXPECT_EQ(ws().readerBookRow()->pageCount, 40);

    ws().setDisplayTitle(atlas, QStringLiteral("World Atlas"));
    ASSERT_TRUE(waitFor([&] { return ws().readerBookRow()->displayTitle() == "World Atlas"; }));
    // Looking the book up by identifier finds the reader's row too, not just listed books.
    EXPECT_EQ(ws().currentRow(atlas.id), ws().readerBookRow());
    // The file itself has 12 pages, so a rescan must not replace the learned 40 with that, nor the
    // chosen title with the file's.
    refreshAndWait();
    EXPECT_EQ(ws().readerBookRow()->pageCount, 40);
    EXPECT_EQ(ws().readerBookRow()->displayTitle(), "World Atlas");
    EXPECT_FALSE(ws().errorMessage());

    // Leaving the reader ends the following of its book.
    ws().showLibrary();
    EXPECT_FALSE(ws().readerBookRow());
}

TEST_F(WorkspaceReadingTest, ShelfAndBookOperations)
{
    ws().setBookForNewShelf(atlas);
    ws().createShelf("Maps", "map", "With a waiting book");
    // The waiting book is used up at once, before the shelf and its membership come back from the
    // store.
    EXPECT_FALSE(ws().bookForNewShelf());
    ASSERT_TRUE(waitFor([&] { return ws().memberships().contains(atlas.id); }));
    const Shelf maps = ws().shelves().at(0);
    EXPECT_EQ(ws().memberships().at(atlas.id), std::unordered_set<Uuid>{maps.id});

    ws().updateShelf(maps, "Charts", "map", "");
    ASSERT_TRUE(waitFor([&] { return ws().shelves().at(0).name == "Charts"; }));

    ws().setDisplayTitle(atlas, QStringLiteral("World Atlas"));
    EXPECT_EQ(book("Atlas.pdf")->displayTitle(), "Atlas");  // only after the reload
    ASSERT_TRUE(waitFor([&] { return book("Atlas.pdf")->displayTitle() == "World Atlas"; }));

    ws().selectShelf(maps.id);
    ws().deleteShelf(maps);
    // Deleting the shelf on show returns the home to all books immediately; the shelf itself
    // leaves the list only after the wait below.
    EXPECT_FALSE(ws().activeShelfID());
    EXPECT_EQ(ws().homeSource(), HomeLibrarySource::all());
    ASSERT_TRUE(waitFor([&] { return ws().shelves().empty(); }));

    // A count of zero and a book the library doesn't know are both ignored, so Atlas still has its
    // own count before the valid call.
    ws().updatePageCount(0, atlas.id);
    ws().updatePageCount(40, Uuid::random());
    EXPECT_NE(book("Atlas.pdf")->pageCount, 40);
    ws().updatePageCount(40, atlas.id);
    EXPECT_EQ(book("Atlas.pdf")->pageCount, 40);

    EXPECT_TRUE(ws().canShowInFinder(atlas));
    ws().showInFinder(atlas);
    ASSERT_EQ(revealer_->revealed.size(), 1u);
    EXPECT_EQ(revealer_->revealed[0], libraryFolder() + "/Atlas.pdf");

    ws().openBook(atlas);
    ws().removeBook(atlas);
    // The reader is left at once, so it doesn't stay open on a book that is being deleted.
    EXPECT_TRUE(ws().screen().isHome());  // before the deletion is stored
    ASSERT_TRUE(waitFor([&] { return ws().books().empty(); }));
    EXPECT_FALSE(ws().errorMessage());
}

}  // namespace
}  // namespace qf
