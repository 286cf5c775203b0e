#include "store/LibraryStore.h"

#include "StoreFileTestSupport.h"
#include "StoreTestSupport.h"
#include "TestPdf.h"

#include "store/ContentFingerprint.h"

#include "pdf/PDFPageRenderer.h"
#include "pdf/PdfDocument.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace qf {
namespace {

using test::await;
using testing::TestPdf;
using testing::writeFile;

bool fileBytesStartWithPng(const QString& path)
{
    return testing::readFile(path).startsWith("\x89PNG");
}

class LibraryStorePresentationTest : public test::StoreFixture {
protected:
    QString library() const { return access().libraryDirectory(); }

    // Scans one file into a book and returns it.
    Book addBook(const QString& relative, const QByteArray& contents)
    {
        writeFile(library(), relative, contents);
        await(store().scan());
        const auto rows = LibraryStore::fetchBooks(raw(), "SELECT * FROM books WHERE relativePath = ?",
                                                   std::array{sqlite::Value(relative)});
        EXPECT_EQ(rows.size(), 1u);
        return rows.front();
    }
    Book stored(const Uuid& id)
    {
        return LibraryStore::fetchBooks(raw(), "SELECT * FROM books WHERE id = ?", std::array{sqlite::Value(id)}).front();
    }
    QString coverPath(const Book& book) const
    {
        return access().coversDirectory() + u'/' + LibraryLayout::coverFileName(book.fingerprint);
    }
};

TEST_F(LibraryStorePresentationTest, StoresWhatThePdfStatesAndWritesItsCover)
{
    TestPdf pdf;
    pdf.pages = 3;
    pdf.title = "The Stated Title";
    pdf.author = "A. Writer";
    const Book book = addBook(QStringLiteral("some_file.pdf"), pdf.bytes());
    raw().run("UPDATE books SET titleOverride = 'Mine' WHERE id = ?", book.id);

    ScopedClockOverride clock(4242);
    const std::optional<Book> prepared = await(store().preparePresentation(book));
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->title, QStringLiteral("The Stated Title"));
    EXPECT_EQ(prepared->titleSource, Book::MetadataSource::pdf);
    EXPECT_EQ(prepared->author, QStringLiteral("A. Writer"));
    EXPECT_EQ(prepared->authorSource, Book::MetadataSource::pdf);
    EXPECT_EQ(prepared->pageCount, 3);
    EXPECT_EQ(prepared->updatedAt, 4242);
    EXPECT_EQ(prepared->titleOverride, QStringLiteral("Mine"));  // never touched
    EXPECT_EQ(stored(book.id), *prepared);

    // US Letter fitted into 404 × 584 points at scale 2.
    const QImage cover(coverPath(book));
    ASSERT_FALSE(cover.isNull());
    EXPECT_EQ(cover.size(), QSize(808, 1044));
}

// Cover names hold no ':' (FAT and exFAT refuse it). A library whose covers carry the old
// names simply has none under the new ones: the next preparation makes them again.
TEST_F(LibraryStorePresentationTest, AMissingCoverIsMadeAgainUnderASafeName)
{
    const Book book = addBook(QStringLiteral("a.pdf"), TestPdf().bytes());
    ASSERT_TRUE(book.fingerprint.startsWith(QStringLiteral("file:")));
    writeFile(access().coversDirectory(), book.fingerprint + QStringLiteral(".png"), "cover of an older version");
    ASSERT_TRUE(await(store().preparePresentation(book)).has_value());
    const QString name = QFileInfo(coverPath(book)).fileName();
    EXPECT_FALSE(name.contains(u':'));
    EXPECT_TRUE(name.startsWith(QStringLiteral("file%3A")));
    EXPECT_TRUE(fileBytesStartWithPng(coverPath(book)));

    QFile::remove(coverPath(book));
    ASSERT_TRUE(await(store().preparePresentation(stored(book.id))).has_value());
    EXPECT_TRUE(fileBytesStartWithPng(coverPath(book)));
}

TEST_F(LibraryStorePresentationTest, CoversFitTheBoxWhateverThePageShape)
{
    TestPdf wide;
    wide.width = 2000;
    wide.height = 300;
    const Book book = addBook(QStringLiteral("wide.pdf"), wide.bytes());
    writeFile(access().coversDirectory(), LibraryLayout::coverFileName(book.fingerprint), "old cover");
    ASSERT_TRUE(await(store().preparePresentation(book)).has_value());
    const QImage cover(coverPath(book));
    ASSERT_FALSE(cover.isNull());  // the old file was replaced
    EXPECT_LE(cover.width(), 808);
    EXPECT_LE(cover.height(), 1168);
    EXPECT_EQ(cover.width(), 808);
}

TEST_F(LibraryStorePresentationTest, EmptyTitleAndMissingAuthorKeepWhatIsStored)
{
    TestPdf pdf;
    pdf.title = "";
    pdf.author = "   ";  // blanks count as an author
    const Book book = addBook(QStringLiteral("my_book.pdf"), pdf.bytes());
    const auto prepared = await(store().preparePresentation(book));
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->title, QStringLiteral("my_book"));
    EXPECT_EQ(prepared->titleSource, Book::MetadataSource::filename);
    EXPECT_EQ(prepared->author, QStringLiteral("   "));

    TestPdf noAuthor;
    const Book other = addBook(QStringLiteral("other.pdf"), noAuthor.bytes());
    raw().run("UPDATE books SET author = 'Kept', authorSource = 'filename' WHERE id = ?", other.id);
    const auto second = await(store().preparePresentation(other));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->author, QStringLiteral("Kept"));
    EXPECT_EQ(second->authorSource, Book::MetadataSource::filename);
    EXPECT_EQ(second->pageCount, 1);
}

TEST_F(LibraryStorePresentationTest, APdfWithoutPagesStoresZeroAndNoCover)
{
    TestPdf pdf;
    pdf.pages = 0;
    const Book book = addBook(QStringLiteral("empty-doc.pdf"), pdf.bytes());
    const auto prepared = await(store().preparePresentation(book));
    if (!prepared)
        GTEST_SKIP() << "the PDF engine refuses a document without pages";
    EXPECT_EQ(prepared->pageCount, 0);
    EXPECT_FALSE(testing::exists(coverPath(book)));
}

TEST_F(LibraryStorePresentationTest, ALockedPdfBecomesPasswordRequired)
{
    TestPdf pdf;
    pdf.title = "Secret";
    const QString plain = writeFile(rootPath(), QStringLiteral("plain.pdf"), pdf.bytes());
    QDir().mkpath(library());
    if (!testing::encryptWithQpdf(plain, library() + QStringLiteral("/locked.pdf")))
        GTEST_SKIP() << "qpdf is not installed";
    await(store().scan());
    const Book book = LibraryStore::fetchBooks(raw(), "SELECT * FROM books").front();

    const auto prepared = await(store().preparePresentation(book));
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->availability, BookAvailability::passwordRequired);
    EXPECT_EQ(prepared->title, QStringLiteral("locked"));
    EXPECT_FALSE(prepared->pageCount.has_value());
    EXPECT_FALSE(testing::exists(coverPath(book)));

    // Not read again.
    EXPECT_FALSE(await(store().preparePresentation(*prepared)).has_value());
    // A copy taken before the first preparation (a snapshot read meanwhile) learns the lock too.
    const auto again = await(store().preparePresentation(book));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->availability, BookAvailability::passwordRequired);
    EXPECT_EQ(again->updatedAt, prepared->updatedAt);
    // A scan that finds it again keeps it password required.
    await(store().scan());
    EXPECT_EQ(stored(book.id).availability, BookAvailability::passwordRequired);
}

TEST_F(LibraryStorePresentationTest, UnreadableOrForeignFilesWriteNothing)
{
    writeFile(library(), QStringLiteral("text.pdf"), "this is not a PDF at all");
    writeFile(library(), QStringLiteral("truncated.pdf"), "%PDF-1.4 nothing else");
    writeFile(library(), QStringLiteral("empty.pdf"), QByteArray());
    writeFile(library(), QStringLiteral("vanished.pdf"), TestPdf().bytes());
    await(store().scan());
    QFile::remove(library() + QStringLiteral("/vanished.pdf"));  // gone since the scan
    const auto books = LibraryStore::fetchBooks(raw(), "SELECT * FROM books");
    ASSERT_EQ(books.size(), 4u);
    for (const Book& book : books) {
        SCOPED_TRACE(book.relativePath.toStdString());
        EXPECT_FALSE(await(store().preparePresentation(book)).has_value());
        EXPECT_EQ(stored(book.id), book);
        EXPECT_FALSE(testing::exists(coverPath(book)));
    }
}

TEST_F(LibraryStorePresentationTest, BooksThatAreNotAvailableAreNotRead)
{
    const Book book = addBook(QStringLiteral("a.pdf"), TestPdf().bytes());
    for (BookAvailability availability :
         {BookAvailability::unavailable, BookAvailability::passwordRequired, BookAvailability::trashed}) {
        Book copy = book;
        copy.availability = availability;
        EXPECT_FALSE(await(store().preparePresentation(copy)).has_value());
    }
    EXPECT_EQ(stored(book.id), book);
}

// The caller's copy of the row is old: preparation must not write it back.
TEST_F(LibraryStorePresentationTest, AStaleCopyNeverRevivesOrUndoesNewerChanges)
{
    TestPdf pdf;
    pdf.title = "Stated";
    const Book book = addBook(QStringLiteral("a.pdf"), pdf.bytes());

    // Trashed by a merge meanwhile.
    raw().run("UPDATE books SET availability = 'trashed' WHERE id = ?", book.id);
    EXPECT_FALSE(await(store().preparePresentation(book)).has_value());
    EXPECT_EQ(stored(book.id).availability, BookAvailability::trashed);
    EXPECT_EQ(stored(book.id).title, QStringLiteral("a"));

    // Renamed meanwhile: the row now names another file.
    raw().run("UPDATE books SET availability = 'available', relativePath = 'b.pdf', fileName = 'b.pdf' WHERE id = ?",
              book.id);
    EXPECT_FALSE(await(store().preparePresentation(book)).has_value());
    EXPECT_EQ(stored(book.id).relativePath, QStringLiteral("b.pdf"));
    EXPECT_EQ(stored(book.id).title, QStringLiteral("a"));

    // A field the file does not state (a page count the reader stored) is not undone
    // by a copy taken before: only learned fields are written.
    raw().run("UPDATE books SET relativePath = 'a.pdf', fileName = 'a.pdf', author = 'Newer', authorSource = 'pdf' "
              "WHERE id = ?",
              book.id);
    const auto prepared = await(store().preparePresentation(book));
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->author, QStringLiteral("Newer"));
    EXPECT_EQ(prepared->title, QStringLiteral("Stated"));
}

TEST_F(LibraryStorePresentationTest, ACraftedPathIsNeverRead)
{
    const QString outside = writeFile(rootPath(), QStringLiteral("outside.pdf"), TestPdf().bytes());
    const Book book = addBook(QStringLiteral("a.pdf"), TestPdf().bytes());
    raw().run("UPDATE books SET relativePath = '../../outside.pdf' WHERE id = ?", book.id);
    Book crafted = stored(book.id);
    EXPECT_FALSE(await(store().preparePresentation(crafted)).has_value());
    EXPECT_EQ(stored(book.id), crafted);
}

// A FIFO (or a folder) named by a row is no book: reading it must neither block nor succeed.
TEST_F(LibraryStorePresentationTest, OnlyRegularFilesAreRead)
{
    const Book book = addBook(QStringLiteral("a.pdf"), TestPdf().bytes());
    ASSERT_EQ(::mkfifo(QFile::encodeName(library() + QStringLiteral("/pipe.pdf")).constData(), 0600), 0);
    QDir().mkpath(library() + QStringLiteral("/folder.pdf"));
    for (const char* name : {"pipe.pdf", "folder.pdf"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(LibraryStore::readPresentation(library() + u'/' + QLatin1StringView(name)).has_value());
        EXPECT_THROW(FastFingerprint::compute(library() + u'/' + QLatin1StringView(name), 10), std::system_error);
        raw().run("UPDATE books SET relativePath = ? WHERE id = ?", QString::fromLatin1(name), book.id);
        const Book crafted = stored(book.id);
        EXPECT_FALSE(await(store().preparePresentation(crafted)).has_value());
        EXPECT_EQ(stored(book.id), crafted);
    }
}

TEST_F(LibraryStorePresentationTest, CoverRendererAndReaderWorkOnAnyThread)
{
    TestPdf pdf;
    pdf.width = 595;
    pdf.height = 842;
    const QString path = writeFile(rootPath(), QStringLiteral("a4.pdf"), pdf.bytes());
    const auto presentation = LibraryStore::readPresentation(path);
    ASSERT_TRUE(presentation && presentation->coverData);
    EXPECT_TRUE(presentation->coverData->startsWith("\x89PNG"));
    EXPECT_EQ(QImage::fromData(*presentation->coverData).size(), QSize(808, 1142));
    auto opened = PdfDocument::open(path);
    ASSERT_TRUE(opened.document);
    EXPECT_EQ(LibraryStore::coverPNGData(*opened.document), presentation->coverData);
    // The PNG holds exactly the rendered pixels, all opaque.
    const QImage rendered = PDFPageRenderer::render(*opened.document, 0, PageBox::media, QSizeF(404, 584), 2.0);
    const QImage decoded = QImage::fromData(*presentation->coverData);
    EXPECT_FALSE(decoded.hasAlphaChannel());
    EXPECT_TRUE(decoded.convertToFormat(QImage::Format_RGB32) == rendered.convertToFormat(QImage::Format_RGB32));
    EXPECT_FALSE(LibraryStore::readPresentation(rootPath() + QStringLiteral("/missing.pdf")).has_value());
}

// Released, or closed as the application ends while others still hold it: either way while files
// are still being read.
TEST_F(LibraryStorePresentationTest, AStoreThatGoesAwayDropsPendingPreparations)
{
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "released");
        for (int i = 0; i < 12; ++i)
            writeFile(library(), QStringLiteral("book-%1.pdf").arg(i), TestPdf().bytes());
        await(store().scan());
        std::vector<QFuture<std::optional<Book>>> pending;
        for (const Book& book : LibraryStore::fetchBooks(raw(), "SELECT * FROM books"))
            pending.push_back(store().preparePresentation(book));
        m_raw.reset();
        // Closed, the store is still held by others (continuations in flight) while the reads end.
        std::shared_ptr<LibraryStore> stillHeld;
        if (closed) {
            stillHeld = std::move(m_store);
            stillHeld->close();
        }
        m_store.reset();
        for (auto& future : pending)
            future.waitForFinished();
        waitForUtilityWork();
        stillHeld.reset();
        // Nothing half-written is left among the covers.
        QDir covers(access().coversDirectory());
        for (const QString& name : covers.entryList(QDir::Files | QDir::Hidden))
            EXPECT_TRUE(name.endsWith(QStringLiteral(".png")) && !name.startsWith(u'.')) << name.toStdString();
        openStore();
    }
}

// A page whose first page takes a while to draw: many small filled squares of varied colours.
QByteArray slowCoverPdf(int squares)
{
    test::PdfContent pdf;
    test::PageContent page;
    page.rawContent.reserve(squares * 40);
    for (int i = 0; i < squares; ++i) {
        page.rawContent += QByteArray::number((i % 7) / 7.0, 'f', 2) + ' ' + QByteArray::number((i % 11) / 11.0, 'f', 2)
                           + " 0.5 rg " + QByteArray::number(i % 600) + ' ' + QByteArray::number((i / 600) % 790)
                           + " 3.3 2.7 re f\n";
    }
    pdf.pages.push_back(std::move(page));
    return test::buildPdf(pdf);
}

std::chrono::nanoseconds processCpuTime()
{
    timespec time {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// A machine made busy for certain: every thread of this process runs on one core, where busy
// threads at the drawing threads' priority leave each of them a small share of it.
class OneBusyCore {
public:
    explicit OneBusyCore(int busyThreads)
    {
        sched_getaffinity(0, sizeof m_original, &m_original);
        int core = 0;
        while (core < CPU_SETSIZE && !CPU_ISSET(core, &m_original))
            ++core;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        setEveryThread(one);
        for (int i = 0; i < busyThreads; ++i)
            m_busy.emplace_back([this] {
                // Scheduled as the utility threads are (see UtilityWork.cpp).
                sched_param parameters{};
                ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &parameters);
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~OneBusyCore()
    {
        m_stop = true;
        for (std::thread& thread : m_busy)
            thread.join();
        setEveryThread(m_original);
    }

private:
    static void setEveryThread(const cpu_set_t& set)
    {
        for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            sched_setaffinity(static_cast<pid_t>(task.toInt()), sizeof set, &set);
    }

    cpu_set_t m_original {};
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_busy;
};

// A cover's time limit counts the drawing thread's own CPU time: on a busy machine, where the
// drawing waits for a core most of the time, a cover that fits its limit is still drawn.
TEST_F(LibraryStorePresentationTest, ACoverIsDrawnWithinItsTimeWhateverElseRuns)
{
    const Book book = addBook(QStringLiteral("slow.pdf"), slowCoverPdf(60000));
    // Alone: what one preparation of this book costs, drawing and all.
    const std::chrono::nanoseconds before = processCpuTime();
    ASSERT_TRUE(await(store().preparePresentation(book)).has_value());
    const auto alone = std::chrono::duration_cast<std::chrono::milliseconds>(processCpuTime() - before);
    ASSERT_TRUE(fileBytesStartWithPng(coverPath(book)));
    ASSERT_TRUE(QFile::remove(coverPath(book)));

    // Three times that is ample for the drawing; with twelve threads sharing one core it is
    // far less than the time the drawing takes from start to end.
    store().setCoverTimeLimitForTesting(std::max(3 * alone, std::chrono::milliseconds(30)));
    std::optional<Book> prepared;
    {
        OneBusyCore busy(11);
        prepared = await(store().preparePresentation(stored(book.id)));
    }
    ASSERT_TRUE(prepared.has_value());
    EXPECT_TRUE(fileBytesStartWithPng(coverPath(book))) << "one preparation alone took " << alone.count() << " ms";
}

// A cover that runs out of time is drawn once more, alone, when asked; the book's other
// preparations meanwhile answer at once without reading the file. A cover that runs out of
// time alone too is given up until its file changes.
TEST_F(LibraryStorePresentationTest, ACoverThatRanOutOfTimeIsTriedOnceMoreThenLeft)
{
    const Book kept = addBook(QStringLiteral("kept.pdf"), slowCoverPdf(20000));
    const Book changed = addBook(QStringLiteral("changed.pdf"), slowCoverPdf(20000) + "% other bytes\n");
    store().setCoverTimeLimitForTesting(std::chrono::milliseconds(1));
    for (const Book& book : {kept, changed}) {
        const std::optional<Book> prepared = await(store().preparePresentation(book));
        ASSERT_TRUE(prepared.has_value());
        EXPECT_EQ(prepared->pageCount, 1);  // all but the cover is stored
        EXPECT_FALSE(QFile::exists(coverPath(book)));
        // Not read again while its retry waits.
        EXPECT_FALSE(await(store().preparePresentation(*prepared)).has_value());
    }
    EXPECT_TRUE(await(store().retryTimedOutCovers()).empty());  // out of time alone too: given up
    EXPECT_FALSE(QFile::exists(coverPath(kept)));

    // A cover that would fit now is still not tried again while its file stays as it was.
    store().setCoverTimeLimitForTesting(std::chrono::milliseconds(60000));
    EXPECT_TRUE(await(store().retryTimedOutCovers()).empty());
    EXPECT_FALSE(await(store().preparePresentation(stored(kept.id))).has_value());
    EXPECT_FALSE(QFile::exists(coverPath(kept)));
    // A changed file is a new chance.
    writeFile(library(), QStringLiteral("changed.pdf"), slowCoverPdf(20000) + "% changed\n");
    ASSERT_TRUE(await(store().preparePresentation(stored(changed.id))).has_value());
    EXPECT_TRUE(fileBytesStartWithPng(coverPath(changed)));

    // Out of time among the others, in time alone: the retry puts it in place.
    QFile::remove(coverPath(changed));
    store().setCoverTimeLimitForTesting(std::chrono::milliseconds(1));
    writeFile(library(), QStringLiteral("changed.pdf"), slowCoverPdf(20000) + "% changed again\n");
    ASSERT_TRUE(await(store().preparePresentation(stored(changed.id))).has_value());
    EXPECT_FALSE(QFile::exists(coverPath(changed)));
    store().setCoverTimeLimitForTesting(std::chrono::milliseconds(60000));
    const std::vector<Book> retried = await(store().retryTimedOutCovers());
    ASSERT_EQ(retried.size(), 1u);
    EXPECT_EQ(retried.front().id, changed.id);
    EXPECT_TRUE(fileBytesStartWithPng(coverPath(changed)));
    EXPECT_TRUE(await(store().retryTimedOutCovers()).empty());
}

// Asked for once the store's end has begun, a retry draws nothing and answers with no covers:
// whoever reads its result never meets a cancelled future without one.
TEST_F(LibraryStorePresentationTest, ARetryAskedForAtTheStoresEndAnswersWithNoCovers)
{
    const Book book = addBook(QStringLiteral("slow.pdf"), slowCoverPdf(20000));
    store().setCoverTimeLimitForTesting(std::chrono::milliseconds(1));
    ASSERT_TRUE(await(store().preparePresentation(book)).has_value());
    ASSERT_FALSE(QFile::exists(coverPath(book)));
    store().setCoverTimeLimitForTesting(std::chrono::milliseconds(60000));
    store().beginClosing(LibraryStore::Clock::now());

    QFuture<std::vector<Book>> retried = store().retryTimedOutCovers();
    retried.waitForFinished();
    ASSERT_FALSE(retried.isCanceled());
    EXPECT_TRUE(retried.result().empty());
    EXPECT_FALSE(QFile::exists(coverPath(book)));
}

}  // namespace
}  // namespace qf
