// Store benchmark: builds a synthetic library, then times the snapshot against a plain
// SQLite read of the same rows (the floor) and the median of single writes.
//
//   quirefold_store_bench [--keep] [--root <folder>]
//
// --keep leaves the library root it built for inspection with any SQLite client.

#include "bench/support/Options.h"
#include "bench/support/SyntheticLibrary.h"
#include "bench/support/Timing.h"
#include "store/LibraryStore.h"

#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace qf;
using namespace qf::bench::synthetic;
using bench::Clock;
using bench::median;
using bench::milliseconds;

namespace {

// Each write sample indexes books[i], so writeSamples may not exceed bookCount. median() takes
// element size / 2 of the sorted times: index 3 of 7 reads, index 500 of 1,000 writes.
constexpr int writeSamples = 1'000;
constexpr int readSamples = 7;

// The floor: the snapshot's queries through the plain C API, every value copied into
// memory, nothing decoded into records.
std::size_t rawRead(const QString& databasePath)
{
    sqlite3* db = nullptr;
    // The array toUtf8() returns lives until the end of this statement, long enough for the call
    // that reads the pointer.
    sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const char* queries[] = {
        "SELECT * FROM books WHERE availability != 'trashed' ORDER BY addedAt DESC, title COLLATE NOCASE",
        "SELECT * FROM shelves ORDER BY sortOrder, name COLLATE NOCASE",
        "SELECT * FROM reading_states",
        "SELECT * FROM reading_coverage_ranges ORDER BY bookID, lowerPage",
        "SELECT bookID, shelfID FROM book_shelves",
        "SELECT * FROM page_bookmarks ORDER BY pageIndex, createdAt",
        "SELECT * FROM reader_annotations ORDER BY pageIndex, createdAt",
        "SELECT value FROM library_meta WHERE key = 'libraryID'",
    };
    std::vector<std::string> texts;
    std::vector<double> numbers;
    // One transaction around all eight queries makes them read the same state of the database;
    // without it each SELECT would run in a transaction of its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const char* sql : queries) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        const int columns = sqlite3_column_count(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                // The type is asked before a value is fetched, because SQLite leaves the reported
                // type undefined once a fetch has converted the value.
                switch (sqlite3_column_type(statement, c)) {
                case SQLITE_TEXT:
                    texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                                       static_cast<std::size_t>(sqlite3_column_bytes(statement, c)));
                    break;
                // A NULL is neither copied nor counted, so the bookmarks' NULL titles are missing
                // from the returned total.
                case SQLITE_NULL:
                    break;
                // Integers come through here too, converted to double, so one vector holds both
                // kinds of number.
                default:
                    numbers.push_back(sqlite3_column_double(statement, c));
                }
            }
        }
        // Finalized inside the loop because sqlite3_close refuses to close a connection that still
        // has open statements.
        sqlite3_finalize(statement);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return texts.size() + numbers.size();
}

// Calls run with 0 to count - 1 and returns one wall-clock time per call, in call order.
// Everything the callback does is timed. Count must be at least 1 where the result goes to
// median(), which reads an element without checking for an empty list.
template <class F>
std::vector<double> sample(int count, F&& run)
{
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        run(i);
        times.push_back(milliseconds(Clock::now() - start));
    }
    return times;
}

}  // namespace

int main(int argc, char** argv)
{
    bool keep = false;
    QString rootParent;
    bench::Options options(QStringLiteral(
        "Builds a synthetic library of 10,000 books, then times the snapshot load against a plain SQLite read\n"
        "of the same rows, and single writes."));
    options.flag(QStringLiteral("keep"), QStringLiteral("keep the library built, for any SQLite client"), &keep);
    options.text(QStringLiteral("root"), QStringLiteral("FOLDER"),
                 QStringLiteral("the folder the library is built in (the temporary folder when none)"), &rootParent);
    // A status means the help was printed (0) or the command line was wrong (2); either way the
    // program ends before a folder is made.
    if (const auto status = options.parse(argc, argv))
        return *status;
    // Declared before access and the store, so it is destroyed after them: the store is gone
    // before the folder is removed.
    QTemporaryDir temporary(rootParent.isEmpty() ? QDir::tempPath() + QStringLiteral("/quirefold-store-bench-XXXXXX")
                                                 : rootParent + QStringLiteral("/quirefold-store-bench-XXXXXX"));
    temporary.setAutoRemove(!keep);
    const DirectLibraryAccess access(temporary.path() + QStringLiteral("/Quirefold"));

    {
        // The builder only inserts rows, so the tables have to exist first: opening a store here
        // provides them. The block ends that store before the builder opens its own connection.
        LibraryStore store(access);
    }
    const auto buildStart = Clock::now();
    const std::vector<bench::SyntheticBook> books = bench::buildSyntheticLibrary(access.databaseURL());
    std::printf("build library: %.0f ms (%d books, %d shelves, %d memberships, %d reading states, %d coverage ranges, "
                "%d bookmarks, %d annotations)\n",
                milliseconds(Clock::now() - buildStart), bookCount, shelfCount, membershipCount, readingStateCount,
                coverageRangeCount, bookmarkCount, annotationCount);

    LibraryStore store(access);

    std::size_t values = 0;
    // Each of these times covers opening and closing the connection as well as the queries. The
    // summed counts decide the exit status.
    const double floor = median(sample(readSamples, [&](int) { values += rawRead(access.databaseURL()); }));
    std::size_t annotations = 0;
    // Waits for the snapshot and takes it out of the result. The snapshot is destroyed when the
    // lambda returns, so freeing its records is part of the measured time too.
    const auto load = [&] {
        const LibrarySnapshot loaded = store.snapshot().result().take();
        // Reset on each load, so the printed figure is the count of one load and not the sum of
        // seven.
        annotations = 0;
        for (const auto& [id, list] : loaded.annotations)
            annotations += list.size();
    };
    // Each load reads the books: a write before it (not timed) makes the rows the store keeps
    // from its last read of them unusable.
    std::vector<double> loads;
    for (int i = 0; i < readSamples; ++i) {
        store
            .saveReadingState(ReadingState(books[static_cast<std::size_t>(i)].id, 1, std::nullopt, std::nullopt,
                                           ReaderDisplayMode::continuousScroll, 1.7e9 + i))
            .waitForFinished();
        // The clock starts once the write has finished. sample() times its whole callback and
        // would include the write, hence the loop written out here.
        const auto start = Clock::now();
        load();
        loads.push_back(milliseconds(Clock::now() - start));
    }
    const double snapshot = median(loads);
    std::printf("snapshot load (median of %d): %.1f ms (%zu annotations decoded)\n", readSamples, snapshot, annotations);
    // With nothing written since the last load: the books kept from it serve, the other tables are read.
    const double keptSnapshot = median(sample(readSamples, [&](int) { load(); }));
    std::printf("snapshot load, nothing written since the last (median of %d): %.1f ms\n", readSamples, keptSnapshot);
    std::printf("plain sqlite3 read, no decoding (median of %d): %.1f ms\n", readSamples, floor);
    // Uses the loads that followed a write, not the kept ones: 30 ms over a floor of 12 ms prints
    // 2.50. The targets are only printed; missing one does not change the exit status.
    std::printf("snapshot / floor: %.2f (target <= 3)\n", snapshot / floor);

    // Waiting inside the callback times the write to its end, not just the handing over. The
    // builder gave every book a reading state, so each save meets a book that already has one.
    const double save = median(sample(writeSamples, [&](int i) {
        store
            .saveReadingState(ReadingState(books[static_cast<std::size_t>(i)].id, i % 400, 0.5, 1.25,
                                           ReaderDisplayMode::singlePage, 1.8e9 + i))
            .waitForFinished();
    }));
    std::printf("saveReadingState (median of %d): %.3f ms (target < 2)\n", writeSamples, save);

    // Each sample takes another book, since a second call for the same one would find page 5
    // already recorded. The builder's first two ranges are 0 to 3 and 10 to 13.
    const double cover = median(sample(writeSamples, [&](int i) {
        // Page 5 lies between the stored ranges, so every call rewrites the book's ranges.
        store.recordPageCovered(books[static_cast<std::size_t>(i)].id, 5, 400).waitForFinished();
    }));
    std::printf("recordPageCovered (median of %d): %.3f ms (target < 2)\n", writeSamples, cover);

    // Filling in the record is timed along with the write. A new id each time keeps the inserts
    // from colliding.
    const double annotate = median(sample(writeSamples, [&](int i) {
        ReaderAnnotation annotation;
        annotation.id = Uuid::random();
        annotation.bookID = books[static_cast<std::size_t>(i)].id;
        annotation.pageIndex = 7;
        annotation.rects = {{72, 100.5, 180, 12}, {72, 114.5, 90, 12}};
        annotation.selectedText = QStringLiteral("Selected words");
        // Later than every annotation the builder wrote, the last of which is stamped 1.7e9 +
        // 99,999.
        annotation.createdAt = annotation.updatedAt = 1.8e9 + i;
        store.addAnnotation(annotation).waitForFinished();
    }));
    std::printf("addAnnotation (median of %d): %.3f ms (target < 2)\n", writeSamples, annotate);

    if (keep)
        std::printf("library kept at: %s\n", qPrintable(access.rootURL()));
    // Fails when the plain reads returned no value at all, as the figures would then describe an
    // empty library.
    return values > 0 ? 0 : 1;
}
