/*
 * Checks the workspace's in-memory state with no library open: snapshots are built by hand and
 * given to applySnapshot, setters and actions are called directly, and the outcome is read back
 * through getters and signal counts. The fixture first lets the start-up restore end, so that its
 * changes don't mix with those of a test. Where books matter, a snapshot has to be applied before
 * the actions that refer to them. Expectations then follow from the snapshots applied and the
 * calls made, in their order.
 */
#include "WorkspaceTestSupport.h"

#include <QSignalSpy>

namespace qf {
namespace {

using test::WorkspaceFixture;

// The id is drawn anew on each call, so two books of the same name are still different books. Keep
// the returned value to refer to the book later. The page count is left unset.
Book makeBook(const QString& name, BookAvailability availability = BookAvailability::available)
{
    Book book;
    book.id = Uuid::random();
    book.relativePath = name + ".pdf";
    book.fileName = name + ".pdf";
    book.title = name;
    book.availability = availability;
    return book;
}

// Only the book, page and date vary, so a test can tell from the page alone which of two states
// was kept. The dates are small numbers because only their order matters.
ReadingState stateAt(const Uuid& bookID, std::int64_t page, Date updatedAt)
{
    return ReadingState(bookID, page, std::nullopt, 1.0, ReaderDisplayMode::continuousScroll, updatedAt);
}

class WorkspaceStateTest : public WorkspaceFixture {
protected:
    // The base set-up comes first because makeWorkspace hands the settings created there to the
    // workspace. If the wait fails, the fatal assertion keeps the test body from running.
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        makeWorkspace();
        // Nothing remembered: the start-up restore ends the loading state.
        ASSERT_TRUE(waitFor([&] { return !ws().isLibraryLoading(); }));
    }
};

TEST_F(WorkspaceStateTest, EqualValuesAreStoredSilentlyUnlessTheTypeHasNoEquality)
{
    QSignalSpy error(&ws(), &WorkspaceViewModel::errorMessageChanged);
    QSignalSpy screen(&ws(), &WorkspaceViewModel::screenChanged);
    QSignalSpy candidate(&ws(), &WorkspaceViewModel::duplicateCandidateChanged);
    QSignalSpy query(&ws(), &WorkspaceViewModel::homeSearchQueryChanged);

    ws().setErrorMessage(QStringLiteral("Boom"));
    ws().setErrorMessage(QStringLiteral("Boom"));
    // The second call sets the value already held, yet it notifies again, as does the duplicate
    // candidate below. The error message and the search query notify only on a change.
    ws().setScreen(WorkspaceViewModel::Screen::home());
    ws().setScreen(WorkspaceViewModel::Screen::home());
    ws().setDuplicateCandidate(std::nullopt);
    ws().setDuplicateCandidate(std::nullopt);
    ws().setHomeSearchQuery("atlas");
    ws().setHomeSearchQuery("atlas");
    EXPECT_EQ(error.count(), 1);
    EXPECT_EQ(screen.count(), 2);
    EXPECT_EQ(candidate.count(), 2);
    EXPECT_EQ(query.count(), 1);
}

TEST_F(WorkspaceStateTest, ApplyingASnapshotMergesReadingStatesAndCoverage)
{
    const Book older = makeBook("Older"), same = makeBook("Same"), newer = makeBook("Newer"),
               absent = makeBook("Absent");
    LibrarySnapshot first;
    first.books = {older, same, newer, absent};
    first.readingStates = {{older.id, stateAt(older.id, 7, 200)},
                           {same.id, stateAt(same.id, 7, 200)},
                           {newer.id, stateAt(newer.id, 7, 200)},
                           {absent.id, stateAt(absent.id, 7, 200)}};
    first.readingCoverage = {{older.id, ReadingCoverage(older.id, {PageRange(0, 4)})}};
    ws().applySnapshot(first);

    LibrarySnapshot second = first;
    // The cached states all have page 7 and date 200. Incoming dates of 100, 200 and 300 cover the
    // three comparisons, and the fourth book has no incoming state.
    second.readingStates = {{older.id, stateAt(older.id, 1, 100)},
                            {same.id, stateAt(same.id, 2, 200)},
                            {newer.id, stateAt(newer.id, 3, 300)}};
    second.readingCoverage = {{older.id, ReadingCoverage(older.id, {PageRange(5, 9)})}};
    ws().applySnapshot(second);

    EXPECT_EQ(ws().readingStates().at(older.id).pageIndex, 7);   // older date: cached stays
    EXPECT_EQ(ws().readingStates().at(same.id).pageIndex, 7);    // same date: cached stays
    EXPECT_EQ(ws().readingStates().at(newer.id).pageIndex, 3);   // newer date: replaced
    EXPECT_EQ(ws().readingStates().at(absent.id).pageIndex, 7);  // never removed
    // Coverage is united, not replaced: 0–4 was cached and 5–9 came in, and as the two touch they
    // become the single range 0–9.
    EXPECT_EQ(ws().readingCoverage().at(older.id).ranges(), std::vector<PageRange>{PageRange(0, 9)});
}

TEST_F(WorkspaceStateTest, AnIdenticalSnapshotNotifiesOnlyTheMergedMaps)
{
    const Book book = makeBook("Atlas");
    LibrarySnapshot snapshot;
    snapshot.books = {book};
    snapshot.shelves = {Shelf{Uuid::random(), "Reading", "folder", "", 0, 1}};
    snapshot.memberships = {{book.id, {snapshot.shelves[0].id}}};
    ws().applySnapshot(snapshot);

    // A QSignalSpy is a QObject and can't be copied or moved, hence the pointers. The spies are
    // made after the first apply, so they count only the second.
    std::vector<std::unique_ptr<QSignalSpy>> quiet;
    for (auto signal : {&WorkspaceViewModel::booksChanged, &WorkspaceViewModel::shelvesChanged,
                        &WorkspaceViewModel::membershipsChanged, &WorkspaceViewModel::bookmarksChanged,
                        &WorkspaceViewModel::annotationsChanged, &WorkspaceViewModel::libraryIDChanged,
                        &WorkspaceViewModel::isLibraryLoadingChanged})
        quiet.push_back(std::make_unique<QSignalSpy>(&ws(), signal));
    QSignalSpy states(&ws(), &WorkspaceViewModel::readingStatesChanged);
    QSignalSpy coverage(&ws(), &WorkspaceViewModel::readingCoverageChanged);

    ws().applySnapshot(snapshot);
    for (const auto& spy : quiet)
        EXPECT_EQ(spy->count(), 0) << spy->signal().toStdString();
    // These two notify on every apply, even here, where the snapshot carries neither states nor
    // coverage.
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(coverage.count(), 1);
}

TEST_F(WorkspaceStateTest, ResettingForgetsTheLibraryButKeepsTheSelectionAndTheError)
{
    const Book book = makeBook("Atlas");
    LibrarySnapshot snapshot;
    snapshot.books = {book};
    ws().applySnapshot(snapshot);
    const Uuid shelf = Uuid::random();
    ws().selectShelf(shelf);
    ws().setErrorMessage(QStringLiteral("Kept"));
    // Leaves home first, so that being home afterwards is the reset's doing.
    ws().setScreen(WorkspaceViewModel::Screen::reader(book));

    ws().resetLibraryState();
    EXPECT_TRUE(ws().books().empty());
    EXPECT_FALSE(ws().libraryID());
    EXPECT_TRUE(ws().screen().isHome());
    EXPECT_EQ(ws().activeShelfID(), shelf);
    EXPECT_EQ(ws().homeSource(), HomeLibrarySource::shelf(shelf));
    EXPECT_EQ(ws().errorMessage(), QStringLiteral("Kept"));
}

TEST_F(WorkspaceStateTest, OperationsWithoutALibraryChangeOnlyMemory)
{
    const Book book = makeBook("Atlas");
    LibrarySnapshot snapshot;
    snapshot.books = {book};
    ws().applySnapshot(snapshot);

    ws().toggleBookmark(book, 3);
    ws().recordPageCovered(book.id, 2, 10);
    // Set before createShelf, and expected to be gone afterwards although there is no library to
    // store the shelf in.
    ws().setBookForNewShelf(book);
    ws().createShelf("New", "folder", "");
    ws().updatePageCount(12, book.id);
    EXPECT_EQ(ws().bookmarks().at(book.id).size(), 1u);
    EXPECT_TRUE(ws().readingCoverage().at(book.id).contains(2));
    EXPECT_FALSE(ws().bookForNewShelf());
    EXPECT_EQ(ws().books()[0].pageCount, 12);
    EXPECT_FALSE(ws().errorMessage());
    EXPECT_FALSE(ws().isLibraryRootInvalid());
    EXPECT_FALSE(ws().canShowInFinder(book));
}

TEST_F(WorkspaceStateTest, OpeningABookRecordsWhereItWasOpenedFrom)
{
    const Book onShelf = makeBook("On"), offShelf = makeBook("Off"),
               missing = makeBook("Gone", BookAvailability::unavailable);
    const Uuid shelf = Uuid::random();
    LibrarySnapshot snapshot;
    snapshot.books = {onShelf, offShelf, missing};
    snapshot.memberships = {{onShelf.id, {shelf}}};
    ws().applySnapshot(snapshot);

    ws().openBook(missing);
    EXPECT_TRUE(ws().screen().isHome());
    EXPECT_FALSE(ws().readerLinkSource());

    ws().openBook(onShelf);  // no shelf active
    EXPECT_EQ(ws().readerLinkSource(), LocalLink::Source::allBooks());
    // An active shelf counts as the source only for a book that is its member: offShelf still
    // gives all books, onShelf gives the shelf.
    ws().selectShelf(shelf);
    ws().openBook(offShelf);
    EXPECT_EQ(ws().readerLinkSource(), LocalLink::Source::allBooks());
    ws().openBook(onShelf);
    EXPECT_EQ(ws().readerLinkSource(), LocalLink::Source::shelf(shelf));
    ASSERT_TRUE(ws().screen().isReader());
    EXPECT_EQ(ws().screen().book()->id, onShelf.id);

    ws().showLibrary();
    EXPECT_TRUE(ws().screen().isHome());
    EXPECT_FALSE(ws().readerLinkSource());
    EXPECT_FALSE(ws().activeShelfID());
    EXPECT_EQ(ws().homeSource(), HomeLibrarySource::all());
}

TEST_F(WorkspaceStateTest, MovingABookOnTheActiveShelf)
{
    const Book a = makeBook("A"), b = makeBook("B"), c = makeBook("C"), d = makeBook("D");
    LibrarySnapshot snapshot;
    snapshot.books = {a, b, c, d};
    // Joins the one-letter titles in the current order, so an order reads as a word.
    const auto names = [&] {
        QString order;
        for (const Book& book : ws().books())
            order += book.title;
        return order;
    };
    ws().applySnapshot(snapshot);
    EXPECT_FALSE(ws().moveBook(a.id, c.id));  // no active shelf
    ws().selectShelf(Uuid::random());
    EXPECT_FALSE(ws().moveBook(a.id, a.id));
    EXPECT_FALSE(ws().moveBook(a.id, Uuid::random()));
    EXPECT_EQ(names(), "ABCD");

    // The moved book takes the target's position: A goes from 0 to C's 2, so it lands behind C.
    EXPECT_TRUE(ws().moveBook(a.id, c.id));
    EXPECT_EQ(names(), "BCAD");
    // Puts the order back to ABCD; the shelf selected above stays active. Moving backwards, D goes
    // from 3 to B's 1 and lands before B.
    ws().applySnapshot(snapshot);
    EXPECT_TRUE(ws().moveBook(d.id, b.id));
    EXPECT_EQ(names(), "ADBC");
}

}  // namespace
}  // namespace qf
