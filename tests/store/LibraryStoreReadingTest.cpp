/*
 * Exercises what the store keeps about reading a book: its position, the pages covered, bookmarks,
 * annotations, and what deleting the book removes. A typical test plants a book row, runs a store
 * call and blocks on its future with await, then checks the outcome through raw(), a direct SQL
 * connection, or through a fresh snapshot. Waiting before looking matters, because the calls
 * answer with futures and the SQL would otherwise race them. Raw SQL also plants rows that the
 * store's own calls would not write, and a clock override fixes the dates the store stamps. The
 * closing test is the exception: it leaves futures unawaited and orders three threads by hand.
 */
#include "StoreTestSupport.h"
#include "support/ThreadStates.h"
#include "support/WaitLimit.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace qf::test {
namespace {

using LibraryStoreReadingTest = StoreFixture;

// Kind, colour, page and texts keep their defaults, so tests that use this depend on the
// identifier, book and rectangles alone. The small fixed dates make a later stamp from an
// overridden clock, such as 50, easy to tell apart.
ReaderAnnotation annotationOf(const Uuid& book, const Uuid& id = Uuid::random(),
                              std::vector<ReaderAnnotationRect> rects = {})
{
    ReaderAnnotation annotation;
    annotation.id = id;
    annotation.bookID = book;
    annotation.rects = std::move(rects);
    annotation.createdAt = 1;
    annotation.updatedAt = 1;
    return annotation;
}

// Reads the rows as they lie in the table, without going through ReadingCoverage, which would hide
// swapped bounds or unmerged ranges. The order by lowerPage makes comparison with a literal list
// dependable.
std::vector<std::pair<std::int64_t, std::int64_t>> storedRanges(sqlite::Connection& db, const Uuid& book)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    sqlite::Statement row =
        db.prepare("SELECT lowerPage, upperPage FROM reading_coverage_ranges WHERE bookID = ? ORDER BY lowerPage");
    row.bind(book);
    while (row.step())
        ranges.emplace_back(row.int64(0), row.int64(1));
    return ranges;
}

TEST_F(LibraryStoreReadingTest, UpdatePageCount)
{
    // The 10 planted here is the row's updatedAt, which the checks below expect to stay until a
    // count is really stored.
    const Uuid book = plantBook(QStringLiteral("Atlas"), 10);
    ScopedClockOverride clock(500.75);
    // A count of zero is dropped: pageCount stays NULL and the date is not touched either. One is
    // the smallest count stored below.
    await(store().updatePageCount(0, book));
    EXPECT_EQ(raw().queryInt64("SELECT pageCount FROM books WHERE id = ?", book), std::nullopt);
    // SQLite turns a REAL into text with a decimal part, hence 10.0 and not 10.
    EXPECT_EQ(raw().queryText("SELECT updatedAt FROM books WHERE id = ?", book), QStringLiteral("10.0"));
    await(store().updatePageCount(1, book));
    EXPECT_EQ(raw().queryInt64("SELECT pageCount FROM books WHERE id = ?", book), 1);
    EXPECT_EQ(raw().queryText("SELECT updatedAt FROM books WHERE id = ?", book), QStringLiteral("500.75"));
}

TEST_F(LibraryStoreReadingTest, DeleteBookTakesEverythingOfTheBookButItsFile)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    const Uuid twin = plantBook(QStringLiteral("Twin"));
    const Uuid shelf = plantShelf(QStringLiteral("Maps"));
    plantMembership(book, shelf, 0);
    // The book to be deleted comes second in this pair and its surviving twin first, so deletion
    // has to look beyond the first identifier.
    raw().run("INSERT INTO duplicate_candidates VALUES ('abc', ?, ?, 1)", twin, book);
    await(store().saveReadingState(ReadingState(book, 3, std::nullopt, std::nullopt,
                                                ReaderDisplayMode::singlePage, 5)));
    await(store().recordPageCovered(book, 2, 10));
    const PageBookmark bookmark = await(store().ensureBookmark(book, 1));
    await(store().addAnnotation(annotationOf(book)));
    // The link names the bookmark, not the book. It can only disappear if deletion also follows
    // the links to the bookmarks it removes.
    await(store().createLocalLinkAlias(LocalLink::Source::allBooks(), LocalLink::Target::bookmark(bookmark.id)));
    // An empty file will do, since the test only asks whether it still exists after the deletion.
    QFile file(access().libraryDirectory() + QStringLiteral("/Atlas.pdf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    await(store().deleteBook(book));
    for (const char* table : {"duplicate_candidates", "book_shelves", "reading_states", "reading_coverage_ranges",
                              "page_bookmarks", "reader_annotations", "local_links"})
        EXPECT_EQ(raw().queryInt64(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    // The one row left is the twin.
    EXPECT_EQ(count("SELECT COUNT(*) FROM books"), 1);
    EXPECT_TRUE(file.exists());
}

TEST_F(LibraryStoreReadingTest, SaveReadingStateKeepsANewerStoredState)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    const ReadingState saved(book, 7, 0.5, 2.0, ReaderDisplayMode::twoPages, 1700000000.5);
    await(store().saveReadingState(saved));
    EXPECT_EQ(await(store().snapshot()).readingStates.at(book), saved);

    // A quarter of a second older than the stored state, so the whole write is ignored, page and
    // display mode included, and no error is raised.
    await(store().saveReadingState(ReadingState(book, 1, std::nullopt, std::nullopt,
                                                ReaderDisplayMode::singlePage, 1700000000.25)));
    EXPECT_EQ(await(store().snapshot()).readingStates.at(book), saved);

    // With equal dates the later call wins: only a strictly newer stored state blocks a save.
    const ReadingState sameTime(book, 9, std::nullopt, std::nullopt, ReaderDisplayMode::singlePage, 1700000000.5);
    await(store().saveReadingState(sameTime));
    EXPECT_EQ(await(store().snapshot()).readingStates.at(book), sameTime);
}

// Whether the thread of this process waits on a futex (a join, a lock, a condition).
bool waitsOnAFutex(pid_t thread)
{
    // The first field of this proc file is the number of the system call the thread is blocked in.
    // For a running thread it is the word "running", which toLong turns into 0, as it does empty
    // text, and 0 is not the futex call.
    return procTaskFile(::getpid(), thread, "syscall").split(' ').value(0).toLong() == SYS_futex;
}

// The position saved at the quit goes to the executor's queue behind what runs there, as a scan
// step that outlasts the close's deadline: the close drops the queued calls, but writes the
// position once that step has ended.
TEST_F(LibraryStoreReadingTest, APositionQueuedBehindAStepThatOutlastsTheClosesDeadlineIsWritten)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    // Zero means that the closing thread has not started yet. Both flags are atomic because the
    // scan's callback, the closing thread and the test's own thread share them.
    std::atomic<pid_t> closingThread{0};
    std::atomic<bool> held{false};
    // The scan's first report holds the executor until the close waits for that step to end.
    const QFuture<void> scan = store().scan([&](const ScanReport&) {
        // Only the first report blocks. Later ones find the flag already set and return at once.
        if (held.exchange(true))
            return;
        QElapsedTimer waited;
        waited.start();
        // The identifier is tested first so that thread 0 is never looked up. The time limit lets
        // the test fail instead of hanging should the close never come to wait.
        while (!(closingThread.load() && waitsOnAFutex(closingThread.load())) && waited.elapsed() < waitLimitMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    QElapsedTimer waited;
    waited.start();
    // The save must not be issued before the executor is occupied, or it could run at once and
    // prove nothing about the queue.
    while (!held.load() && waited.elapsed() < waitLimitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(held.load()) << "the scan never reported";

    const ReadingState shown(book, 2, 0.25, 1.5, ReaderDisplayMode::singlePage, 1700000000.5);
    // Not awaited here: the step ahead of it ends only when the close is waiting or the time limit
    // runs out, so waiting now would merely use up that limit.
    const QFuture<void> saved = store().saveReadingState(shown);
    std::thread closing([&] {
        // Published before close is called, as the scan's callback needs it to see this thread
        // begin to wait.
        closingThread = static_cast<pid_t>(::syscall(SYS_gettid));
        // The deadline is the present moment, so it has passed while the scan step is still held.
        store().close(LibraryStore::Clock::now());
    });
    // The thread uses local variables by reference and the checks below need a finished close, so
    // it is joined first.
    closing.join();

    EXPECT_TRUE(store().isClosed());
    EXPECT_EQ(raw().queryInt64("SELECT pageIndex FROM reading_states WHERE bookID = ?", book), 2);
    EXPECT_EQ(raw().queryInt64("SELECT COUNT(*) FROM reading_states"), 1);
}

TEST_F(LibraryStoreReadingTest, ResetProgressReplacesTheStateAndClearsCoverage)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    await(store().saveReadingState(ReadingState(book, 7, 0.5, 2.0, ReaderDisplayMode::twoPages, 900)));
    await(store().recordPageCovered(book, 3, 10));
    // Dated 100, well before the stored 900. saveReadingState would ignore such a state, but a
    // reset replaces it whatever the dates.
    const ReadingState reset(book, 0, std::nullopt, std::nullopt, ReaderDisplayMode::twoPages, 100);
    await(store().resetProgress(reset));
    const LibrarySnapshot snapshot = await(store().snapshot());
    EXPECT_EQ(snapshot.readingStates.at(book), reset);
    // A book without ranges has no entry in the snapshot's map at all, rather than an empty one.
    EXPECT_FALSE(snapshot.readingCoverage.contains(book));
}

TEST_F(LibraryStoreReadingTest, RecordPageCoveredMergesAndRewritesTheRanges)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    // Pages count from zero, so with ten pages the valid ones are 0 to 9. Both 10 and -1 are
    // ignored without an error and leave no row.
    EXPECT_TRUE(await(store().recordPageCovered(book, 10, 10)).ranges().empty());
    EXPECT_TRUE(await(store().recordPageCovered(book, -1, 10)).ranges().empty());
    EXPECT_TRUE(storedRanges(raw(), book).empty());

    // The last valid page, stored as a range whose two bounds are equal.
    EXPECT_EQ(await(store().recordPageCovered(book, 9, 10)).ranges(), (std::vector<PageRange>{PageRange(9, 9)}));
    raw().run("DELETE FROM reading_coverage_ranges");
    raw().run("INSERT INTO reading_coverage_ranges VALUES (?, 0, 3), (?, 6, 9)", book, book);

    // Page 5 touches 6 to 9 and extends it to 5 to 9. It does not join 0 to 3, because page 4 is
    // still missing.
    const ReadingCoverage afterFive = await(store().recordPageCovered(book, 5, 10));
    EXPECT_EQ(afterFive.ranges(), (std::vector<PageRange>{PageRange(0, 3), PageRange(5, 9)}));
    EXPECT_EQ(storedRanges(raw(), book), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 3}, {5, 9}}));
    // Page 4 closes the gap, so the two rows must become one. A leftover row would show in
    // storedRanges.
    await(store().recordPageCovered(book, 4, 10));
    EXPECT_EQ(storedRanges(raw(), book), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 9}}));
}

TEST_F(LibraryStoreReadingTest, RecordingACoveredPageWritesNothing)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    // Stored unnormalised (touching ranges; one with its bounds swapped): left as they are.
    raw().execute("PRAGMA ignore_check_constraints = ON");
    // The second row, 7 to 4, is what the checks have to be switched off for. They are switched on
    // again before the store is called.
    raw().run("INSERT INTO reading_coverage_ranges VALUES (?, 0, 2), (?, 7, 4)", book, book);
    raw().execute("PRAGMA ignore_check_constraints = OFF");
    // Page 5 already lies within 4 to 7 once the bounds are put in order, so there is nothing to
    // record.
    const ReadingCoverage coverage = await(store().recordPageCovered(book, 5, 10));
    // The answer is normalised although the table is not: 7 to 4 reads as 4 to 7, and page 3 keeps
    // the two ranges apart.
    EXPECT_EQ(coverage.ranges(), (std::vector<PageRange>{PageRange(0, 2), PageRange(4, 7)}));
    EXPECT_EQ(storedRanges(raw(), book), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 2}, {7, 4}}));
}

TEST_F(LibraryStoreReadingTest, FailedCoverageRewriteKeepsTheOldRanges)
{
    const Uuid missing = Uuid::random();  // no such book: the inserts fail on the foreign key
    // Enforcement is off just long enough to plant a range for a book that does not exist.
    raw().execute("PRAGMA foreign_keys = OFF");
    raw().run("INSERT INTO reading_coverage_ranges VALUES (?, 0, 3)", missing);
    raw().execute("PRAGMA foreign_keys = ON");
    // Page 8 lies outside 0 to 3, so the store has to write, and its insert meets the missing
    // book.
    const auto error = storeErrorOf([&] { await(store().recordPageCovered(missing, 8, 10)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->sqliteExtendedCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
    // The old row is still there, so a rewrite that fails halfway must undo whatever it had
    // removed.
    EXPECT_EQ(storedRanges(raw(), missing), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 3}}));
}

TEST_F(LibraryStoreReadingTest, ToggleAndEnsureBookmarks)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    // A toggle ignores a negative page silently, whereas ensureBookmark reports it as an error.
    await(store().toggleBookmark(book, -1));
    EXPECT_EQ(count("SELECT COUNT(*) FROM page_bookmarks"), 0);
    await(store().toggleBookmark(book, 4));
    EXPECT_EQ(count("SELECT COUNT(*) FROM page_bookmarks WHERE pageIndex = 4 AND note = '' AND title IS NULL"), 1);
    await(store().toggleBookmark(book, 4));
    EXPECT_EQ(count("SELECT COUNT(*) FROM page_bookmarks"), 0);

    // A toggle that inserts can take the caller's identifier and date.
    const Uuid chosen = Uuid::random();
    await(store().toggleBookmark(book, 6, chosen, 77.0));
    EXPECT_EQ(raw().queryText("SELECT id FROM page_bookmarks WHERE pageIndex = 6"), chosen.toString());
    EXPECT_EQ(count("SELECT COUNT(*) FROM page_bookmarks WHERE createdAt = 77.0"), 1);
    // The existing bookmark is found by book and page, not by identifier: a different identifier
    // and date still remove it.
    await(store().toggleBookmark(book, 6, Uuid::random(), 78.0));
    EXPECT_EQ(count("SELECT COUNT(*) FROM page_bookmarks"), 0);

    ScopedClockOverride clock(1234.5);
    const PageBookmark first = await(store().ensureBookmark(book, 2));
    EXPECT_EQ(first.bookID, book);
    EXPECT_EQ(first.pageIndex, 2);
    EXPECT_EQ(first.note, "");
    EXPECT_EQ(first.createdAt, 1234.5);
    // The second call hands back the stored bookmark with its first identifier instead of making
    // another.
    EXPECT_EQ(await(store().ensureBookmark(book, 2)), first);
    EXPECT_EQ(count("SELECT COUNT(*) FROM page_bookmarks"), 1);
    EXPECT_EQ(raw().queryText("SELECT id FROM page_bookmarks"), first.id.toString());
}

TEST_F(LibraryStoreReadingTest, NegativeBookmarkPagesAreRefusedWithCodeOne)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    // The note save has no description of its own: the generic text of the domain and code.
    const std::pair<std::function<void()>, QString> cases[] = {
        {[&] { await(store().ensureBookmark(book, -1)); }, QStringLiteral("A bookmark page cannot be negative.")},
        {[&] { await(store().saveBookmarkNote(book, -3, QStringLiteral("x"))); },
         QStringLiteral("The operation couldn’t be completed. (Quirefold error 1.)")},
    };
    // The code and domain are the same for both calls; only the message tells them apart.
    for (const auto& [call, message] : cases) {
        const auto error = storeErrorOf(call);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), StoreError::Domain::quirefold);
        EXPECT_EQ(error->domainName(), "Quirefold");
        EXPECT_EQ(error->code(), 1);
        EXPECT_EQ(error->message(), message);
    }
    await(store().removeBookmark(book, -1));  // no check, no error
    EXPECT_EQ(count("SELECT COUNT(*) FROM page_bookmarks"), 0);
}

TEST_F(LibraryStoreReadingTest, BookmarkNotesAreTrimmed)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    // A note of nothing but white space still creates the bookmark, with an empty note.
    const PageBookmark created = await(store().saveBookmarkNote(book, 3, QStringLiteral("  \n\t ")));
    EXPECT_EQ(created.note, "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM page_bookmarks WHERE note = ''"), 1);

    const PageBookmark updated = await(store().saveBookmarkNote(book, 3, QStringLiteral("  see the map\n")));
    // Links refer to a bookmark by its identifier, so saving a note has to update the row in place
    // and not replace it.
    EXPECT_EQ(updated.id, created.id);
    EXPECT_EQ(updated.createdAt, created.createdAt);
    EXPECT_EQ(updated.note, "see the map");
    EXPECT_EQ(raw().queryText("SELECT note FROM page_bookmarks"), QStringLiteral("see the map"));

    await(store().ensureBookmark(book, 5));
    // Removes page 3 alone. The bookmark on page 5 stays for clearBookmarks to take.
    await(store().removeBookmark(book, 3));
    EXPECT_EQ(count("SELECT COUNT(*) FROM page_bookmarks"), 1);
    await(store().clearBookmarks(book));
    EXPECT_EQ(count("SELECT COUNT(*) FROM page_bookmarks"), 0);
}

TEST_F(LibraryStoreReadingTest, BookmarkRowWithABadIdentifierCountsAsNone)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    raw().run("INSERT INTO page_bookmarks (id, bookID, pageIndex, createdAt) VALUES ('garbled', ?, 2, 1)", book);
    // The unreadable row is treated as absent, so the store tries to insert its own bookmark for
    // page 2. The planted row still occupies that book and page, and the database refuses the
    // second one.
    const auto error = storeErrorOf([&] { await(store().ensureBookmark(book, 2)); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isConstraintViolation());
}

TEST_F(LibraryStoreReadingTest, AnnotationRectanglesAreStoredAsCompactJson)
{
    EXPECT_EQ(LibraryStore::encodeRects({}), "[]");
    // Whole numbers are written without a decimal part, and the keys keep a fixed order, so the
    // text can be compared exactly.
    EXPECT_EQ(LibraryStore::encodeRects({{72, 100.5, 10, 12}}), R"([{"x":72,"y":100.5,"width":10,"height":12}])");
    EXPECT_EQ(LibraryStore::encodeRects({{0.1, -3, 1e-7, 1e21}, {1, 2, 3, 4}}),
              R"([{"x":0.1,"y":-3,"width":1e-07,"height":1e+21},{"x":1,"y":2,"width":3,"height":4}])");
    // The numbers are compared for exact equality, so a value such as one third must be written
    // with enough digits to read back as the same double.
    for (const std::vector<ReaderAnnotationRect>& rects :
         {std::vector<ReaderAnnotationRect>{{0.1, -3, 1e-7, 1e21}}, std::vector<ReaderAnnotationRect>{{1.0 / 3, 2, 3, 4}}})
        EXPECT_EQ(LibraryStore::decodeRects(LibraryStore::encodeRects(rects)), rects);
}

TEST_F(LibraryStoreReadingTest, AddAnnotation)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    const ReaderAnnotation annotation{.id = Uuid::random(),
                                      .bookID = book,
                                      .pageIndex = 4,
                                      .kind = ReaderAnnotationKind::strikeOut,
                                      .color = ReaderAnnotationColor::pink,
                                      .rects = {{72, 100.5, 10, 12}},
                                      .selectedText = QStringLiteral("the text"),
                                      .note = QStringLiteral("  untrimmed "),
                                      .createdAt = 10.25,
                                      .updatedAt = 11.5};
    await(store().addAnnotation(annotation));
    EXPECT_EQ(raw().queryText("SELECT rectsJSON FROM reader_annotations"),
              QStringLiteral(R"([{"x":72,"y":100.5,"width":10,"height":12}])"));
    // Kind and colour are stored as words, so renaming a stored word would leave existing rows
    // unreadable under the new name.
    EXPECT_EQ(raw().queryText("SELECT kind || ',' || color FROM reader_annotations"), QStringLiteral("strikeOut,pink"));
    // Equality covers the note too: addAnnotation keeps its outer blanks, while
    // updateAnnotationNote trims them.
    EXPECT_EQ(await(store().snapshot()).annotations.at(book), (std::vector<ReaderAnnotation>{annotation}));

    // The same id again fails with the database's constraint error.
    const auto error = storeErrorOf([&] { await(store().addAnnotation(annotation)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->sqliteExtendedCode(), SQLITE_CONSTRAINT_PRIMARYKEY);
}

TEST_F(LibraryStoreReadingTest, NonFiniteRectanglesAreRefusedBeforeAnyStatement)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    // JSON has no way to write NaN or an infinity, so these values cannot be stored as rectangles.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        const auto error = storeErrorOf([&] {
            // The bad value sits in the second rectangle, after a sound one: a single bad number
            // refuses the whole annotation.
            await(store().addAnnotation(
                annotationOf(book, Uuid::random(), {{1, 2, 3, 4}, {0, bad, 1, 1}})));
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), StoreError::Domain::coding);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM reader_annotations"), 0);
}

TEST_F(LibraryStoreReadingTest, AnnotationNoteStyleAndDeletion)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    const Uuid id = Uuid::random();
    await(store().addAnnotation(annotationOf(book, id)));
    // A second annotation of the same book, there to show that changes and deletion by identifier
    // leave the others alone.
    await(store().addAnnotation(annotationOf(book)));
    {
        ScopedClockOverride clock(50);
        await(store().updateAnnotationNote(id, QStringLiteral("\n  a note  ")));
    }
    EXPECT_EQ(raw().queryText("SELECT note || '|' || updatedAt FROM reader_annotations WHERE id = ?", id),
              QStringLiteral("a note|50.0"));
    {
        ScopedClockOverride clock(60);
        await(store().updateAnnotationStyle(id, ReaderAnnotationKind::underline, ReaderAnnotationColor::red));
    }
    // The three columns are joined without separators: underline, red and 60.0. The new date shows
    // that a change of style counts as an update.
    EXPECT_EQ(raw().queryText("SELECT kind || color || updatedAt FROM reader_annotations WHERE id = ?", id),
              QStringLiteral("underlinered60.0"));
    await(store().updateAnnotationNote(Uuid::random(), QStringLiteral("nobody")));  // no row, no error
    await(store().deleteAnnotation(id));
    EXPECT_EQ(count("SELECT COUNT(*) FROM reader_annotations"), 1);
    await(store().clearAnnotations(book));
    EXPECT_EQ(count("SELECT COUNT(*) FROM reader_annotations"), 0);
}

TEST_F(LibraryStoreReadingTest, DatesAndIdentifiersRoundTrip)
{
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    // Doubles of this size lie about 0.00000024 apart, so the literal is already rounded. The
    // exact comparison below shows that storage loses nothing more.
    const Date precise = 1700000000.123456789;
    await(store().saveReadingState(ReadingState(book, 0, std::nullopt, std::nullopt,
                                                ReaderDisplayMode::continuousScroll, precise)));
    EXPECT_EQ(await(store().snapshot()).readingStates.at(book).updatedAt, precise);
    const auto stored = raw().queryText("SELECT bookID FROM reading_states");
    ASSERT_TRUE(stored);
    // Upper-casing changes nothing, so the identifier is stored in upper case. SQLite compares
    // text by case by default, so a lower-case copy would not match.
    EXPECT_EQ(*stored, stored->toUpper());
}

// The schema allows bounds up to the integer limit: such a library still loads and records.
TEST_F(LibraryStoreReadingTest, CoverageNearTheIntegerLimitLoads)
{
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const Uuid book = plantBook(QStringLiteral("Atlas"));
    // This range and the next touch, since max - 2 is followed by max - 1, and merge into 0 to
    // max. A merge that adds one to an upper bound without a guard would overflow at max.
    raw().run("INSERT INTO reading_coverage_ranges VALUES (?, ?, ?)", book, max - 1, max);
    raw().run("INSERT INTO reading_coverage_ranges VALUES (?, 0, ?)", book, max - 2);
    const LibrarySnapshot snapshot = await(store().snapshot());
    EXPECT_EQ(snapshot.readingCoverage.at(book).ranges(), (std::vector{PageRange(0, max)}));
    // Pages 0 to max number max + 1, which does not fit in 64 bits, so the count stops at max.
    EXPECT_EQ(snapshot.readingCoverage.at(book).coveredPageCount(), max);
    // The stored range reaches far beyond the ten pages given here and is still returned whole,
    // not cut to the page count.
    EXPECT_EQ(await(store().recordPageCovered(book, 5, 10)).ranges(), (std::vector{PageRange(0, max)}));
}

}  // namespace
}  // namespace qf::test
