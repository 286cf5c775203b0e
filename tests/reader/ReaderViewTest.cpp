#include "reader/ReaderView.h"

#include "ReaderTestSupport.h"
#include "model/AppNotification.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/NotificationCenter.h"
#include "home/ShelfBooksSidebar.h"
#include "reader/OutlineCache.h"
#include "reader/PDFOutlineContent.h"
#include "reader/PDFThumbnailsContent.h"
#include "reader/ReaderAnnotationsContent.h"
#include "reader/ReaderBookmarksContent.h"
#include "reader/ReaderDocumentMap.h"
#include "reader/ReaderSidebar.h"
#include "reader/surface/ContextPDFView.h"
#include "reader/surface/FailedPageNotice.h"
#include "reader/surface/ReaderItemEditor.h"
#include "store/FileNames.h"
#include "store/SafePaths.h"
#include "support/DamagedBook.h"
#include "support/WaitLimit.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QSemaphore>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qf;
using D = ReaderScreenState::DetailPane;

namespace {

struct ReaderFixture : ::testing::Test {
    test::TestWorkspace ws;
    test::StandardSettingsScope scope{ws.settings.settings};

    void SetUp() override { ASSERT_TRUE(ws.openLibrary()); }

    bool waitForLoad(ReaderView& view)
    {
        return QTest::qWaitFor([&] { return view.detailPane() != D::opening; }, 60000);
    }

    // Scans a file into the library; its row as the workspace first lists it, before
    // preparation has recorded the book's details (its page count among them).
    std::optional<Book> scanBeforePreparation(const QString& name, const QByteArray& bytes)
    {
        if (!test::writeFile(ws.libraryFolder() + QLatin1Char('/') + name, bytes))
            return std::nullopt;
        std::optional<Book> first;
        const QMetaObject::Connection listed =
            QObject::connect(ws.model.get(), &WorkspaceViewModel::booksChanged, ws.model.get(), [&] {
                for (const Book& book : ws.model->books())
                    if (!first && book.relativePath == name)
                        first = book;
            });
        ws.model->refresh(false);
        const bool listedInTime = QTest::qWaitFor([&] { return first.has_value(); }, 60000);
        QObject::disconnect(listed);
        if (!listedInTime)
            return std::nullopt;
        return first;
    }
};

}  // namespace

TEST_F(ReaderFixture, OpensABookOffTheMainThread)
{
    const Book book = ws.addBook(QStringLiteral("good.pdf"), test::bookPdf(5), 5);
    ReaderView view(*ws.model, book);
    // The first page comes with the document, rendered by the worker that opened it.
    int rendersAtHandOver = -1;
    QObject::connect(&view, &ReaderView::documentLoaded, &view,
                     [&] { rendersAtHandOver = view.document()->renderCount(); });
    // The shelf's covers wait for the first page.
    EXPECT_TRUE(view.sidebar()->books()->list()->isCoverDecodingHeld());
    view.resize(1200, 800);
    view.show();
    EXPECT_EQ(view.detailPane(), D::opening);
    EXPECT_FALSE(ws.reader().isDocumentReady());
    ASSERT_TRUE(waitForLoad(view));
    EXPECT_EQ(rendersAtHandOver, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.canvas() && view.canvas()->hasPaintedPage(); }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.sidebar()->books()->list()->isCoverDecodingHeld(); }, 60000));
    EXPECT_EQ(view.detailPane(), D::readerPane);
    EXPECT_TRUE(ws.reader().isDocumentReady());
    ASSERT_EQ(view.outlineEntries().size(), 2u);
    EXPECT_EQ(view.outlineEntries()[1].title, u"Two");
    ASSERT_NE(view.canvas(), nullptr);
    ASSERT_NE(view.documentMap(), nullptr);
    EXPECT_EQ(view.navigationTitle(), u"good.pdf");
    EXPECT_EQ(view.navigationSubtitle(), u"Page 1 of 5");

    // The missing cover is written beside the others.
    const QString cover = *SafePaths::tryCoverFile(*ws.model->access(), book.fingerprint);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(cover); }, 60000));

    // The document map navigates through the reader's target page.
    view.documentMap()->navigate(3);
    EXPECT_EQ(ws.reader().targetPage(), 3);
}

TEST_F(ReaderFixture, AScreenNeverShownStillWritesTheMissingCover)
{
    // A book as the store keeps it, whose cover has gone.
    ws.addBook(QStringLiteral("hidden.pdf"), test::bookPdf(3), 3);
    ws.model->refresh(false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ws.model->books().size() == 1u && ws.model->books()[0].pageCount.has_value(); }, 60000));
    const Book book = ws.model->books()[0];
    const QString cover = *SafePaths::tryCoverFile(*ws.model->access(), book.fingerprint);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(cover); }, 60000));
    ASSERT_TRUE(QFile::remove(cover));

    // Every file made in the covers folder meanwhile, by name: one left by a crash must be one
    // the store's sweep knows for its own.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(ws.model->access()->coversDirectory()).constData(),
                                  IN_CREATE | IN_MOVED_TO),
              0);

    // The cover waits for the first page to show, and no longer than a moment without it; it is
    // written where the store and the home look for it.
    ReaderView view(*ws.model, book);
    ASSERT_TRUE(waitForLoad(view));
    EXPECT_EQ(view.outlineEntries().size(), 2u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(cover); }, 60000));
    // Another writer of the same cover (the store's own preparation) may still be renaming its copy.
    const auto coversFolder = [&] { return QDir(ws.model->access()->coversDirectory()).entryList(QDir::Files); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return coversFolder() == QStringList{QFileInfo(cover).fileName()}; }, 60000))
        << coversFolder().join(u' ').toStdString();
    alignas(inotify_event) char events[16384];
    const ssize_t length = ::read(watch, events, sizeof events);
    ASSERT_GT(length, 0);
    // The cover arrives made in place or renamed from a copy; a copy the store's preparation
    // began before the watch was set arrives by its rename alone.
    bool coverArrived = false;
    for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        const std::string_view name(event->len ? event->name : "");
        const bool isCover = QString::fromUtf8(name.data()) == QFileInfo(cover).fileName();
        if (event->mask & IN_CREATE) {
            EXPECT_TRUE(isOwnTemporaryName(name) || isCover) << name;
        }
        if (event->mask & (IN_CREATE | IN_MOVED_TO))
            coverArrived = coverArrived || isCover;
        at += ssize_t(sizeof(inotify_event) + event->len);
    }
    EXPECT_TRUE(coverArrived);
}

// A load that fails on a file changed while it was opened (written over, replaced, removed)
// says what the page notice says of such a file, not that the file is no PDF.
TEST_F(ReaderFixture, AFileChangedDuringTheLoadIsNamedSo)
{
    const QString changedText = FailedPageNotice::fileChangedDetail();
    const QString notPdf = QStringLiteral("The selected file is not a readable PDF.");
    const QString path = ws.libraryFolder() + QStringLiteral("/changing.pdf");
    const QString other = ws.libraryFolder() + QStringLiteral("/other.pdf");
    struct Case {
        const char* what;
        std::function<void()> change;
        bool locked;
        QString expected;
    };
    const Case cases[] = {
        {"unchanged", [] {}, false, notPdf},
        {"written over", [&] { ASSERT_TRUE(test::writeFile(path, "%PDF-1.7 longer and different")); }, false,
         changedText},
        {"replaced by another file",
         [&] {
             ASSERT_TRUE(test::writeFile(other, "not a pdf"));
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
         },
         false, changedText},
        {"removed", [&] { ASSERT_TRUE(QFile::remove(path)); }, false, changedText},
        {"locked, then written over", [&] { ASSERT_TRUE(test::writeFile(path, "%PDF-1.7 other")); }, true, notPdf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test::writeFile(path, "not a pdf"));
        const std::optional<LoadedFileStamp> atStart = LoadedFileStamp::ofPath(path);
        ASSERT_TRUE(atStart);
        c.change();
        const DocumentLoadError error = failedLoadError(atStart, path, c.locked);
        EXPECT_EQ(error.message, c.expected);
        EXPECT_EQ(error.locked, c.locked);
    }
    // The whole load, on a file that stays as it is.
    ASSERT_TRUE(test::writeFile(path, "not a pdf"));
    EXPECT_EQ(loadDocumentData(path).error->message, notPdf);
}

// A long book's file (over a mebibyte) is read whole and opens as any other.
TEST_F(ReaderFixture, ALargeFileIsReadWhole)
{
    test::PdfContent pdf;
    test::PageContent page;
    page.rawContent = "% " + QByteArray(3 << 20, 'x') + "\n0.9 0.1 0.1 rg 0 0 612 792 re f\n";
    pdf.pages = {page, page};
    const QByteArray bytes = test::buildPdf(pdf);
    ASSERT_GT(bytes.size(), 6 << 20);
    const QString path = ws.libraryFolder() + QStringLiteral("/large.pdf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    const LoadedDocument loaded = loadDocumentData(path);
    ASSERT_TRUE(loaded.document);
    EXPECT_EQ(loaded.document->pageCount(), 2);
    const QImage image = loaded.document->engine().renderPage(1, 0.1);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(qRed(image.pixel(image.width() / 2, image.height() / 2)), 200);
    EXPECT_LT(qGreen(image.pixel(image.width() / 2, image.height() / 2)), 60);
}

TEST_F(ReaderFixture, LoadFailuresShowTheirTexts)
{
    const Book missing = ws.addBook(QStringLiteral("gone.pdf"), QByteArray("x"), 1);
    QFile::remove(ws.libraryFolder() + QStringLiteral("/gone.pdf"));
    ReaderView gone(*ws.model, missing);
    ASSERT_TRUE(waitForLoad(gone));
    EXPECT_EQ(gone.detailPane(), D::loadError);
    ASSERT_TRUE(gone.loadError());
    EXPECT_FALSE(gone.loadError()->message.isEmpty());
    EXPECT_FALSE(ws.reader().isDocumentReady());

    for (const QByteArray& bytes : {QByteArray("not a pdf at all"), test::bookPdf(3).left(200)}) {
        const Book broken = ws.addBook(QStringLiteral("broken.pdf"), bytes, 3);
        ReaderView view(*ws.model, broken);
        ASSERT_TRUE(waitForLoad(view));
        EXPECT_EQ(view.detailPane(), D::loadError);
        EXPECT_EQ(view.loadError()->message, u"The selected file is not a readable PDF.");
    }
}

// A named pipe put where a book was is no file to wait on: the load fails at once with the text
// of a file that cannot be read, and the loader is free for the next book.
TEST_F(ReaderFixture, APipeInABooksPlaceFailsTheLoadRatherThanHoldingIt)
{
    ws.addBook(QStringLiteral("piped.pdf"), test::bookPdf(3), 3);
    ws.model->refresh(false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ws.model->books().size() == 1u && ws.model->books()[0].pageCount.has_value(); }, 60000));
    const Book book = ws.model->books()[0];
    const QByteArray path = QFile::encodeName(ws.libraryFolder() + QStringLiteral("/piped.pdf"));
    ASSERT_EQ(::unlink(path.constData()), 0);
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    // A loader that does wait on the pipe is let go at the end, so that a failure ends the test.
    const auto release = qScopeGuard([&] {
        if (const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0)
            ::close(writer);
    });

    ReaderView view(*ws.model, book);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.detailPane() != D::opening; }, test::waitLimitMs));
    EXPECT_EQ(view.detailPane(), D::loadError);
    ASSERT_TRUE(view.loadError());
    EXPECT_EQ(view.loadError()->message, u"The file could not be read.");
    EXPECT_FALSE(ws.reader().isDocumentReady());
}

TEST_F(ReaderFixture, ProtectedBookNeverLoads)
{
    Book book = ws.addBook(QStringLiteral("locked.pdf"), test::bookPdf(2), std::nullopt);
    book.availability = BookAvailability::passwordRequired;
    int loads = 0;
    ReaderView view(*ws.model, book, nullptr, [&](const QString& path, std::shared_ptr<const CancelFlag> stop) {
        ++loads;
        return loadDocumentData(path, stop);
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(view.detailPane(), D::passwordRequired);
    EXPECT_EQ(view.navigationSubtitle(), u"Page 0 of 0 - Locked");
    EXPECT_EQ(loads, 0);
}

TEST_F(ReaderFixture, ASupersededLoadChangesNothing)
{
    const Book book = ws.addBook(QStringLiteral("book.pdf"), test::bookPdf(3), 3);
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    int calls = 0;
    ReaderView::Loader loader = [&](const QString& path, std::shared_ptr<const CancelFlag> stop) -> LoadedDocument {
        int call;
        {
            std::lock_guard lock(mutex);
            call = ++calls;
        }
        if (call == 1) {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
            return {nullptr, DocumentLoadError{QStringLiteral("late failure")}};
        }
        return loadDocumentData(path, stop);
    };
    ReaderView view(*ws.model, book, nullptr, loader);
    // The first load is inside the loader before the newer one starts.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(mutex);
            return calls == 1;
        },
        60000));
    view.loadDocument();  // the newer load
    ASSERT_TRUE(waitForLoad(view));
    EXPECT_EQ(view.detailPane(), D::readerPane);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    qf::waitForBackgroundWork();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.loadError());
    EXPECT_EQ(view.detailPane(), D::readerPane);
    EXPECT_TRUE(ws.reader().isDocumentReady());
}

namespace {

// Counts the engine's reports that it repairs one file, from any thread, while it lives.
class RepairReports {
public:
    explicit RepairReports(const QString& path)
    {
        prefix() = path + QStringLiteral(": trying to repair");
        count() = 0;
        QLoggingCategory::setFilterRules(QStringLiteral("quirefold.pdf*=true"));
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (text.startsWith(prefix()))
                ++count();
        });
    }
    ~RepairReports()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    int reports() const { return count(); }

private:
    static QString& prefix()
    {
        static QString text;
        return text;
    }
    static std::atomic<int>& count()
    {
        static std::atomic<int> reports{0};
        return reports;
    }
    QtMessageHandler m_previous = nullptr;
};


}  // namespace

// The open of a large damaged book stops when a newer load replaces it and when the book is
// closed, whatever the engine was doing with the file: each open ends without a document, where
// it would have given one once its repair had read the whole file.
TEST_F(ReaderFixture, ANewerLoadOrClosingTheBookStopsTheOpenOfALargeDamagedFile)
{
    const Book book = ws.addBook(QStringLiteral("damaged.pdf"), test::bookPdf(3), 3);
    const QString path = ws.libraryFolder() + QStringLiteral("/damaged.pdf");
    ASSERT_TRUE(test::appendInterruptedDownload(path, 1));
    const RepairReports repairs(path);
    std::mutex mutex;
    std::vector<bool> opened;  // per load, in the order they ended
    ReaderView::Loader loader = [&](const QString& file, std::shared_ptr<const CancelFlag> stop) {
        LoadedDocument loaded = loadDocumentData(file, stop);
        std::lock_guard lock(mutex);
        opened.push_back(loaded.document != nullptr);
        return loaded;
    };
    const auto ended = [&] {
        std::lock_guard lock(mutex);
        return opened.size();
    };
    auto view = std::make_unique<ReaderView>(*ws.model, book, nullptr, loader);
    ASSERT_TRUE(QTest::qWaitFor([&] { return repairs.reports() >= 1; }, 60000));
    view->loadDocument();
    // The first open ends; the newer one repairs in turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended() >= 1 && repairs.reports() >= 2; }, 60000));
    view.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended() == 2; }, 120000));
    qf::waitForBackgroundWork();
    std::lock_guard lock(mutex);
    EXPECT_EQ(opened, (std::vector<bool>{false, false}));
}

// Qt's raster painting splits large fills into jobs on Qt's global pool and waits for them: the
// reader's open of a book (here held in its loader) takes none of that pool's threads, so that
// with one thread there, as on one core, the window still paints meanwhile.
TEST_F(ReaderFixture, TheOpenOfABookTakesNoThreadOfQtsGlobalPool)
{
    const Book book = ws.addBook(QStringLiteral("book.pdf"), test::bookPdf(3), 3);
    const int previousMax = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->waitForDone();
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    auto gate = std::make_shared<QSemaphore>(0);
    auto entered = std::make_shared<std::atomic<bool>>(false);
    {
        ReaderView view(*ws.model, book, nullptr, [gate, entered](const QString& path, std::shared_ptr<const CancelFlag> stop) {
            *entered = true;
            // Held until the test lets go, or for long enough to tell a wait from none.
            gate->tryAcquire(1, 30000);
            return loadDocumentData(path, stop);
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return entered->load(); }, 60000));
        view.resize(1200, 800);
        // A job of Qt's own, as a large fill's; and the window's paint itself.
        std::atomic<bool> ran{false};
        QThreadPool::globalInstance()->start([&ran] { ran = true; });
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10000)) << "Qt's global pool is held by the reader's open";
        EXPECT_TRUE(ran.load());
        EXPECT_FALSE(view.grab().isNull());
        gate->release();
        ASSERT_TRUE(waitForLoad(view));
        EXPECT_EQ(view.detailPane(), D::readerPane);
    }
    qf::waitForBackgroundWork();
    QThreadPool::globalInstance()->waitForDone();
    QThreadPool::globalInstance()->setMaxThreadCount(previousMax);
}

// The reader reads the outline of the book it opens with the engine instance that opens it: the
// sidebar's cache does not open that file a second time meanwhile (a damaged file would be
// repaired twice), and reads it itself once that open was dropped.
TEST_F(ReaderFixture, TheOutlineCacheLeavesTheBookBeingOpenedToItsOpen)
{
    ws.addBook(QStringLiteral("book.pdf"), test::bookPdf(3), 3);
    const QString path = ws.libraryFolder() + QStringLiteral("/book.pdf");
    OutlineCache cache;
    QSignalSpy loaded(&cache, &OutlineCache::loaded);
    cache.expect(path);
    EXPECT_EQ(cache.entries(path), nullptr);
    qf::waitForBackgroundWork();
    QCoreApplication::processEvents();
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(cache.entries(path), nullptr);

    // The open was dropped: whoever asked is told, and the cache reads the file when asked.
    cache.settle(path, std::nullopt);
    EXPECT_EQ(loaded.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.entries(path) != nullptr; }, 60000));
    EXPECT_EQ(cache.entries(path)->size(), 2u);

    // An open that read the outline hands it in.
    const QString other = ws.libraryFolder() + QStringLiteral("/other.pdf");
    cache.expect(other);
    cache.settle(other, std::vector<PDFOutlineEntry>{});
    ASSERT_NE(cache.entries(other), nullptr);
    EXPECT_TRUE(cache.entries(other)->empty());
}

TEST_F(ReaderFixture, ZoomButtonsAndMenuCommands)
{
    const Book book = ws.addBook(QStringLiteral("book.pdf"), test::bookPdf(3), 3);
    ReaderView view(*ws.model, book);
    view.resize(1200, 800);
    view.show();
    ASSERT_TRUE(waitForLoad(view));
    EXPECT_FALSE(view.actualSizeButton()->isEnabled());
    view.zoomInButton()->click();
    EXPECT_DOUBLE_EQ(view.zoom(), 1.1);
    EXPECT_DOUBLE_EQ(ws.reader().zoom(), 1.1);
    EXPECT_FALSE(view.usesInitialLayout());
    EXPECT_TRUE(view.actualSizeButton()->isEnabled());

    NotificationCenter::standard().post(AppNotification::readerMenuCommand,
                                        QVariant::fromValue(ReaderMenuCommand::actualSize()));
    EXPECT_DOUBLE_EQ(view.zoom(), 1.0);
    // Objects of another type do nothing.
    NotificationCenter::standard().post(AppNotification::readerMenuCommand, QVariant(QStringLiteral("zoomIn")));
    NotificationCenter::standard().post(AppNotification::readerMenuCommand);
    EXPECT_DOUBLE_EQ(view.zoom(), 1.0);

    NotificationCenter::standard().post(AppNotification::selectReaderDisplayMode,
                                        QVariant::fromValue(ReaderDisplayMode::twoPages));
    EXPECT_EQ(ws.reader().displayMode(), ReaderDisplayMode::twoPages);

    NotificationCenter::standard().post(AppNotification::readerMenuCommand,
                                        QVariant::fromValue(ReaderMenuCommand::markSelection(
                                            ReaderAnnotationKind::underline, ReaderAnnotationColor::red)));
    ASSERT_TRUE(ws.reader().markupCommand());
    EXPECT_EQ(ws.reader().markupCommand()->kind, ReaderAnnotationKind::underline);
}

TEST_F(ReaderFixture, EditCurrentPageBookmarkOpensTheEditor)
{
    const Book book = ws.addBook(QStringLiteral("book.pdf"), test::bookPdf(3), 3);
    ReaderView view(*ws.model, book);
    view.resize(1200, 800);
    view.show();
    ASSERT_TRUE(waitForLoad(view));
    NotificationCenter::standard().post(AppNotification::readerMenuCommand,
                                        QVariant::fromValue(ReaderMenuCommand::editCurrentPageBookmark()));
    ASSERT_TRUE(view.editorDraft());
    EXPECT_TRUE(view.editorDraft()->isNew());
    EXPECT_EQ(view.editorDraft()->bookmarkRecord()->pageIndex, 0);
    ASSERT_NE(view.editor(), nullptr);
    view.editor()->reject();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.editorDraft());
}

TEST_F(ReaderFixture, PageAppearanceWritesTheSettings)
{
    const Book book = ws.addBook(QStringLiteral("book.pdf"), test::bookPdf(2), 2);
    ReaderView view(*ws.model, book);
    EXPECT_EQ(view.pageAppearanceButton()->objectName(), u"reader-page-theme-menu");
    Settings& settings = ws.settings.settings;
    view.applyPageThemeChoice(PageThemeMode::monochrome, PagePalette::sepia);
    EXPECT_EQ(settings.value(QStringLiteral("Quirefold.pageTheme.mode")).toString(), u"monochrome");
    EXPECT_EQ(settings.value(QStringLiteral("Quirefold.pageTheme.palette")).toString(), u"sepia");
    view.applyPageThemeChoice(PageThemeMode::off, std::nullopt);
    EXPECT_EQ(settings.value(QStringLiteral("Quirefold.pageTheme.mode")).toString(), u"off");
    EXPECT_EQ(settings.value(QStringLiteral("Quirefold.pageTheme.palette")).toString(), u"sepia");
}

// The thumbnails list the book's pages, also for a book opened before the store had prepared
// its details (a row without a page count yet): the navigator takes the row once it has one.
TEST_F(ReaderFixture, SidebarModesSwitchTheNavigator)
{
    {
        const std::optional<Book> unprepared = scanBeforePreparation(QStringLiteral("unprepared.pdf"), test::bookPdf(4));
        ASSERT_TRUE(unprepared);
        ASSERT_FALSE(unprepared->pageCount);
        ReaderView view(*ws.model, *unprepared);
        view.resize(1200, 800);
        view.show();
        ASSERT_TRUE(waitForLoad(view));
        ws.reader().setContentMode(ReaderContentMode::thumbnails);
        auto* navigator = view.sidebar()->navigator();
        PDFThumbnailsContent* thumbnails = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                thumbnails = qobject_cast<PDFThumbnailsContent*>(navigator->content());
                return thumbnails && thumbnails->pageCount() == 4;
            },
            60000));
        ws.reader().setContentMode(ReaderContentMode::tableOfContents);
    }

    const Book book = ws.addBook(QStringLiteral("book.pdf"), test::bookPdf(4), 4);
    ReaderView view(*ws.model, book);
    view.resize(1200, 800);
    view.show();
    auto* navigator = view.sidebar()->navigator();
    ASSERT_TRUE(waitForLoad(view));
    EXPECT_NE(qobject_cast<PDFOutlineContent*>(navigator->content()), nullptr);

    ws.reader().setContentMode(ReaderContentMode::thumbnails);
    navigator->rebuildNow();
    auto* thumbnails = qobject_cast<PDFThumbnailsContent*>(navigator->content());
    ASSERT_NE(thumbnails, nullptr);
    EXPECT_EQ(thumbnails->pageCount(), 4);
    ws.reader().setContentMode(ReaderContentMode::highlights);
    navigator->rebuildNow();
    auto* highlights = qobject_cast<ReaderAnnotationsContent*>(navigator->content());
    ASSERT_NE(highlights, nullptr);
    EXPECT_TRUE(highlights->showsEmptyState());
    ws.reader().setContentMode(ReaderContentMode::bookmarks);
    navigator->rebuildNow();
    EXPECT_NE(qobject_cast<ReaderBookmarksContent*>(navigator->content()), nullptr);

    for (ReaderContentMode mode : allCases<ReaderContentMode>()) {
        ws.reader().setContentMode(mode);
        navigator->rebuildNow();
        const QImage shot = view.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        if (const QByteArray out = qgetenv("QUIREFOLD_SCREENSHOTS"); !out.isEmpty())
            shot.save(QString::fromLocal8Bit(out) + QStringLiteral("/reader-") + rawValue(mode) + QStringLiteral(".png"));
    }
}

// The navigator shows the workspace's row of the open book as it changes while the book is
// open: its page count recorded by preparation, its file moved inside the library (the
// same thumbnails list follows the file), then its file gone (no table of
// contents, no thumbnails); the bookmark list's rows take the row too.
TEST_F(ReaderFixture, TheNavigatorFollowsTheWorkspacesRowOfTheOpenBook)
{
    const std::optional<Book> opened = scanBeforePreparation(QStringLiteral("wandering.pdf"), test::bookPdf(6));
    ASSERT_TRUE(opened);
    ASSERT_FALSE(opened->pageCount);
    ReaderView view(*ws.model, *opened);
    view.resize(1200, 800);
    view.show();
    auto* navigator = view.sidebar()->navigator();
    ws.reader().setContentMode(ReaderContentMode::thumbnails);
    ASSERT_TRUE(waitForLoad(view));
    PDFThumbnailsContent* thumbnails = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            thumbnails = qobject_cast<PDFThumbnailsContent*>(navigator->content());
            return thumbnails && thumbnails->pageCount() == 6;
        },
        60000));
    EXPECT_EQ(navigator->book().pageCount, 6);
    ws.model->saveBookmark(opened->id, 2, QStringLiteral("two"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ws.model->bookmarks().contains(opened->id); }, 60000));

    // Moved: the same list, its own state kept, asks for the file where it is now.
    ASSERT_TRUE(QDir(ws.libraryFolder()).mkpath(QStringLiteral("moved")));
    ASSERT_TRUE(QFile::rename(ws.libraryFolder() + QStringLiteral("/wandering.pdf"),
                              ws.libraryFolder() + QStringLiteral("/moved/wandering.pdf")));
    ws.model->refresh(false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return navigator->book().relativePath == QStringLiteral("moved/wandering.pdf"); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->content(), thumbnails);
    EXPECT_EQ(thumbnails->path(), *ws.model->filePath(navigator->book()));
    EXPECT_EQ(thumbnails->pageCount(), 6);
    ws.reader().setContentMode(ReaderContentMode::bookmarks);
    navigator->rebuildNow();
    auto* bookmarks = qobject_cast<ReaderBookmarksContent*>(navigator->content());
    ASSERT_NE(bookmarks, nullptr);
    bookmarks->rebuildNow();
    ASSERT_EQ(bookmarks->list()->rows().size(), 1u);
    EXPECT_EQ(bookmarks->list()->rows().front().book.relativePath, QStringLiteral("moved/wandering.pdf"));

    // Gone: the row is unavailable, and so are the contents and the thumbnails.
    ASSERT_TRUE(QFile::remove(ws.libraryFolder() + QStringLiteral("/moved/wandering.pdf")));
    ws.model->refresh(false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return navigator->book().availability == BookAvailability::unavailable; }, 60000));
    for (const auto& [mode, notice] : {std::pair{ReaderContentMode::thumbnails, u"Thumbnails Unavailable"},
                                       std::pair{ReaderContentMode::tableOfContents, u"Table of Contents Unavailable"}}) {
        ws.reader().setContentMode(mode);
        navigator->rebuildNow();
        EXPECT_EQ(navigator->content()->objectName(), QString::fromUtf16(notice)) << rawValue(mode).toStdString();
    }
}

namespace {

// Whether the widget draws anything but its background: a uniform picture says nothing.
bool drawsSomething(QWidget* widget)
{
    const QImage shot = widget->grab().toImage();
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) != shot.pixel(0, 0))
                return true;
    return false;
}

}  // namespace

// A long book takes seconds to open: meanwhile the table of contents and the thumbnails give no
// verdict; once the document is there, they show its outline, or say it has none.
TEST_F(ReaderFixture, ContentsSayNothingUntilTheDocumentIsOpen)
{
    test::PdfContent plain;
    plain.pages.resize(3);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool loads;
        std::size_t outlineEntries;
    };
    const Case cases[] = {
        {"outline", test::bookPdf(3), true, 2},
        {"no outline", test::buildPdf(plain), true, 0},
        {"not a PDF", QByteArray("not a PDF at all"), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Book book = ws.addBook(QString::fromLatin1(c.name) + QStringLiteral(".pdf"), c.bytes, 3);
        auto gate = std::make_shared<QSemaphore>(0);
        ReaderView view(*ws.model, book, nullptr, [gate](const QString& path, std::shared_ptr<const CancelFlag> stop) {
            gate->acquire();
            return loadDocumentData(path, stop);
        });
        view.resize(1200, 800);
        view.show();
        auto* navigator = view.sidebar()->navigator();
        for (ReaderContentMode mode : {ReaderContentMode::thumbnails, ReaderContentMode::tableOfContents}) {
            ws.reader().setContentMode(mode);
            navigator->rebuildNow();
            QTest::qWait(20);
            EXPECT_EQ(view.detailPane(), D::opening);
            EXPECT_FALSE(drawsSomething(navigator)) << rawValue(mode).toStdString();
            for (QLabel* label : navigator->findChildren<QLabel*>())
                EXPECT_TRUE(label->text().isEmpty() || !label->isVisible()) << label->text().toStdString();
        }

        gate->release();
        ASSERT_TRUE(waitForLoad(view));
        QCoreApplication::processEvents();
        EXPECT_TRUE(drawsSomething(navigator));
        auto* outline = qobject_cast<PDFOutlineContent*>(navigator->content());
        if (c.loads) {
            ASSERT_NE(outline, nullptr);
            EXPECT_EQ(outline->state().entries().size(), c.outlineEntries);
        } else {
            EXPECT_EQ(navigator->content()->objectName(), u"No table of contents.");
        }
    }
}

TEST_F(ReaderFixture, AScreenGoingAwayLeavesTheNextScreensState)
{
    const Book first = ws.addBook(QStringLiteral("a.pdf"), test::bookPdf(2), 2);
    const Book second = ws.addBook(QStringLiteral("b.pdf"), test::bookPdf(3), 3);
    auto old = std::make_unique<ReaderView>(*ws.model, first);
    ASSERT_TRUE(waitForLoad(*old));
    ReaderView next(*ws.model, second);
    ASSERT_TRUE(waitForLoad(next));
    old.reset();
    EXPECT_TRUE(ws.reader().isDocumentReady());
}

// Pictures of the reader for looking at (only with QUIREFOLD_SCREENSHOTS set): light and dark,
// each page theme and display mode, a broken and a locked book.
// The reader asks for 1060 by 560 where the screen has room; in a window on a smaller screen
// (the tests' screen) it asks for no more than the room there is, so the window fits the screen.
TEST_F(ReaderFixture, TheWindowFitsTheScreenWhateverItsSize)
{
    const Book book = ws.addBook(QStringLiteral("book.pdf"), test::bookPdf(3), 3);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("File"));
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    auto* view = new ReaderView(*ws.model, book, &window);
    window.setCentralWidget(view);
    ASSERT_TRUE(waitForLoad(*view));
    QCoreApplication::processEvents();

    const QSize frame = window.frameGeometry().size() - window.size();
    const QSize room = available.size() - frame - QSize(0, window.menuBar()->height());
    EXPECT_EQ(view->minimumSize(), QSize(1060, 560).boundedTo(room));
    EXPECT_TRUE(available.contains(window.frameGeometry())) << window.frameGeometry().width();

    // Hiding the sidebar changes nothing of this.
    ws.reader().setSidebarVisibility(ReaderSidebarVisibility::detailOnly);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->minimumSize(), QSize(1060, 560).boundedTo(room));
    EXPECT_TRUE(available.contains(window.frameGeometry()));
}

TEST_F(ReaderFixture, Screenshots)
{
    const QByteArray out = qgetenv("QUIREFOLD_SCREENSHOTS");
    if (out.isEmpty())
        GTEST_SKIP() << "set QUIREFOLD_SCREENSHOTS to a folder";
    const QString folder = QString::fromLocal8Bit(out);
    Book book = ws.addBook(QStringLiteral("A Rather Long Title of a Book About Reading.pdf"), test::bookPdf(40), 40);
    const QPalette light = qApp->palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(40, 40, 42));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 240));
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    dark.setColor(QPalette::Text, QColor(235, 235, 240));
    dark.setColor(QPalette::Button, QColor(50, 50, 52));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 240));
    Settings& settings = ws.settings.settings;
    settings.setValue(QStringLiteral("Quirefold.pageTheme.followsSystemAppearance"), false);
    struct Shot {
        const char* name;
        bool dark;
        const char* mode;
        const char* palette;
        ReaderDisplayMode display;
        ReaderContentMode content;
    };
    const Shot shots[] = {
        {"light-off-continuous", false, "off", "graphite", ReaderDisplayMode::continuousScroll,
         ReaderContentMode::tableOfContents},
        {"dark-off-single", true, "off", "graphite", ReaderDisplayMode::singlePage, ReaderContentMode::thumbnails},
        {"dark-invert-two", true, "lightnessInvert", "graphite", ReaderDisplayMode::twoPages,
         ReaderContentMode::thumbnails},
        {"light-sepia", false, "monochrome", "sepia", ReaderDisplayMode::continuousScroll, ReaderContentMode::highlights},
        {"dark-midnight", true, "monochrome", "midnight", ReaderDisplayMode::continuousScroll,
         ReaderContentMode::bookmarks},
        {"dark-terminal", true, "monochrome", "terminal", ReaderDisplayMode::continuousScroll,
         ReaderContentMode::thumbnails},
    };
    for (const Shot& shot : shots) {
        qApp->setPalette(shot.dark ? dark : light);
        settings.setValue(QStringLiteral("Quirefold.pageTheme.mode"), QString::fromLatin1(shot.mode));
        settings.setValue(QStringLiteral("Quirefold.pageTheme.palette"), QString::fromLatin1(shot.palette));
        ws.reader().setDisplayMode(shot.display);
        ws.reader().setContentMode(shot.content);
        ReaderView view(*ws.model, book);
        view.resize(1280, 820);
        view.show();
        ASSERT_TRUE(waitForLoad(view));
        ws.reader().setDisplayMode(shot.display);  // the screen restored the saved mode on opening
        QTest::qWait(400);  // the workers' bitmaps arrive
        QCoreApplication::processEvents();
        view.grab().save(folder + QStringLiteral("/reader-") + QString::fromLatin1(shot.name) + QStringLiteral(".png"));
    }
    qApp->setPalette(light);
    settings.setValue(QStringLiteral("Quirefold.pageTheme.mode"), QStringLiteral("off"));

    const Book broken = ws.addBook(QStringLiteral("broken.pdf"), QByteArray("%PDF-1.7 nothing else"), 3);
    ReaderView brokenView(*ws.model, broken);
    brokenView.resize(1280, 820);
    brokenView.show();
    ASSERT_TRUE(waitForLoad(brokenView));
    brokenView.grab().save(folder + QStringLiteral("/reader-broken.png"));

    Book locked = ws.addBook(QStringLiteral("locked.pdf"), test::bookPdf(2), std::nullopt);
    locked.availability = BookAvailability::passwordRequired;
    ReaderView lockedView(*ws.model, locked);
    lockedView.resize(1280, 820);
    lockedView.show();
    QCoreApplication::processEvents();
    lockedView.grab().save(folder + QStringLiteral("/reader-locked.png"));
}

TEST_F(ReaderFixture, LeavingWhileTheFileIsReadAppliesNothing)
{
    const Book book = ws.addBook(QStringLiteral("book.pdf"), test::bookPdf(3), 3);
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    int updates = 0;
    QObject::connect(ws.model.get(), &WorkspaceViewModel::booksChanged, [&] { ++updates; });
    {
        ReaderView view(*ws.model, book, nullptr, [&](const QString& path, std::shared_ptr<const CancelFlag> stop) {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
            return loadDocumentData(path, stop);
        });
    }
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    qf::waitForBackgroundWork();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ws.reader().isDocumentReady());
    EXPECT_EQ(updates, 0);
}
