/*
 * Runs the store's handling of equal files against real files and a real database, from finding a
 * pair to merging it. Books enter through a scan, detection stores a content fingerprint and
 * records a candidate pair, and resolving that pair moves one file to the Trash while its data
 * goes to the kept book. The order matters: a pair appears once both files have been
 * fingerprinted, so tests detect one copy before they use the result of the other. The tests read
 * rows and files back directly, bypassing the store, to check that database and disk agree after
 * successes, refusals and failures. A second fixture starts from a pair already detected, ready to
 * be merged.
 */
#include "store/LibraryStore.h"

#include "StoreFileTestSupport.h"
#include "StoreTestSupport.h"
#include "TestPdf.h"

#include <QDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace qf {
namespace {

using test::await;
using testing::exists;
using testing::readFile;
using testing::writeFile;

// Each helper that takes a Book uses that copy as it stands, so after a change made with SQL the
// row has to be read again through stored() or books() to see the new values.
class LibraryStoreDuplicatesTest : public test::StoreFixture {
protected:
    QString library() const { return access().libraryDirectory(); }
    QString trash() const { return access().rootURL() + QStringLiteral("/Trash"); }

    // Scans the files in and returns their books by relative path order.
    std::vector<Book> addBooks(const std::vector<std::pair<QString, QByteArray>>& files)
    {
        // The files must be on disk before the scan, which is what creates their rows.
        for (const auto& [path, contents] : files)
            writeFile(library(), path, contents);
        await(store().scan());
        // This is the whole table and not just the files passed in: books added earlier in the
        // same test come back too and shift the indexes.
        return books();
    }
    // Reads straight from the table whatever the availability, so trashed and unavailable books
    // are included.
    std::vector<Book> books() { return LibraryStore::fetchBooks(raw(), "SELECT * FROM books ORDER BY relativePath"); }
    Book stored(const Uuid& id)
    {
        // The id must have a row, since front() on an empty vector is undefined.
        return LibraryStore::fetchBooks(raw(), "SELECT * FROM books WHERE id = ?", std::array{sqlite::Value(id)}).front();
    }
    // Besides returning a pair if there is one, this stores the book's fingerprint, so tests also
    // call it for that effect alone and ignore the result.
    std::optional<DuplicateCandidate> detect(const Book& book)
    {
        return await(store().detectContentDuplicate(book, access().fileURL(book.relativePath)));
    }
    // Empty as long as no fingerprint has been written to the book's row.
    std::optional<QString> contentFingerprint(const Uuid& id)
    {
        return raw().queryText("SELECT contentFingerprint FROM books WHERE id = ?", id);
    }
};

TEST_F(LibraryStoreDuplicatesTest, PairsEqualContentOnceBothWereOpened)
{
    // addBooks returns every row of the table, so the indexes 0 to 2 below fit the three files
    // only if the table starts out empty.
    raw().run("DELETE FROM books");
    auto all = addBooks({{QStringLiteral("a.pdf"), "same content"}, {QStringLiteral("b.pdf"), "same content"},
                         {QStringLiteral("c.pdf"), "other content"}});
    const Book a = all[0], b = all[1], c = all[2];

    EXPECT_FALSE(detect(b).has_value());  // a was never opened
    // A call that finds no pair still leaves its fingerprint behind, which is how detect(a) finds
    // b on the next line.
    EXPECT_EQ(contentFingerprint(b.id)->size(), 64);
    const auto candidate = detect(a);
    ASSERT_TRUE(candidate.has_value());
    EXPECT_EQ(candidate->fingerprint, *contentFingerprint(a.id));
    // The two ids are ordered by their text, not by which book was opened first, so a pair has one
    // form whichever copy completes it.
    EXPECT_EQ(candidate->firstBookID, a.id.toString() < b.id.toString() ? a.id : b.id);
    EXPECT_EQ(candidate->secondBookID, a.id.toString() < b.id.toString() ? b.id : a.id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM duplicate_candidates"), 1);
    EXPECT_FALSE(detect(c).has_value());
    // The lookup works from either side of the pair and gives the same candidate.
    EXPECT_EQ(await(store().duplicateCandidate(a.id)), candidate);
    EXPECT_EQ(await(store().duplicateCandidate(b.id)), candidate);
    EXPECT_FALSE(await(store().duplicateCandidate(c.id)).has_value());

    // Only while both books are available.
    raw().run("UPDATE books SET availability = 'unavailable' WHERE id = ?", b.id);
    // Unavailability hides the pair without deleting it: once b is available again the same
    // candidate returns, with no new detection in between.
    EXPECT_FALSE(await(store().duplicateCandidate(a.id)).has_value());
    raw().run("UPDATE books SET availability = 'available' WHERE id = ?", b.id);
    EXPECT_EQ(await(store().duplicateCandidate(a.id)), candidate);
}

TEST_F(LibraryStoreDuplicatesTest, ThreeCopiesPairWithTheEarliestAdded)
{
    // The times set below run against the path order: b (10), then c (20), then a (30). A choice
    // by path would pick a as the partner for c, while a choice by time picks b.
    auto all = addBooks({{QStringLiteral("a.pdf"), "x"}, {QStringLiteral("b.pdf"), "x"}, {QStringLiteral("c.pdf"), "x"}});
    raw().run("UPDATE books SET addedAt = 30 WHERE id = ?", all[0].id);
    raw().run("UPDATE books SET addedAt = 10 WHERE id = ?", all[1].id);
    raw().run("UPDATE books SET addedAt = 20 WHERE id = ?", all[2].id);
    // Read again so that the copies passed to detect carry the new addedAt values.
    all = books();
    // After this pass all three fingerprints are stored, so each detection below has two other
    // copies to choose from.
    for (const Book& book : all)
        detect(book);
    const auto candidate = detect(all[0]);  // a: pairs with b, the earliest-added other
    ASSERT_TRUE(candidate.has_value());
    EXPECT_TRUE(candidate->firstBookID == all[1].id || candidate->secondBookID == all[1].id);
    // For c the other copies are a (30) and b (10), so b is the partner again.
    const auto replaced = detect(all[2]);  // c replaces the row of the same content
    ASSERT_TRUE(replaced.has_value());
    EXPECT_TRUE(replaced->firstBookID == all[1].id || replaced->secondBookID == all[1].id);
    EXPECT_TRUE(replaced->firstBookID == all[2].id || replaced->secondBookID == all[2].id);
    // Five detections have run on this content and still one row is left: a new pair takes the
    // place of the earlier one with the same fingerprint.
    EXPECT_EQ(count("SELECT COUNT(*) FROM duplicate_candidates"), 1);
}

TEST_F(LibraryStoreDuplicatesTest, AMovedFileOrAMissingOneWritesNothing)
{
    auto all = addBooks({{QStringLiteral("a.pdf"), "x"}});
    Book stale = all[0];
    stale.relativePath = QStringLiteral("old/a.pdf");
    // The file at this URL exists and the row is available; what is out of date is the relative
    // path in the caller's copy, and that is enough to write nothing.
    EXPECT_FALSE(await(store().detectContentDuplicate(stale, access().fileURL(QStringLiteral("a.pdf")))).has_value());
    EXPECT_FALSE(contentFingerprint(stale.id).has_value());
    EXPECT_FALSE(await(store().detectContentDuplicate(all[0], access().fileURL(QStringLiteral("missing.pdf")))).has_value());
    // A path outside the library is not read.
    const QString outside = writeFile(rootPath(), QStringLiteral("outside.pdf"), "x");
    EXPECT_FALSE(await(store().detectContentDuplicate(all[0], outside)).has_value());
    // `stale` has the same id as all[0], so this one row answers for all three calls.
    EXPECT_FALSE(contentFingerprint(stale.id).has_value());
}

// A crafted relative path must not make the store read a file outside the library, even
// when the path cleans up to one inside it.
TEST_F(LibraryStoreDuplicatesTest, CraftedPathsAreNeverRead)
{
    const Book book = addBooks({{QStringLiteral("a.pdf"), "same"}}).front();
    // Readable files are placed where the paths below can lead, so that a refusal can't be
    // explained by a file that isn't there.
    writeFile(rootPath(), QStringLiteral("victim.pdf"), "outside");
    writeFile(access().rootURL(), QStringLiteral("victim.pdf"), "outside");
    QDir().mkpath(rootPath() + QStringLiteral("/out/deep"));
    // The link makes the text of a path and its real target differ. Cleaned up as text,
    // "link/../victim.pdf" is a file directly in the library; followed on disk, it goes through
    // out/deep and up to out/victim.pdf.
    ASSERT_EQ(::symlink(QFile::encodeName(rootPath() + QStringLiteral("/out/deep")).constData(),
                        QFile::encodeName(library() + QStringLiteral("/link")).constData()),
              0);
    writeFile(rootPath(), QStringLiteral("out/victim.pdf"), "outside");
    writeFile(rootPath(), QStringLiteral("out/deep/victim.pdf"), "outside");
    // The second path has a NUL in the middle: file system calls end a path there and see
    // "../victim.pdf", while cleaning up the whole string drops that part and goes on to
    // "../library/z.pdf". The third climbs from out/deep to the root path, and the last simply
    // follows the link.
    const QString crafted[] = {
        QStringLiteral("link/../victim.pdf"),
        QStringLiteral("../victim.pdf") + QChar(u'\0') + QStringLiteral("/../library/z.pdf"),
        QStringLiteral("link/../../victim.pdf"),
        QStringLiteral("link/victim.pdf"),
    };
    for (const QString& relativePath : crafted) {
        SCOPED_TRACE(relativePath.toStdString());
        // The row gets the same path as the copy passed to detection. Otherwise the call would be
        // refused as out of date, as for a moved file, and the path itself would not be tested.
        raw().run("UPDATE books SET relativePath = ? WHERE id = ?", relativePath, book.id);
        Book row = stored(book.id);
        // Confirms that the path came back from the database whole, including the one with a NUL.
        ASSERT_EQ(row.relativePath, relativePath);
        EXPECT_FALSE(await(store().detectContentDuplicate(row, access().fileURL(relativePath))).has_value());
        EXPECT_FALSE(contentFingerprint(book.id).has_value());
    }
}

// A copy whose name is close to the file system's 255-byte limit still goes to the Trash: its
// name there is cut to fit after whole characters, keeping the book's identifier in front and
// ".pdf". A failed merge moves it back under its own name, and the scan finds it in the Trash.
TEST_F(LibraryStoreDuplicatesTest, ACopyWithALongNameGoesToTheTrashUnderAFittedName)
{
    // The character takes three bytes in UTF-8, so the name has 82 * 3 + 4 = 250 bytes. It fits in
    // the library, but not with an identifier and a dash in front.
    const QString longName = QString(82, QChar(0x66F8)) + QStringLiteral(".pdf");  // 250 bytes
    ASSERT_EQ(longName.toUtf8().size(), 250);
    auto all = addBooks({{QStringLiteral("a.pdf"), "same"}, {longName, "same"}});
    ASSERT_EQ(all.size(), 2u);
    // The copies are told apart by name, so the test doesn't depend on which path sorts first.
    const Book kept = all[0].fileName == longName ? all[1] : all[0];
    const Book losing = all[0].fileName == longName ? all[0] : all[1];
    // Has to come first: it stores the fingerprint that lets the next call return a pair, which is
    // dereferenced unchecked.
    detect(kept);
    const DuplicateCandidate candidate = *detect(losing);
    const auto trashNames = [&] { return QDir(trash()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); };

    // Makes the database part of the merge fail, because the merge has to set the losing book's
    // availability. The file must then be back in the library with nothing left in the Trash.
    raw().execute("CREATE TRIGGER refuse BEFORE UPDATE OF availability ON books BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_TRUE(
        test::storeErrorOf([&] { await(store().resolveDuplicate(candidate, kept.id, kept.id, kept.id)); }).has_value());
    EXPECT_EQ(readFile(library() + u'/' + longName), QByteArray("same"));
    EXPECT_TRUE(trashNames().isEmpty()) << trashNames().join(u' ').toStdString();
    raw().execute("DROP TRIGGER refuse");

    // The same candidate can be resolved again, since the failed attempt left its row in place.
    await(store().resolveDuplicate(candidate, kept.id, kept.id, kept.id));
    EXPECT_FALSE(exists(library() + u'/' + longName));
    EXPECT_EQ(stored(losing.id).availability, BookAvailability::trashed);
    const QStringList names = trashNames();
    ASSERT_EQ(names.size(), 1);
    // The identifier and dash take 37 bytes, 71 characters take 213 and ".pdf" takes 4, 254 in
    // all. A 72nd character would make 257, over the limit of 255.
    const QString expected = losing.id.toString() + u'-' + QString(71, QChar(0x66F8)) + QStringLiteral(".pdf");
    EXPECT_EQ(names.front(), expected);
    EXPECT_EQ(names.front().toUtf8().size(), 254);
    EXPECT_EQ(readFile(trash() + u'/' + names.front()), QByteArray("same"));

    // A row left unavailable by an interrupted merge becomes trashed once the scan finds its file.
    raw().run("UPDATE books SET availability = 'unavailable' WHERE id = ?", losing.id);
    // The name in the Trash lacks 11 of the 82 characters, so the scan has to recognise the file
    // without its full name.
    await(store().scan());
    EXPECT_EQ(stored(losing.id).availability, BookAvailability::trashed);
    EXPECT_EQ(stored(kept.id).availability, BookAvailability::available);
}

// Copies added and prepared by the store, the kept one "kept-copy.pdf": after a merge the kept
// book shows the title the user chose, as the chosen copy showed it, also after the next scan.
// A title made from the other copy's file name stays as the override, since the scan makes
// file-name titles from the kept file's name.
TEST_F(LibraryStoreDuplicatesTest, TheKeptBookShowsTheChosenTitleForEachTitleSource)
{
    // `title` and `source` are what the kept row stores after the merge, while `shown` is what
    // displayTitle() makes of the row, including the override.
    struct Case {
        const char* name;
        // Without a value the PDF carries no title, and the book's title is made from its file
        // name.
        std::optional<QByteArray> pdfTitle;
        QString otherPath;  // inside the case's folder
        bool titleFromOther;
        std::optional<QString> otherOverride;
        QString title;
        Book::MetadataSource source;
        std::optional<QString> titleOverride;
        QString shown;
    };
    const QString other = QStringLiteral("fresh-copy-duplicate.pdf");
    // In the second case the stored title "fresh-copy-duplicate" is shown as "Fresh Copy
    // Duplicate", and that shown form becomes the override. In the last case both files are named
    // kept-copy.pdf, so the kept file's own name already gives the chosen title and no override is
    // made.
    const Case cases[] = {
        {"title read from the PDF", QByteArray("Field Guide"), other, true, std::nullopt,
         QStringLiteral("Field Guide"), Book::MetadataSource::pdf, std::nullopt, QStringLiteral("Field Guide")},
        {"title from the other copy's file name", std::nullopt, other, true, std::nullopt,
         QStringLiteral("fresh-copy-duplicate"), Book::MetadataSource::filename,
         QStringLiteral("Fresh Copy Duplicate"), QStringLiteral("Fresh Copy Duplicate")},
        {"the other copy's display title", std::nullopt, other, true, QStringLiteral("my_guide"),
         QStringLiteral("fresh-copy-duplicate"), Book::MetadataSource::filename, QStringLiteral("my_guide"),
         QStringLiteral("my_guide")},
        {"the kept copy's own file-name title", std::nullopt, other, false, std::nullopt, QStringLiteral("kept-copy"),
         Book::MetadataSource::filename, std::nullopt, QStringLiteral("Kept Copy")},
        {"a file name both copies share", std::nullopt, QStringLiteral("inner/kept-copy.pdf"), true, std::nullopt,
         QStringLiteral("kept-copy"), Book::MetadataSource::filename, std::nullopt, QStringLiteral("Kept Copy")},
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The cases share one library and one database, so each gets a folder of its own.
        const QString folder = QStringLiteral("case%1/").arg(++index);
        testing::TestPdf pdf;
        pdf.title = test.pdfTitle;
        // Makes the bytes differ from case to case, so a copy can't pair with the kept book of an
        // earlier case. Within a case both files get the same bytes.
        pdf.tail = "\n% case " + QByteArray::number(index);
        const QString keptPath = folder + QStringLiteral("kept-copy.pdf"), otherPath = folder + test.otherPath;
        const std::vector<Book> all = addBooks({{keptPath, pdf.bytes()}, {otherPath, pdf.bytes()}});
        // Looks up by path because `all` also holds the books of earlier cases. The path must be
        // there, as the iterator is dereferenced unchecked.
        const auto find = [&](const QString& path) {
            return *std::find_if(all.begin(), all.end(), [&](const Book& book) { return book.relativePath == path; });
        };
        const Book kept = find(keptPath), copy = find(otherPath);
        // Titles are read from the files here, so this has to happen before the merge takes over a
        // title.
        for (const Book& book : {kept, copy})
            ASSERT_TRUE(await(store().preparePresentation(book)).has_value());
        if (test.otherOverride)
            await(store().setTitleOverride(test.otherOverride, copy.id));
        // The rows have changed since `all` was read, by the preparation and perhaps by the
        // override, so fresh copies are passed.
        detect(stored(kept.id));
        const std::optional<DuplicateCandidate> candidate = detect(stored(copy.id));
        ASSERT_TRUE(candidate.has_value());

        await(store().resolveDuplicate(*candidate, kept.id, test.titleFromOther ? copy.id : kept.id, kept.id));
        const Book merged = stored(kept.id);
        EXPECT_EQ(merged.title, test.title);
        EXPECT_EQ(merged.titleSource, test.source);
        EXPECT_EQ(merged.titleOverride, test.titleOverride);
        EXPECT_EQ(merged.displayTitle(), test.shown);
        EXPECT_EQ(stored(copy.id).availability, BookAvailability::trashed);
        // The scan may rewrite titles made from file names, so an override that should have been
        // stored but wasn't would show up here.
        await(store().scan());
        EXPECT_EQ(stored(kept.id).displayTitle(), test.shown);
    }
}

// Starts each test with a.pdf and sub/b.pdf as a detected pair whose titles and authors differ, so
// a result shows which copy it came from.
class ResolveDuplicateTest : public LibraryStoreDuplicatesTest {
protected:
    void SetUp() override
    {
        LibraryStoreDuplicatesTest::SetUp();
        auto all = addBooks({{QStringLiteral("a.pdf"), "same"}, {QStringLiteral("sub/b.pdf"), "same"}});
        a = all[0];
        b = all[1];
        // The members a and b were read before these updates and keep the scanned titles. They
        // serve for ids, paths and file names; current values come from stored(). The title source
        // of b is left as the scan set it, from the file name.
        raw().run("UPDATE books SET title = 'Title A', author = 'Author A', authorSource = 'pdf', titleSource = 'pdf' "
                  "WHERE id = ?",
                  a.id);
        raw().run("UPDATE books SET title = 'Title B', titleOverride = 'Override B', author = NULL WHERE id = ?", b.id);
        // Gives a its fingerprint, without which detecting b would return no candidate to
        // dereference.
        detect(a);
        candidate = *detect(b);
    }
    // The name a merge gives the file in the Trash when it is short enough to need no cutting.
    QString trashFile(const Book& book) const { return trash() + u'/' + book.id.toString() + u'-' + book.fileName; }

    Book a, b;
    DuplicateCandidate candidate;
};

TEST_F(ResolveDuplicateTest, MovesTheLoserToTrashAndMergesTheChoice)
{
    ScopedClockOverride clock(777);
    // After the candidate come the book to keep, the book whose title is taken and the book whose
    // author is taken. Here a is kept with b's title and its own author.
    await(store().resolveDuplicate(candidate, a.id, b.id, a.id));
    const Book kept = stored(a.id);
    EXPECT_EQ(kept.title, QStringLiteral("Title B"));
    // The chosen title comes with its override and its source, so the kept row no longer says that
    // its title was read from the PDF.
    EXPECT_EQ(kept.titleOverride, QStringLiteral("Override B"));
    EXPECT_EQ(kept.titleSource, Book::MetadataSource::filename);
    EXPECT_EQ(kept.author, QStringLiteral("Author A"));
    EXPECT_EQ(kept.authorSource, Book::MetadataSource::pdf);
    EXPECT_EQ(kept.updatedAt, 777);
    EXPECT_EQ(stored(b.id).availability, BookAvailability::trashed);
    EXPECT_FALSE(exists(library() + QStringLiteral("/sub/b.pdf")));
    EXPECT_EQ(readFile(trashFile(b)), QByteArray("same"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM duplicate_candidates"), 0);

    // The next scans leave the loser trashed.
    await(store().scan());
    EXPECT_EQ(stored(b.id).availability, BookAvailability::trashed);
    EXPECT_EQ(stored(a.id).availability, BookAvailability::available);
}

// The title override after a merge is exactly the text shown beside the choice (a file-name
// title as the library shows it), and the shown title also when the file's own title was read
// since.
TEST_F(ResolveDuplicateTest, TheOverrideIsTheTitleShownBesideTheChoice)
{
    raw().run("UPDATE books SET titleOverride = NULL, title = 'btxdoc', titleSource = 'filename' WHERE id = ?", b.id);
    // The last argument is the title as it was shown to the user. It differs from the stored
    // "btxdoc", so it has to be kept as an override to survive the scan.
    await(store().resolveDuplicate(candidate, a.id, b.id, a.id, QStringLiteral("Btxdoc")));
    await(store().scan());
    const Book kept = stored(a.id);
    EXPECT_EQ(kept.titleOverride, QStringLiteral("Btxdoc"));
    EXPECT_EQ(kept.displayTitle(), QStringLiteral("Btxdoc"));
}

TEST_F(ResolveDuplicateTest, TheShownTitleWinsOverOneReadSince)
{
    // The sheet showed "Title A"; the file's title was read again before the merge.
    raw().run("UPDATE books SET title = 'BibTeXing' WHERE id = ?", a.id);
    // By now the row says "BibTeXing", so the title passed in is the sole record of what the user
    // saw and chose.
    await(store().resolveDuplicate(candidate, a.id, a.id, a.id, QStringLiteral("Title A")));
    EXPECT_EQ(stored(a.id).displayTitle(), QStringLiteral("Title A"));
}

TEST_F(ResolveDuplicateTest, ATitleShownAsStoredMakesNoOverride)
{
    await(store().resolveDuplicate(candidate, a.id, a.id, a.id, QStringLiteral("Title A")));
    // The shown title equals the stored one, so nothing needs to be pinned. An override would hide
    // any title read from the file later.
    EXPECT_FALSE(stored(a.id).titleOverride);
    EXPECT_EQ(stored(a.id).displayTitle(), QStringLiteral("Title A"));
}

TEST_F(ResolveDuplicateTest, ForeignIdsOrMissingFilesChangeNothing)
{
    // An id that belongs to neither copy, as the title choice here or as the book to keep below,
    // ends the call without an error and without a change.
    await(store().resolveDuplicate(candidate, a.id, Uuid::random(), a.id));
    await(store().resolveDuplicate(candidate, Uuid::random(), a.id, a.id));
    EXPECT_EQ(stored(b.id).availability, BookAvailability::available);
    EXPECT_EQ(count("SELECT COUNT(*) FROM duplicate_candidates"), 1);

    QFile::remove(library() + QStringLiteral("/sub/b.pdf"));
    // A missing file is not an error either: b stays available and the pair stays recorded.
    await(store().resolveDuplicate(candidate, a.id, a.id, a.id));
    EXPECT_EQ(stored(b.id).availability, BookAvailability::available);
    EXPECT_EQ(count("SELECT COUNT(*) FROM duplicate_candidates"), 1);
}

TEST_F(ResolveDuplicateTest, NeverReplacesAFileInTrash)
{
    // This is exactly the name the merge would give b's file, so the move has to stop instead of
    // overwriting it.
    writeFile(trash(), b.id.toString() + QStringLiteral("-b.pdf"), "older trash");
    const auto error = test::storeErrorOf([&] { await(store().resolveDuplicate(candidate, a.id, a.id, a.id)); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain(), StoreError::Domain::file);
    EXPECT_EQ(readFile(trashFile(b)), QByteArray("older trash"));
    // The refused move leaves the library file, the row and the candidate as they were, so the
    // pair can still be resolved later.
    EXPECT_EQ(readFile(library() + QStringLiteral("/sub/b.pdf")), QByteArray("same"));
    EXPECT_EQ(stored(b.id).availability, BookAvailability::available);
    EXPECT_EQ(count("SELECT COUNT(*) FROM duplicate_candidates"), 1);
}

TEST_F(ResolveDuplicateTest, AFailedWriteMovesTheFileBack)
{
    // The trigger refuses the update that would mark b as trashed, so the file has to return to
    // its subfolder under its own name.
    raw().execute("CREATE TRIGGER refuse BEFORE UPDATE OF availability ON books BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_TRUE(test::storeErrorOf([&] { await(store().resolveDuplicate(candidate, a.id, a.id, a.id)); }).has_value());
    EXPECT_EQ(readFile(library() + QStringLiteral("/sub/b.pdf")), QByteArray("same"));
    EXPECT_FALSE(exists(trashFile(b)));
    EXPECT_EQ(stored(a.id).title, QStringLiteral("Title A"));
}

TEST_F(ResolveDuplicateTest, ACraftedPathMovesNothing)
{
    const QString outside = writeFile(rootPath(), QStringLiteral("victim.pdf"), "not ours");
    // Changed after detection, so the candidate is still valid and the merge gets as far as
    // looking at the path.
    raw().run("UPDATE books SET relativePath = '../../victim.pdf' WHERE id = ?", b.id);
    // Unlike a missing file, which quietly changes nothing, a path that leads out of the library
    // is reported as an error.
    EXPECT_TRUE(test::storeErrorOf([&] { await(store().resolveDuplicate(candidate, a.id, a.id, a.id)); }).has_value());
    EXPECT_EQ(readFile(outside), QByteArray("not ours"));
    EXPECT_EQ(stored(b.id).availability, BookAvailability::available);
}

// Merging hides the other copy's row: everything the user made in it moves to the kept
// book in the same transaction, and links to its marks lead to the kept book.
TEST_F(ResolveDuplicateTest, CarriesTheOtherCopysReadingDataToTheKeptBook)
{
    // Without an override b is shown by the tidied form of its file-name title, and that form is
    // what the merge has to carry over.
    raw().run("UPDATE books SET titleOverride = NULL, title = 'title_b' WHERE id = ?", b.id);
    const Uuid both = plantShelf(QStringLiteral("Both")), onlyB = plantShelf(QStringLiteral("Only B"), 1);
    // Both copies are on the first shelf, at positions 3 and 1, and the kept book's 3 must stay.
    // The second shelf holds b alone, so its position 7 moves over unchanged.
    plantMembership(a.id, both, 3);
    plantMembership(b.id, both, 1);
    plantMembership(b.id, onlyB, 7);
    const Uuid annotation = Uuid::random();
    raw().run("INSERT INTO reader_annotations VALUES (?, ?, 4, 'highlight', 'green', '[]', 'text', 'why', 1, 2)",
              annotation, b.id);
    // keptMark and twinMark are on the same page of the two copies, so they become one bookmark
    // with keptMark's id and both notes. loneMark has no counterpart and moves as it is.
    const Uuid keptMark = Uuid::random(), twinMark = Uuid::random(), loneMark = Uuid::random();
    raw().run("INSERT INTO page_bookmarks (id, bookID, pageIndex, createdAt, note) VALUES (?, ?, 2, 1, 'mine')",
              keptMark, a.id);
    raw().run("INSERT INTO page_bookmarks (id, bookID, pageIndex, createdAt, note) VALUES (?, ?, 2, 1, 'theirs')",
              twinMark, b.id);
    raw().run("INSERT INTO page_bookmarks (id, bookID, pageIndex, createdAt, note) VALUES (?, ?, 5, 1, '')",
              loneMark, b.id);
    raw().run("INSERT INTO local_links (alias, shelfID, annotationID) VALUES ('aaaaaaaaaa', NULL, ?)", annotation);
    // This link points to the bookmark that is merged away, so it has to be redirected or it would
    // lead nowhere.
    raw().run("INSERT INTO local_links (alias, shelfID, bookmarkID) VALUES ('bbbbbbbbbb', NULL, ?)", twinMark);
    raw().run("INSERT INTO local_links (alias, shelfID, bookmarkID) VALUES ('cccccccccc', ?, ?)", onlyB, loneMark);
    // Pages 0 to 3 and 2 to 6 overlap and become 0 to 6, while page 10 stays a range of its own.
    raw().run("INSERT INTO reading_coverage_ranges VALUES (?, 0, 3)", a.id);
    raw().run("INSERT INTO reading_coverage_ranges VALUES (?, 2, 6)", b.id);
    raw().run("INSERT INTO reading_coverage_ranges VALUES (?, 10, 10)", b.id);
    // The state written later wins: b's time of 20 beats 10, so the kept book goes on at page
    // index 9.
    raw().run("INSERT INTO reading_states (bookID, pageIndex, updatedAt) VALUES (?, 1, 10)", a.id);
    raw().run("INSERT INTO reading_states (bookID, pageIndex, updatedAt) VALUES (?, 9, 20)", b.id);

    // The title comes from b and the author from a. The data planted above moves whatever these
    // choices are.
    await(store().resolveDuplicate(candidate, a.id, b.id, a.id));
    await(store().scan());

    const LibrarySnapshot snapshot = await(store().snapshot());
    ASSERT_EQ(snapshot.books.size(), 1u);
    // The title as the library showed the other copy, kept over the rescan.
    EXPECT_EQ(snapshot.books[0].displayTitle(), Book::prettifiedFilenameTitle(QStringLiteral("title_b")));
    EXPECT_EQ(snapshot.books[0].titleOverride, Book::prettifiedFilenameTitle(QStringLiteral("title_b")));
    EXPECT_EQ(snapshot.memberships.at(a.id), (std::unordered_set<Uuid>{both, onlyB}));
    EXPECT_EQ(raw().queryInt64("SELECT sortOrder FROM book_shelves WHERE bookID = ? AND shelfID = ?", a.id, both), 3);
    EXPECT_EQ(raw().queryInt64("SELECT sortOrder FROM book_shelves WHERE bookID = ? AND shelfID = ?", a.id, onlyB), 7);
    ASSERT_EQ(snapshot.annotations.at(a.id).size(), 1u);
    EXPECT_EQ(snapshot.annotations.at(a.id)[0].id, annotation);
    const std::vector<PageBookmark>& marks = snapshot.bookmarks.at(a.id);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].id, keptMark);
    // The kept copy's note comes first, then a blank line, then the other copy's note.
    EXPECT_EQ(marks[0].note, QStringLiteral("mine\n\ntheirs"));
    EXPECT_EQ(marks[1].id, loneMark);
    EXPECT_EQ(snapshot.readingCoverage.at(a.id).ranges(), (std::vector{PageRange(0, 6), PageRange(10, 10)}));
    EXPECT_EQ(snapshot.readingStates.at(a.id).pageIndex, 9);
    // Nothing may stay behind under b, because its row is trashed and the snapshot no longer lists
    // it.
    for (const char* table : {"book_shelves", "page_bookmarks", "reader_annotations", "reading_states",
                              "reading_coverage_ranges"})
        EXPECT_EQ(raw().queryInt64(std::string("SELECT COUNT(*) FROM ") + table + " WHERE bookID = ?", b.id), 0)
            << table;

    for (const char* alias : {"aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc"}) {
        const auto destination = await(store().resolveLocalLinkAlias(QString::fromLatin1(alias)));
        ASSERT_TRUE(destination.has_value()) << alias;
        // Each link leads to the kept book, although all three marks were made in the other copy.
        EXPECT_EQ(destination->bookID, a.id) << alias;
    }
}

// The kept book's newer reading state stays; a title the user gave the kept copy stays too.
TEST_F(ResolveDuplicateTest, KeepsTheNewerStateOfTheKeptBook)
{
    // The reverse of the case above: the kept book's time of 30 beats 20, so its page index 1
    // stays and b's state is dropped.
    raw().run("INSERT INTO reading_states (bookID, pageIndex, updatedAt) VALUES (?, 1, 30)", a.id);
    raw().run("INSERT INTO reading_states (bookID, pageIndex, updatedAt) VALUES (?, 9, 20)", b.id);
    await(store().resolveDuplicate(candidate, a.id, a.id, a.id));
    EXPECT_EQ(raw().queryInt64("SELECT pageIndex FROM reading_states WHERE bookID = ?", a.id), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM reading_states"), 1);
    // b had the override "Override B", but its title was not chosen, so the override is not
    // carried over.
    EXPECT_EQ(stored(a.id).titleOverride, std::nullopt);
    EXPECT_EQ(stored(a.id).title, QStringLiteral("Title A"));
}

TEST_F(ResolveDuplicateTest, OnlyARegularFileIsMoved)
{
    writeFile(library(), QStringLiteral("folder/inside.pdf"), "kept");
    // The row now names a directory. Moving that to the Trash would take every file inside it
    // along, so the merge has to report a file error instead.
    raw().run("UPDATE books SET relativePath = 'folder', fileName = 'folder' WHERE id = ?", b.id);
    const auto error = test::storeErrorOf([&] { await(store().resolveDuplicate(candidate, a.id, a.id, a.id)); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain(), StoreError::Domain::file);
    EXPECT_EQ(readFile(library() + QStringLiteral("/folder/inside.pdf")), QByteArray("kept"));
    // Hidden entries are listed too, so a leftover under a hidden name would also be noticed.
    EXPECT_TRUE(QDir(trash()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_EQ(stored(b.id).availability, BookAvailability::available);
}

}  // namespace
}  // namespace qf
