/*
 * Runs the store's library scan against real files and checks two results: the progress reports
 * sent to the callback and the rows left in the books table. Tests typically lay out files, scan,
 * change the folder or the database, scan again, and look the same book up by its id, since its
 * path may have changed. raw() reads the table directly and also plants states that these scans
 * don't reach by themselves, such as passwordRequired. Where a time matters, ScopedClockOverride
 * fixes the clock, so updatedAt tells which pass wrote a row.
 */
#include "store/FileNames.h"
#include "store/LibraryStore.h"
#include "store/UtilityWork.h"

#include "StoreFileTestSupport.h"
#include "StoreTestSupport.h"
#include "TestPdf.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThread>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qf {
namespace {

using test::await;
using testing::writeFile;

class LibraryStoreScanTest : public test::StoreFixture {
protected:
    QString library() const { return access().libraryDirectory(); }
    // The default contents are no readable PDF, and they needn't be: a scan makes a book from the
    // name and the file's metadata, and even "12345" in b.pdf becomes one. Only preparation needs
    // real PDF bytes.
    QString add(const QString& relative, const QByteArray& contents = "%PDF-1.4 test") { return writeFile(library(), relative, contents); }

    // The callback runs on the store's executor and holds the local vector by reference. Waiting
    // for the future before returning keeps the vector alive for the whole scan and keeps this
    // thread from reading it early.
    std::vector<ScanReport> scan()
    {
        std::vector<ScanReport> reports;
        await(store().scan([&](const ScanReport& report) { reports.push_back(report); }));
        return reports;
    }

    // Returns every row, including unavailable and trashed ones, so size checks also catch rows
    // that should not have been added. Paths sort by byte, upper case before lower case:
    // "Novels/…" comes before "b.pdf". Tests that index into the result rely on this.
    std::vector<Book> books()
    {
        return LibraryStore::fetchBooks(raw(), "SELECT * FROM books ORDER BY relativePath, availability");
    }
    // Finds the row by id whatever its path or availability, which is how tests follow a book
    // through renames and Trash. Callers dereference the result at once, so the row must exist.
    std::optional<Book> book(const Uuid& id)
    {
        auto rows = LibraryStore::fetchBooks(raw(), "SELECT * FROM books WHERE id = ?", std::array{sqlite::Value(id)});
        return rows.empty() ? std::nullopt : std::optional<Book>(rows.front());
    }
    // Trashed rows are left out because one may keep the path that a newer file now uses.
    // Unavailable rows still match, and if several rows share the path, which one comes first is
    // not defined.
    std::optional<Book> bookAt(const QString& relativePath)
    {
        auto rows = LibraryStore::fetchBooks(raw(), "SELECT * FROM books WHERE relativePath = ? AND availability != 'trashed'",
                                             std::array{sqlite::Value(relativePath)});
        return rows.empty() ? std::nullopt : std::optional<Book>(rows.front());
    }
    // Uses rename(2), which keeps the inode and the modification time and replaces a file already
    // at the target. The target's folder is made first. A failed ASSERT leaves only this helper,
    // not the calling test.
    void rename(const QString& from, const QString& to)
    {
        QDir().mkpath(QFileInfo(library() + u'/' + to).absolutePath());
        ASSERT_EQ(::rename(QFile::encodeName(library() + u'/' + from).constData(),
                           QFile::encodeName(library() + u'/' + to).constData()),
                  0);
    }
    void remove(const QString& relative) { ASSERT_TRUE(QFile::remove(library() + u'/' + relative)); }
    // Sets the access and modification times, cut to whole seconds. The values are on the same
    // scale as ScopedClockOverride: a file set to 50 is older than a row stamped by a scan at
    // clock 100.
    void setModified(const QString& relative, double seconds)
    {
        const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(library() + u'/' + relative).constData(), times, 0), 0);
    }
};

std::vector<ScanPhase> phases(const std::vector<ScanReport>& reports)
{
    std::vector<ScanPhase> out;
    for (const auto& report : reports)
        out.push_back(report.phase);
    return out;
}

TEST_F(LibraryStoreScanTest, EmptyLibraryReportsWithoutIndexing)
{
    const auto reports = scan();
    // With nothing to index there is no indexing step at all, not an indexing(0, 0).
    EXPECT_EQ(phases(reports), (std::vector{ScanPhase::scanning(), ScanPhase::reconciling(), ScanPhase::complete()}));
    EXPECT_EQ(reports.back().discovered, 0);
    EXPECT_TRUE(books().empty());
}

TEST_F(LibraryStoreScanTest, ThreePdfsReportEachStepAndBecomeBooks)
{
    ScopedClockOverride clock(5000);
    add(QStringLiteral("b.pdf"), "12345");
    add(QStringLiteral("Novels/a_first-book.pdf"));
    add(QStringLiteral("c.PDF"));
    add(QStringLiteral("Novel.epub"));
    // Of the five files, the three PDFs are counted as discovered, with the extension matched in
    // either case (c.PDF). The epub is counted under comingSoonFiles and the text file under
    // ignoredFiles, and neither gets a row or an issue.
    add(QStringLiteral("notes.txt"));

    const auto reports = scan();
    ASSERT_EQ(phases(reports), (std::vector{ScanPhase::scanning(), ScanPhase::indexing(1, 3), ScanPhase::indexing(2, 3),
                                            ScanPhase::indexing(3, 3), ScanPhase::reconciling(), ScanPhase::complete()}));
    // The first report goes out before the folder has been listed, so its count is still 0. From
    // the first indexing step on, the total is fixed at 3 while processed climbs from 1 to 3.
    EXPECT_EQ(reports[0].discovered, 0);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(reports[i].discovered, 3);
        EXPECT_EQ(reports[i].processed, i);
    }
    EXPECT_EQ(reports.back().processed, 3);
    EXPECT_EQ(reports.back().comingSoonFiles, 1);
    EXPECT_EQ(reports.back().ignoredFiles, 1);
    EXPECT_TRUE(reports.back().issues.empty());

    const auto all = books();
    ASSERT_EQ(all.size(), 3u);
    // 'N' sorts before 'b' in byte order, so the file in Novels is row 0 and b.pdf, with its five
    // bytes, is row 1.
    const Book& novel = all[0];
    EXPECT_EQ(novel.relativePath, QStringLiteral("Novels/a_first-book.pdf"));
    EXPECT_EQ(novel.fileName, QStringLiteral("a_first-book.pdf"));
    EXPECT_EQ(novel.title, QStringLiteral("a_first-book"));
    EXPECT_EQ(novel.titleSource, Book::MetadataSource::filename);
    // A scan leaves whatever must be read from inside the PDF unset, and titleOverride, which is
    // the user's, as well.
    EXPECT_FALSE(novel.author || novel.authorSource || novel.pageCount || novel.titleOverride);
    EXPECT_EQ(novel.availability, BookAvailability::available);
    EXPECT_EQ(novel.addedAt, 5000);
    EXPECT_EQ(novel.updatedAt, 5000);
    EXPECT_TRUE(novel.fingerprint.startsWith(QStringLiteral("file:")));
    EXPECT_NE(novel.fingerprint, QStringLiteral("file:Novels/a_first-book.pdf"));  // a file identity, not the path
    EXPECT_EQ(all[1].fileSize, 5);
}

TEST_F(LibraryStoreScanTest, HardLinksAreIndexedOnce)
{
    const QString a = add(QStringLiteral("a.pdf"));
    // Both names now lead to one inode, so they share one file identity. One row may hold it:
    // a.pdf gets the row, and b.pdf is reported as a duplicate instead of failing the scan.
    ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(library() + QStringLiteral("/b.pdf")).constData()), 0);
    const auto reports = scan();
    ASSERT_EQ(reports.back().issues.size(), 1u);
    EXPECT_EQ(reports.back().issues[0].kind, ScanIssueKind::duplicate);
    EXPECT_EQ(reports.back().issues[0].relativePath, QStringLiteral("b.pdf"));
    EXPECT_EQ(reports.back().issues[0].detail, QStringLiteral("Duplicate skipped"));
    ASSERT_EQ(books().size(), 1u);
    EXPECT_EQ(books()[0].relativePath, QStringLiteral("a.pdf"));
}

TEST_F(LibraryStoreScanTest, RenamedFileKeepsItsRowAndFilenameTitleFollows)
{
    add(QStringLiteral("Old Title.pdf"));
    add(QStringLiteral("Stated.pdf"));
    scan();
    const Book old = *bookAt(QStringLiteral("Old Title.pdf"));
    const Book stated = *bookAt(QStringLiteral("Stated.pdf"));
    // Marks this title as read from the PDF. Only a title whose source is the filename may follow
    // a rename, so "Old Title" becomes "New Title" below while this one stays.
    raw().run("UPDATE books SET title = 'From the PDF', titleSource = 'pdf' WHERE id = ?", stated.id);

    rename(QStringLiteral("Old Title.pdf"), QStringLiteral("Moved/New Title.pdf"));
    rename(QStringLiteral("Stated.pdf"), QStringLiteral("Renamed.pdf"));
    scan();
    ASSERT_EQ(books().size(), 2u);
    const Book moved = *book(old.id);
    EXPECT_EQ(moved.relativePath, QStringLiteral("Moved/New Title.pdf"));
    EXPECT_EQ(moved.fileName, QStringLiteral("New Title.pdf"));
    EXPECT_EQ(moved.title, QStringLiteral("New Title"));
    // The unchanged fingerprint is what links the moved file to its old row; neither the folder
    // nor the name is the same any more.
    EXPECT_EQ(moved.fingerprint, old.fingerprint);
    const Book renamed = *book(stated.id);
    EXPECT_EQ(renamed.relativePath, QStringLiteral("Renamed.pdf"));
    EXPECT_EQ(renamed.title, QStringLiteral("From the PDF"));
}

TEST_F(LibraryStoreScanTest, MissingFilesBecomeUnavailableAndComeBack)
{
    add(QStringLiteral("a.pdf"));
    add(QStringLiteral("locked.pdf"));
    setModified(QStringLiteral("locked.pdf"), 50);  // untouched since before every scan below
    scan();
    const Book a = *bookAt(QStringLiteral("a.pdf"));
    const Book locked = *bookAt(QStringLiteral("locked.pdf"));
    raw().run("UPDATE books SET availability = 'passwordRequired' WHERE id = ?", locked.id);
    // A reading state hangs on the book's id. It must outlive the time the file is missing, which
    // is why the row is marked unavailable and not deleted.
    raw().run("INSERT INTO reading_states (bookID, pageIndex, updatedAt) VALUES (?, 3, 1)", a.id);

    const QByteArray saved = testing::readFile(library() + QStringLiteral("/a.pdf"));
    remove(QStringLiteral("a.pdf"));
    {
        ScopedClockOverride clock(100);
        scan();
    }
    EXPECT_EQ(book(a.id)->availability, BookAvailability::unavailable);
    // The first scan stamped the row with the unpinned clock, so a value of 100 proves that this
    // pass wrote it.
    EXPECT_EQ(book(a.id)->updatedAt, 100);
    {
        ScopedClockOverride clock(200);
        scan();
    }
    EXPECT_EQ(book(a.id)->updatedAt, 100);  // already unavailable: left as it was
    EXPECT_EQ(count("SELECT COUNT(*) FROM reading_states"), 1);

    add(QStringLiteral("a.pdf"), saved);  // a new file at the old path
    scan();
    // The row is found again by its path here, because the file was deleted and written anew. It
    // keeps its id, and with it the reading state.
    EXPECT_EQ(book(a.id)->availability, BookAvailability::available);
    EXPECT_EQ(book(locked.id)->availability, BookAvailability::passwordRequired);
    EXPECT_EQ(books().size(), 2u);
}

// A locked book goes back to available (so preparation reads it again) only when its file
// changed since the book was last stamped: the user may have removed the password in place.
TEST_F(LibraryStoreScanTest, ALockedBookWhoseFileChangedIsReadAgain)
{
    const QByteArray original = "%PDF-1.4 locked";
    enum class Change { none, size, later, replaced };
    struct Case {
        const char* name;
        Change change;
        BookAvailability expected;
    };
    // The first scan stamps the row at 100, for a file of 15 bytes modified at 50. Untouched,
    // nothing differs and the book stays locked. Otherwise one thing changes at a time: the size
    // (15 to 24 bytes), the modification time (400, later than the stamp of 100), or the file
    // itself, with equal size and time.
    const Case cases[] = {
        {"untouched", Change::none, BookAvailability::passwordRequired},
        {"other size", Change::size, BookAvailability::available},
        {"written later", Change::later, BookAvailability::available},
        {"another file at its path", Change::replaced, BookAvailability::available},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name) + QStringLiteral(".pdf");
        add(name, original);
        setModified(name, 50);
        {
            ScopedClockOverride clock(100);
            scan();
        }
        const Uuid id = bookAt(name)->id;
        // Writes the availability directly and leaves updatedAt at 100, so the later comparison is
        // still with the time of the first scan.
        raw().run("UPDATE books SET availability = 'passwordRequired' WHERE id = ?", id);
        switch (c.change) {
        case Change::none:
            break;
        case Change::size:
            add(name, original + " and more");
            // Rewriting the file moved its modification time to now. Setting it back to 50 leaves
            // the size as the only sign of the change.
            setModified(name, 50);
            break;
        case Change::later:
            setModified(name, 400);
            break;
        case Change::replaced:
            // The replacement is created while the first file still exists, so the two cannot
            // share an inode number. Size and modification time are made equal, which leaves the
            // file's identity as the only difference once the rename puts it in place.
            add(QStringLiteral("incoming.tmp"), original);
            setModified(QStringLiteral("incoming.tmp"), 50);
            rename(QStringLiteral("incoming.tmp"), name);
            break;
        }
        {
            ScopedClockOverride clock(200);
            scan();
        }
        EXPECT_EQ(book(id)->availability, c.expected);
        // Even a replaced file stays with the row of its path: the book is unlocked, not added
        // again.
        EXPECT_EQ(bookAt(name)->id, id);
    }
}

// A killed process leaves its hidden temporaries behind (covers being written, partial
// imports up to a book's size): stale ones of our own naming go after the store's first read
// and when a scan lists the folder; anything else stays. In the library folder a temporary is
// stale as soon as no writer holds its lock, however new; one a writer holds stays, however
// old. Covers are stale once old.
TEST_F(LibraryStoreScanTest, StaleTemporariesOfOurOwnAreRemoved)
{
    const QString covers = access().coversDirectory();
    // A modified value of 0 leaves the time of writing in place, which makes a fresh file; 1000
    // puts it far in the past. The check is an EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    auto plant = [&](const QString& folder, const QString& name, double modified) {
        const QString path = writeFile(folder, name, "partial");
        if (modified > 0) {
            const struct timespec times[2] = {{static_cast<time_t>(modified), 0}, {static_cast<time_t>(modified), 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }
        return path;
    };
    const QString staleCover = plant(covers, QStringLiteral(".file%3A12.png.0123456789abcdef.partial"), 1000);
    const QString staleImport = plant(library(), QStringLiteral("sub/.Big Book.pdf.fedcba9876543210.partial"), 1000);
    const QString freshImport = plant(library(), QStringLiteral(".Now.pdf.00000000000000aa.partial"), 0);
    const QString heldImport = plant(library(), QStringLiteral("sub/.Held.pdf.00000000000000bb.partial"), 1000);
    // Its writer, as another program's would: a lock of another open file description.
    const int writer = ::open(QFile::encodeName(heldImport).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // The braces zero the whole struct. F_OFD_SETLK requires l_pid to be 0, and l_start and l_len
    // of 0 cover the file from its start to its end, however long it grows.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // A lock of the open file description conflicts with other descriptions even inside one
    // process. An ordinary F_SETLK lock belongs to the process, so the store, running in this same
    // process, would not be stopped by it.
    ASSERT_EQ(::fcntl(writer, F_OFD_SETLK, &lock), 0);
    // Ours hold theirs the same way.
    const QString ownImport = library() + QStringLiteral("/.Own.pdf.00000000000000dd.partial");
    // The returned descriptor carries the lock, so the temporary counts as held until it is closed
    // near the end of the test.
    const int ownWriter = createHeldTemporary(QFile::encodeName(ownImport));
    ASSERT_GE(ownWriter, 0);
    // Each entry misses one condition for removal. Two are locked by a writer and one cover is too
    // new. The others are old but have the wrong name: no hex part, upper-case hex, 15 digits
    // where 16 are needed, no leading dot, or no .partial ending.
    const QString kept[] = {
        heldImport,
        ownImport,
        plant(covers, QStringLiteral(".file%3A13.png.00000000000000cc.partial"), 0),
        plant(library(), QStringLiteral(".notes.partial"), 1000),
        plant(library(), QStringLiteral(".a.pdf.0123456789ABCDEF.partial"), 1000),
        plant(library(), QStringLiteral(".a.pdf.0123456789abcde.partial"), 1000),
        plant(library(), QStringLiteral("a.pdf.0123456789abcdef.partial"), 1000),
        plant(covers, QStringLiteral("file%3A12.png"), 1000),
    };
    // A folder with a fully matching name must stay too: only files are removed.
    QDir().mkpath(library() + QStringLiteral("/.Folder.pdf.0123456789abcdef.partial"));

    openStore();
    // Not before the first scan: a start's first screen does not wait for the walk.
    await(store().snapshot());
    EXPECT_TRUE(testing::exists(staleCover));
    {
        // Every utility thread held: the covers are looked for once the first scan has been
        // served, beside the store's queue, and the read after the scan does not wait for them.
        // The scan's own listing removed the library folder's.
        const int threads = std::max(1, QThread::idealThreadCount());
        // These hold the utility threads in place. Each task signals started and then blocks on
        // release, so work queued later at that priority cannot begin until release is given.
        QSemaphore started, release;
        for (int i = 0; i < threads; ++i)
            runAtUtilityPriority([&] {
                started.release();
                release.acquire();
            });
        // Returns only when all the tasks are running, so no thread is left free. Without this
        // wait the cover cleanup might slip in, and the check below that the stale cover still
        // exists would depend on timing.
        started.acquire(threads);
        scan();
        // If this read waited for the cover cleanup, it would never return here, since the cleanup
        // has no thread to run on.
        await(store().snapshot());
        EXPECT_TRUE(testing::exists(staleCover));
        EXPECT_FALSE(testing::exists(staleImport));
        EXPECT_FALSE(testing::exists(freshImport));
        // Lets the blocked tasks end, so the queued cover cleanup gets a thread;
        // waitForUtilityWork() then waits for it before the cover is checked.
        release.release(threads);
    }
    waitForUtilityWork();
    EXPECT_FALSE(testing::exists(staleCover));

    // Planted after the first scan, to show that later scans clean up as well, and at any depth
    // they list.
    const QString later = plant(library(), QStringLiteral("deep/er/.c.pdf.0123456789abcdef.partial"), 1000);
    scan();
    EXPECT_FALSE(testing::exists(later));
    for (const QString& path : kept)
        EXPECT_TRUE(testing::exists(path)) << path.toStdString();
    EXPECT_TRUE(testing::exists(library() + QStringLiteral("/.Folder.pdf.0123456789abcdef.partial")));

    // Their writers gone, the next scan removes them.
    ::close(writer);
    ::close(ownWriter);
    // Closing the descriptors dropped the locks. ownImport is only moments old and still goes, so
    // in the library folder the lock decides and not the age.
    scan();
    EXPECT_FALSE(testing::exists(heldImport));
    EXPECT_FALSE(testing::exists(ownImport));
}

// Rows that share a relative path (left by earlier scans): the file goes to the one
// updated last, the first read on a tie; the other stays as it was, unavailable.
TEST_F(LibraryStoreScanTest, ASharedPathGoesToTheRowUpdatedLast)
{
    add(QStringLiteral("shared.pdf"));
    const Uuid older = Uuid::random();
    const Uuid newer = Uuid::random();
    auto insert = [&](const Uuid& id, const char* fingerprint, double updatedAt) {
        raw().run("INSERT INTO books (id, relativePath, fileName, title, titleSource, fileSize, fingerprint, "
                  "availability, addedAt, updatedAt) VALUES (?, 'shared.pdf', 'shared.pdf', 'shared', 'filename', 1, "
                  "?, 'unavailable', 1, ?)",
                  id, QString::fromLatin1(fingerprint), updatedAt);
    };
    // Neither fingerprint belongs to the file on disk, so only the path can match it to a row.
    // Both rows claim that path, and updatedAt decides: 20 beats 10, so newer gets the file and is
    // stamped 500.
    insert(older, "file:gone-1", 10);
    insert(newer, "file:gone-2", 20);
    {
        ScopedClockOverride clock(500);
        scan();
    }
    EXPECT_EQ(book(newer)->availability, BookAvailability::available);
    EXPECT_EQ(book(newer)->updatedAt, 500);
    EXPECT_EQ(book(older)->availability, BookAvailability::unavailable);
    // Still two rows: the file was given to an existing row and did not become a third book.
    EXPECT_EQ(books().size(), 2u);
}

TEST_F(LibraryStoreScanTest, AReusedInodeNumberIsANewBook)
{
    add(QStringLiteral("first.pdf"));
    scan();
    const Book first = *bookAt(QStringLiteral("first.pdf"));
    raw().run("INSERT INTO reading_states (bookID, pageIndex, updatedAt) VALUES (?, 7, 1)", first.id);
    // The inode numbers are kept only for the failure message. The test holds whether or not the
    // file system reuses the number, but reuse is the case that matters: both files have the same
    // contents and size, so an identity made of the inode number alone would take the second for
    // the first, renamed.
    struct stat before {};
    ::stat(QFile::encodeName(library() + QStringLiteral("/first.pdf")).constData(), &before);
    remove(QStringLiteral("first.pdf"));
    add(QStringLiteral("second.pdf"));  // ext4 hands it the freed inode number
    struct stat after {};
    ::stat(QFile::encodeName(library() + QStringLiteral("/second.pdf")).constData(), &after);

    scan();
    const Book second = *bookAt(QStringLiteral("second.pdf"));
    EXPECT_NE(second.id, first.id) << (before.st_ino == after.st_ino ? "inode reused" : "inode not reused");
    EXPECT_EQ(book(first.id)->availability, BookAvailability::unavailable);
    EXPECT_EQ(book(first.id)->relativePath, QStringLiteral("first.pdf"));
}

// A file moved inside the library while another file took its old path: the scan must
// settle it, in either path order, and stay settled.
TEST_F(LibraryStoreScanTest, MoveWithANewFileAtTheOldPathNeverWedges)
{
    // The two pairs cover both orders in which the paths can sort. "a-moved.pdf" comes before
    // "m.pdf", so the moved file sorts ahead of the newcomer; "z-moved.pdf" comes after "a.pdf",
    // so the newcomer sorts first.
    for (const auto& [oldPath, newPath] : {std::pair{QStringLiteral("m.pdf"), QStringLiteral("a-moved.pdf")},
                                           std::pair{QStringLiteral("a.pdf"), QStringLiteral("z-moved.pdf")}}) {
        SCOPED_TRACE(oldPath.toStdString());
        // The previous round removed its files but left its rows, which would upset the count of
        // two at the end.
        raw().run("DELETE FROM books");
        add(oldPath, "original");
        scan();
        const Book original = *bookAt(oldPath);
        rename(oldPath, newPath);
        add(oldPath, "newcomer");

        // oldPath is claimed twice: by the row that still stores it and by the new file. The
        // file's identity has to win over the path, so the old row follows its file to newPath and
        // the newcomer gets a row of its own.
        EXPECT_NO_THROW(scan());
        EXPECT_EQ(book(original.id)->relativePath, newPath);
        const Book newcomer = *bookAt(oldPath);
        EXPECT_NE(newcomer.id, original.id);
        EXPECT_EQ(newcomer.availability, BookAvailability::available);
        // Nothing changed on disk since the last pass, so each book must keep its path and id. A
        // pass that only half settled the move would show up here.
        EXPECT_NO_THROW(scan());
        EXPECT_EQ(book(original.id)->relativePath, newPath);
        EXPECT_EQ(bookAt(oldPath)->id, newcomer.id);
        EXPECT_EQ(books().size(), 2u);
        remove(oldPath);
        remove(newPath);
    }
}

TEST_F(LibraryStoreScanTest, TrashReconciliationMarksMergedBooksAndDropsTheirCandidates)
{
    add(QStringLiteral("keep.pdf"));
    add(QStringLiteral("gone.pdf"));
    scan();
    const Book keep = *bookAt(QStringLiteral("keep.pdf"));
    const Book gone = *bookAt(QStringLiteral("gone.pdf"));
    raw().run("INSERT INTO duplicate_candidates (contentFingerprint, firstBookID, secondBookID, detectedAt) "
              "VALUES ('f', ?, ?, 1)",
              keep.id, gone.id);

    // The file is put into Trash by hand: first unavailable, trashed in the next pass.
    const QString trashed = rootPath() + QStringLiteral("/Quirefold/Trash/") + gone.id.toString() + QStringLiteral("-gone.pdf");
    // The move keeps the file's identity, and the new name begins with the book's id. The row
    // itself is not touched, so it is up to the scans to notice that the file is now in Trash.
    ASSERT_EQ(::rename(QFile::encodeName(library() + QStringLiteral("/gone.pdf")).constData(), QFile::encodeName(trashed).constData()), 0);
    scan();
    EXPECT_EQ(book(gone.id)->availability, BookAvailability::unavailable);
    // While the book is only unavailable its file might return, so the candidate pair is kept. It
    // is dropped when the book becomes trashed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM duplicate_candidates"), 1);
    scan();
    EXPECT_EQ(book(gone.id)->availability, BookAvailability::trashed);
    EXPECT_EQ(count("SELECT COUNT(*) FROM duplicate_candidates"), 0);

    // Deleting the Trash file leaves it trashed; a new file at its old path is a new book.
    ASSERT_TRUE(QFile::remove(trashed));
    add(QStringLiteral("gone.pdf"), "another file");
    scan();
    EXPECT_EQ(book(gone.id)->availability, BookAvailability::trashed);
    // bookAt() skips trashed rows, so this finds the new row although the trashed one has the same
    // path.
    const Book newcomer = *bookAt(QStringLiteral("gone.pdf"));
    EXPECT_NE(newcomer.id, gone.id);
    EXPECT_EQ(newcomer.availability, BookAvailability::available);
}

TEST_F(LibraryStoreScanTest, AFileMovedBackFromTrashRevivesItsBook)
{
    add(QStringLiteral("copy.pdf"));
    scan();
    const Book copy = *bookAt(QStringLiteral("copy.pdf"));
    const QString trashed = rootPath() + QStringLiteral("/Quirefold/Trash/") + copy.id.toString() + QStringLiteral("-copy.pdf");
    ASSERT_EQ(::rename(QFile::encodeName(library() + QStringLiteral("/copy.pdf")).constData(), QFile::encodeName(trashed).constData()), 0);
    // Two passes are needed to reach trashed: the first marks the book unavailable, the second
    // finds its file in Trash.
    scan();
    scan();
    ASSERT_EQ(book(copy.id)->availability, BookAvailability::trashed);

    // The file returns under a name the row never had, so its old path cannot identify it. The
    // book must still be revived with its id, not added a second time.
    ASSERT_EQ(::rename(QFile::encodeName(trashed).constData(), QFile::encodeName(library() + QStringLiteral("/back.pdf")).constData()), 0);
    EXPECT_NO_THROW(scan());
    EXPECT_EQ(book(copy.id)->availability, BookAvailability::available);
    EXPECT_EQ(book(copy.id)->relativePath, QStringLiteral("back.pdf"));
    EXPECT_EQ(books().size(), 1u);
}

TEST_F(LibraryStoreScanTest, ACallDuringAScanMakesExactlyOneMorePass)
{
    add(QStringLiteral("a.pdf"));
    int passes = 0;
    int completes = 0;
    std::vector<QFuture<void>> extra;
    // This one callback also receives the reports of the follow-up passes, which is why passes can
    // be counted here although the later calls pass no callback.
    QFuture<void> first = store().scan([&](const ScanReport& report) {
        if (report.phase == ScanPhase::scanning()) {
            ++passes;
            // Requests made while the scan runs (this callback runs on the store's executor).
            const int requests = passes == 1 ? 1 : passes == 2 ? 2 : 0;
            for (int i = 0; i < requests; ++i)
                extra.push_back(store().scan());
        }
        if (report.phase == ScanPhase::complete())
            ++completes;
    });
    await(first);
    for (auto& future : extra)
        await(future);
    // Pass 1 gets one request and pass 2 gets two. The two are merged into a single follow-up,
    // which gives 1 + 1 + 1 = 3 passes; one pass for each request would have given 4.
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(completes, 3);

    // The store is idle again: the next call runs a pass of its own.
    int again = 0;
    await(store().scan([&](const ScanReport& report) { again += report.phase == ScanPhase::complete(); }));
    EXPECT_EQ(again, 1);
}

TEST_F(LibraryStoreScanTest, AFailedPassEndsTheRunAndDropsItsFollowUp)
{
    add(QStringLiteral("a.pdf"));
    // Makes SQLite refuse each new book row, so the pass fails while writing, after the file has
    // been found.
    raw().execute("CREATE TRIGGER refuse BEFORE INSERT ON books BEGIN SELECT RAISE(ABORT, 'refused'); END");
    int passes = 0;
    std::vector<ScanPhase> seen;
    QFuture<void> failing = store().scan([&](const ScanReport& report) {
        seen.push_back(report.phase);
        // Asks for a follow-up during the first pass, before the failure. Its future is dropped on
        // purpose: the test only watches whether another scanning report arrives.
        if (report.phase == ScanPhase::scanning() && ++passes == 1)
            store().scan();
    });
    // waitForFinished() rethrows the exception stored in the future, so the failure reaches the
    // caller as a StoreError.
    EXPECT_THROW(failing.waitForFinished(), StoreError);
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(seen.back(), ScanPhase::reconciling());  // no complete report
    EXPECT_TRUE(books().empty());

    raw().execute("DROP TRIGGER refuse");
    // Completing here shows that the failed run left no state behind that would keep the store
    // busy or merge this call into a dead run.
    const auto reports = scan();
    EXPECT_EQ(reports.back().phase, ScanPhase::complete());
    EXPECT_EQ(books().size(), 1u);
}

TEST_F(LibraryStoreScanTest, LeavesUserDataAlone)
{
    add(QStringLiteral("a_b.pdf"));
    scan();
    const Book a = *bookAt(QStringLiteral("a_b.pdf"));
    raw().run("UPDATE books SET titleOverride = 'Mine', contentFingerprint = 'cf', pageCount = 9 WHERE id = ?", a.id);
    // The rename forces the scan to write this row. updatedAt of 9999 below confirms the write, so
    // the user's values were spared by the update itself and not because nothing was written.
    rename(QStringLiteral("a_b.pdf"), QStringLiteral("c_d.pdf"));
    ScopedClockOverride clock(9999);
    scan();
    const Book after = *book(a.id);
    EXPECT_EQ(after.titleOverride, QStringLiteral("Mine"));
    EXPECT_EQ(after.pageCount, 9);
    EXPECT_EQ(after.addedAt, a.addedAt);
    EXPECT_EQ(after.relativePath, QStringLiteral("c_d.pdf"));
    EXPECT_EQ(after.updatedAt, 9999);
    EXPECT_EQ(raw().queryText("SELECT contentFingerprint FROM books WHERE id = ?", a.id), QStringLiteral("cf"));
}

// A refresh that finds the folder as it was writes no book row: not the available ones, nor
// the locked, missing or trashed ones. A row is written only when one of its values changes.
TEST_F(LibraryStoreScanTest, ARefreshThatFindsNoChangeWritesNoRow)
{
    for (const char* name : {"a.pdf", "Sub/b.pdf", "locked.pdf", "gone.pdf", "merged.pdf"})
        add(QString::fromLatin1(name));
    // The time lies before the stamp of 100, so the locked book counts as unchanged and no scan
    // below sets it back to available.
    setModified(QStringLiteral("locked.pdf"), 50);
    {
        ScopedClockOverride clock(100);
        scan();
    }
    raw().run("UPDATE books SET availability = 'passwordRequired' WHERE relativePath = 'locked.pdf'");
    raw().run("UPDATE books SET availability = 'trashed' WHERE relativePath = 'merged.pdf'");
    remove(QStringLiteral("merged.pdf"));
    remove(QStringLiteral("gone.pdf"));
    {
        ScopedClockOverride clock(200);
        scan();  // gone.pdf becomes unavailable
    }
    const std::vector<Book> before = books();
    ASSERT_EQ(bookAt(QStringLiteral("gone.pdf"))->availability, BookAvailability::unavailable);

    // Comparing rows alone would miss a write that stores equal values. An AFTER UPDATE trigger
    // fires for such a write too, so n counts every row written to books.
    raw().execute("CREATE TABLE written (n INTEGER NOT NULL);"
                  "INSERT INTO written VALUES (0);"
                  "CREATE TRIGGER count_updates AFTER UPDATE ON books BEGIN UPDATE written SET n = n + 1; END;"
                  "CREATE TRIGGER count_inserts AFTER INSERT ON books BEGIN UPDATE written SET n = n + 1; END;");
    // Two passes at different times: a row that each refresh stamped again would show both in the
    // counter and in updatedAt.
    for (double now : {300.0, 400.0}) {
        ScopedClockOverride clock(now);
        scan();
    }
    EXPECT_EQ(count("SELECT n FROM written"), 0);
    const std::vector<Book> after = books();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_TRUE(after[i] == before[i]) << after[i].relativePath.toStdString() << " updated at "
                                           << after[i].updatedAt << ", was " << before[i].updatedAt;

    // A change is still written, to that row alone.
    add(QStringLiteral("a.pdf"), "%PDF-1.4 a longer file");
    {
        ScopedClockOverride clock(500);
        scan();
    }
    EXPECT_EQ(count("SELECT n FROM written"), 1);
    EXPECT_EQ(bookAt(QStringLiteral("a.pdf"))->updatedAt, 500);
    // The triggers go before the table they write to; left in place, they would make the next
    // write to books fail.
    raw().execute("DROP TRIGGER count_updates; DROP TRIGGER count_inserts; DROP TABLE written;");
}

TEST_F(LibraryStoreScanTest, AMissingLibraryFolderMarksEveryBookUnavailable)
{
    add(QStringLiteral("a.pdf"));
    scan();
    ASSERT_TRUE(QDir(library()).removeRecursively());
    // A missing folder is treated like an empty one: the pass completes, and the row is kept as
    // unavailable and not deleted.
    const auto reports = scan();
    EXPECT_EQ(reports.back().phase, ScanPhase::complete());
    EXPECT_EQ(books()[0].availability, BookAvailability::unavailable);
}

// Real-world trouble in the library folder: the scan and the preparation that follows
// run to the end and report.
TEST_F(LibraryStoreScanTest, AFolderOfTroubleScansToTheEnd)
{
    testing::TestPdf good;
    good.title = "Good";
    add(QStringLiteral("good.pdf"), good.bytes());
    add(QStringLiteral("zero.pdf"), QByteArray());
    add(QStringLiteral("truncated.pdf"), good.bytes().left(good.bytes().size() / 2));
    add(QStringLiteral("damaged.pdf"), QByteArray(5000, '\x7f'));
    add(QStringLiteral("vanishing.pdf"), good.bytes());
    const QString plain = writeFile(rootPath(), QStringLiteral("plain.pdf"), good.bytes());
    // The result tells whether an encrypted copy was made; without one the test goes on, and the
    // expected counts below adapt.
    const bool encrypted = testing::encryptWithQpdf(plain, library() + QStringLiteral("/encrypted.pdf"));

    const QByteArray base = QFile::encodeName(library());
    // The byte \xff is not valid UTF-8, so the name is passed to open() as raw bytes and not
    // through a QString. If open() fails, close(-1) returns -1, so one check covers both calls.
    ASSERT_GE(::close(::open((base + "/bad-\xff.pdf").constData(), O_CREAT | O_WRONLY, 0644)), 0);
    QDir().mkpath(library() + QStringLiteral("/loop"));
    // Points back to the library folder: a walk that followed it would go round through
    // loop/up/loop/up. The link to good.pdf beside it must not be counted as a book either.
    ASSERT_EQ(::symlink("..", (base + "/loop/up").constData()), 0);
    ASSERT_EQ(::symlink("good.pdf", (base + "/link.pdf").constData()), 0);
    QString deep = QStringLiteral("deep");
    for (int i = 0; i < 200; ++i)
        deep += QStringLiteral("/d");
    add(deep + QStringLiteral("/bottom.pdf"), good.bytes());
    add(QStringLiteral("locked/inside.pdf"), good.bytes());
    // Mode 0 stops the listing of this folder, but not for root, who passes permission checks. The
    // effective user id therefore decides whether inside.pdf is expected.
    ASSERT_EQ(::chmod((base + "/locked").constData(), 0), 0);
    const bool permissionsBite = ::geteuid() != 0;

    std::vector<ScanReport> reports;
    await(store().scan([&](const ScanReport& report) {
        // The phase is built from the report's own total, so this matches the first indexing step
        // whatever the count is. By then vanishing.pdf has been discovered, and it still gets a
        // row in this pass.
        if (report.phase == ScanPhase::indexing(1, report.discovered))
            QFile::remove(library() + QStringLiteral("/vanishing.pdf"));  // gone in the middle of the scan
        reports.push_back(report);
    }));
    ::chmod((base + "/locked").constData(), 0755);
    ::unlink((base + "/bad-\xff.pdf").constData());

    ASSERT_EQ(reports.back().phase, ScanPhase::complete());
    // The six are good, zero, truncated, damaged, vanishing and bottom. With an encrypted copy and
    // an ordinary user that makes 7; as root, inside.pdf can be read as well and it makes 8.
    const std::int64_t expected = 6 + (encrypted ? 1 : 0) + (permissionsBite ? 0 : 1);
    EXPECT_EQ(reports.back().discovered, expected);
    EXPECT_EQ(reports.back().ignoredFiles, 1);  // the name that is not UTF-8
    ASSERT_EQ(static_cast<std::int64_t>(books().size()), expected);

    std::vector<QFuture<std::optional<Book>>> preparations;
    // All preparations are started before the first is awaited, so the damaged files and the good
    // ones are in the store's hands together.
    for (const Book& book : books())
        preparations.push_back(store().preparePresentation(book));
    for (auto& future : preparations)
        await(future);
    // The title from the document replaces the filename title "good". The empty and the damaged
    // file keep their rows and simply have no page count.
    EXPECT_EQ(bookAt(QStringLiteral("good.pdf"))->title, QStringLiteral("Good"));
    EXPECT_EQ(bookAt(deep + QStringLiteral("/bottom.pdf"))->pageCount, 1);
    EXPECT_EQ(bookAt(QStringLiteral("zero.pdf"))->pageCount, std::nullopt);
    EXPECT_EQ(bookAt(QStringLiteral("damaged.pdf"))->pageCount, std::nullopt);
    if (encrypted) {
        EXPECT_EQ(bookAt(QStringLiteral("encrypted.pdf"))->availability, BookAvailability::passwordRequired);
    }

    // The next scan settles the vanished file.
    await(store().scan());
    EXPECT_EQ(bookAt(QStringLiteral("vanishing.pdf"))->availability, BookAvailability::unavailable);
}

// Names at the edges of what a file system takes: the longest names become books, and each
// name that is not UTF-8 (a file, or a folder whose files cannot be listed) is counted as
// ignored and named in the report with the reason.
TEST_F(LibraryStoreScanTest, NamesAtTheEdgesAreIndexedOrReportedWithTheirReason)
{
    struct Case {
        QByteArray name;  // below the library folder
        bool isBook;
        QString issuePath;  // empty: no issue
        QString detail;
    };
    const QString fileDetail = QStringLiteral("Its name is not valid UTF-8 text. Rename the file to add it.");
    // File names may take up to 255 bytes on common Linux file systems. The plain long names have
    // 254 and 255; the accented one has 125 × 2 + 5 = 255 bytes but only 130 characters, so a
    // limit counted in characters would not show the edge. An invalid byte appears in a report as
    // U+FFFD.
    const Case cases[] = {
        {"plain.pdf", true, {}, {}},
        {QByteArray(250, 'a') + ".pdf", true, {}, {}},
        {"Sub/" + QByteArray(251, 'b') + ".pdf", true, {}, {}},
        {QByteArray("\xc3\xa9").repeated(125) + "c.pdf", true, {}, {}},
        {"b-\xff.pdf", false, QStringLiteral("b-\uFFFD.pdf"), fileDetail},
        {"Sub/notes-\xfe.txt", false, QStringLiteral("Sub/notes-\uFFFD.txt"), fileDetail},
        {"dir-\xfe/inner.pdf", false, QStringLiteral("dir-\uFFFD"),
         QStringLiteral("This folder’s name is not valid UTF-8 text, so the files in it cannot be listed. Rename "
                        "the folder to add them.")},
    };
    const QByteArray base = QFile::encodeName(library());
    for (const Case& c : cases) {
        const QByteArray path = base + '/' + c.name;
        // Creates each parent folder with raw bytes, since a QString could not carry \xfe. The
        // first slash found is the one that ends base, so the first mkdir fails on an existing
        // folder; such errors are ignored, and the open() below catches a folder that is really
        // missing.
        for (qsizetype slash = base.size() - 1; (slash = path.indexOf('/', slash + 1)) > 0;)
            ::mkdir(path.left(slash).constData(), 0755);
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << c.name.size() << " bytes";
        ::close(fd);
    }

    const std::vector<ScanReport> reports = scan();
    const ScanReport& last = reports.back();
    ASSERT_EQ(last.phase, ScanPhase::complete());
    QStringList expectedBooks;
    std::vector<std::pair<QString, QString>> expectedIssues;
    for (const Case& c : cases) {
        if (c.isBook)
            expectedBooks << QString::fromUtf8(c.name);
        if (!c.issuePath.isEmpty())
            expectedIssues.emplace_back(c.issuePath, c.detail);
    }
    QStringList indexed;
    for (const Book& book : books())
        indexed << book.relativePath;
    indexed.sort();
    expectedBooks.sort();
    EXPECT_EQ(indexed, expectedBooks);
    // The expected number is 3: the two files and the folder, which counts once for itself and not
    // for the file inside. An ordinary text file is also ignored but raises no issue; here the bad
    // name is what earns one.
    EXPECT_EQ(last.ignoredFiles, std::int64_t(expectedIssues.size()));
    std::vector<std::pair<QString, QString>> issues;
    for (const ScanIssue& issue : last.issues) {
        EXPECT_EQ(issue.kind, ScanIssueKind::unreadable);
        issues.emplace_back(issue.relativePath, issue.detail);
    }
    // Both lists are sorted, so the order in which the folder is listed does not matter.
    std::sort(issues.begin(), issues.end());
    std::sort(expectedIssues.begin(), expectedIssues.end());
    EXPECT_EQ(issues, expectedIssues);
}

// Identifiers stored in lower case (written by another tool) are read; every write keyed
// by an identifier must reach such a row too, or a rename makes every later scan fail.
TEST_F(LibraryStoreScanTest, LowerCaseIdentifiersAreFoundByEveryWrite)
{
    add(QStringLiteral("Atlas.pdf"));
    scan();
    const Uuid id = books().front().id;
    const Uuid shelf = plantShelf(QStringLiteral("Maps"));
    plantMembership(id, shelf, 0);
    raw().run("INSERT INTO reading_states (bookID, pageIndex, updatedAt) VALUES (?, 4, 1)", id);
    raw().run("INSERT INTO page_bookmarks (id, bookID, pageIndex, createdAt) VALUES (?, ?, 2, 1)", Uuid::random(), id);
    raw().execute("PRAGMA foreign_keys = OFF;"
                  "UPDATE books SET id = lower(id); UPDATE shelves SET id = lower(id);"
                  "UPDATE book_shelves SET bookID = lower(bookID), shelfID = lower(shelfID);"
                  "UPDATE reading_states SET bookID = lower(bookID);"
                  "UPDATE page_bookmarks SET id = lower(id), bookID = lower(bookID);"
                  "PRAGMA foreign_keys = ON;");
    openStore();

    scan();
    // Moving the file makes the scan update the row by its id. The pass after that finds out
    // whether the update reached the lower-case row.
    rename(QStringLiteral("Atlas.pdf"), QStringLiteral("Maps/World Atlas.pdf"));
    scan();
    scan();
    ASSERT_EQ(books().size(), 1u);
    EXPECT_EQ(books().front().relativePath, QStringLiteral("Maps/World Atlas.pdf"));
    EXPECT_EQ(books().front().availability, BookAvailability::available);

    await(store().setTitleOverride(QStringLiteral("My Atlas"), id));
    const LibrarySnapshot snapshot = await(store().snapshot());
    ASSERT_EQ(snapshot.books.size(), 1u);
    EXPECT_EQ(snapshot.books.front().titleOverride, QStringLiteral("My Atlas"));
    // Lookups use the id and shelf values taken before the rewrite, so identifiers must compare
    // equal whichever case they were stored in.
    EXPECT_EQ(snapshot.memberships.at(id), (std::unordered_set<Uuid>{shelf}));
    EXPECT_EQ(snapshot.readingStates.at(id).pageIndex, 4);
    EXPECT_EQ(snapshot.bookmarks.at(id).size(), 1u);
    // The membership exists, so toggling must delete it. A count of 0 shows that the delete
    // matched the lower-case row and that no second row was inserted beside it.
    await(store().toggleMembership(id, shelf));
    EXPECT_EQ(count("SELECT COUNT(*) FROM book_shelves"), 0);
}

}  // namespace
}  // namespace qf
