#include "reader/surface/ThemedPDFDocument.h"

#include "SurfaceTestPdf.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <gtest/gtest.h>

namespace qf {
namespace {

std::shared_ptr<ThemedPDFDocument> openBook(int pages, std::optional<int> rotate = std::nullopt)
{
    auto opened = ThemedPDFDocument::openData(test::surfaceBook(pages, rotate));
    EXPECT_EQ(opened.status, PdfOpenStatus::ok);
    return opened.document;
}

const PageTheme inverted{PageThemeMode::lightnessInvert, PagePalette::graphite};

// Writes the bytes into the file at the path, the same file when there is one (its inode kept).
bool writeInPlace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

// Puts a new file with the bytes at the path in one step, as a program saving or syncing does.
bool replaceByRename(const QString& path, const QByteArray& bytes)
{
    const QString written = path + QStringLiteral(".new");
    return writeInPlace(written, bytes) && std::rename(QFile::encodeName(written).constData(),
                                                       QFile::encodeName(path).constData()) == 0;
}

// Requests the page as a view does, waits for it, then until the worker instances but the warm
// one have gone; the bitmap, null when the render failed.
QImage drawAndLetWorkersGo(ThemedPDFDocument& doc, int page, double scale)
{
    const PageRenderRequest request{page, PageTheme{}, doc.pixelSize(page, scale, scale), true};
    int client = 0;
    doc.requestRenders(&client, {request}, [](int) {});
    doc.waitForIdle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc.idleWorkerInstances() <= 1; }, 20000));
    doc.cancelRenders(&client);
    return doc.cachedRender(request);
}

// The bytes written at the path and opened as a book is, its first page drawn and the workers
// but the warm one let go; null, with the failure added, when any of that fails.
std::shared_ptr<ThemedPDFDocument> openFileDrawn(const QString& path, const QByteArray& bytes)
{
    if (!writeInPlace(path, bytes)) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return nullptr;
    }
    const auto opened = ThemedPDFDocument::open(path);
    if (opened.status != PdfOpenStatus::ok || !opened.document) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return nullptr;
    }
    if (drawAndLetWorkersGo(*opened.document, 0, 0.5).isNull()) {
        ADD_FAILURE() << "the first page was not drawn";
        return nullptr;
    }
    return opened.document;
}

// The page as a book opened from these bytes draws it.
QImage referenceRender(const QByteArray& bytes, int page, double scale)
{
    const auto doc = ThemedPDFDocument::openData(bytes).document;
    if (!doc)
        return {};
    return drawAndLetWorkersGo(*doc, page, scale);
}

TEST(ThemedDocument, CacheKeyText)
{
    EXPECT_EQ(ThemedPDFDocument::cacheKey(12, PageBox::crop, 0, inverted, QSize(1224, 1584)),
              "12|1|0|lightnessInvert|graphite|1224x1584");
    EXPECT_EQ(ThemedPDFDocument::cacheKey(-1, PageBox::media, 90, PageTheme{}, QSize(1, 2)), "-1|0|90|off|graphite|1x2");
}

TEST(ThemedDocument, PrefetchOrderIsNearestFirstLaterPageOnTies)
{
    EXPECT_EQ(ThemedPDFDocument::prefetchOrder(5, 3, 7), (std::vector<int>{5, 6, 4, 7, 3}));
    EXPECT_EQ(ThemedPDFDocument::prefetchOrder(0, 0, 2), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ThemedPDFDocument::prefetchOrder(9, 7, 9), (std::vector<int>{9, 8, 7}));
    EXPECT_EQ(ThemedPDFDocument::prefetchOrder(0, 0, 0), (std::vector<int>{0}));
}

// The larger side is capped at 6000 pixels by one factor for both axes, so a page keeps its
// shape at every scale (a per-axis cap would make a Letter page square).
TEST(ThemedDocument, BitmapSizeIsCappedUniformly)
{
    const auto doc = openBook(1);
    EXPECT_EQ(doc->pixelSize(0, 2, 2), QSize(1224, 1584));
    EXPECT_EQ(doc->pixelSize(0, 10, 10), QSize(4636, 6000));
    EXPECT_EQ(doc->pixelSize(0, 0.0001, 0.0001), QSize(1, 1));
    EXPECT_TRUE(doc->pixelSize(0, 0, 1).isEmpty());
    EXPECT_TRUE(doc->pixelSize(3, 1, 1).isEmpty());
}

TEST(ThemedDocument, RotatedPagesSwapSidesAndKeyTheirRotation)
{
    const auto doc = openBook(1, 90);
    EXPECT_EQ(doc->pageSize(0), QSizeF(792, 612));
    EXPECT_EQ(doc->cacheKey(0, inverted, QSize(792, 612)), "0|1|90|lightnessInvert|graphite|792x612");
}

TEST(ThemedDocument, PrefetchDoesNothingWithTheThemeOff)
{
    const auto doc = openBook(8);
    auto keys = std::make_shared<ThemedPageKeys>();
    doc->prefetch(5, 2, 2, keys);
    doc->waitForIdle();
    EXPECT_EQ(doc->renderCount(), 0);
    EXPECT_EQ(doc->themedCache().count(), 0);
    EXPECT_TRUE(doc->cachedImage(5, *keys).isNull());
}

TEST(ThemedDocument, PrefetchRendersTheRangeOnceAndRecordsTheViewsKeys)
{
    const auto doc = openBook(8);
    doc->setTheme(inverted);
    auto keys = std::make_shared<ThemedPageKeys>();
    doc->prefetch(5, 2, 1, keys);
    doc->prefetch(5, 2, 1, keys);  // a repeat starts nothing
    doc->waitForIdle();
    EXPECT_EQ(doc->renderCount(), 5);
    for (int page = 3; page <= 7; ++page) {
        const QImage image = doc->cachedImage(page, *keys);
        ASSERT_FALSE(image.isNull()) << page;
        EXPECT_EQ(image.size(), QSize(612, 792));
        // White paper came out black.
        EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(0, 0, 0));
    }
    EXPECT_TRUE(doc->cachedImage(2, *keys).isNull());

    // Another view has keys of its own: it finds nothing until it draws or prefetches.
    ThemedPageKeys otherView;
    EXPECT_TRUE(doc->cachedImage(5, otherView).isNull());

    // Same look, other palette: a different theme, so nothing is current.
    doc->setTheme({PageThemeMode::lightnessInvert, PagePalette::sepia});
    EXPECT_TRUE(doc->cachedImage(5, *keys).isNull());
    doc->setTheme(inverted);
    EXPECT_FALSE(doc->cachedImage(5, *keys).isNull());
}

TEST(ThemedDocument, DrawnScaleReplacesThePrefetchScale)
{
    const auto doc = openBook(3);
    doc->setTheme({PageThemeMode::monochrome, PagePalette::sepia});
    auto keys = std::make_shared<ThemedPageKeys>();
    keys->setDrawnScale(0.5);
    doc->prefetch(0, 0, 3, keys);
    doc->waitForIdle();
    EXPECT_EQ(doc->cachedImage(0, *keys).size(), QSize(306, 396));
}

TEST(ThemedDocument, RequestedRendersArriveInTheRightCache)
{
    const auto doc = openBook(4);
    std::atomic<int> arrived{0};
    const PageRenderRequest plain{1, PageTheme{}, doc->pixelSize(1, 0.5, 0.5)};
    doc->requestRenders(this, {plain}, [&](int page) {
        EXPECT_EQ(page, 1);
        ++arrived;
    });
    doc->waitForIdle();
    EXPECT_EQ(arrived, 1);
    EXPECT_FALSE(doc->cachedRender(plain).isNull());
    EXPECT_EQ(doc->plainCache().count(), 1);
    EXPECT_EQ(doc->themedCache().count(), 0);
    // Held sizes stand in for missing ones, nearest width first.
    EXPECT_EQ(doc->nearestRender(1, PageTheme{}, 2000).width(), 306);
    EXPECT_TRUE(doc->nearestRender(1, inverted, 306).isNull());
    EXPECT_TRUE(doc->nearestRender(2, PageTheme{}, 306).isNull());
}

// The opening worker renders the first page itself: the view finds the bitmap and asks for no
// second render of it; a page that cannot be made is remembered as failed like a requested one.
TEST(ThemedDocument, RenderBeforeHandOverKeepsTheBitmapForTheView)
{
    const auto doc = openBook(3);
    for (const PageTheme& theme : {PageTheme{}, inverted}) {
        SCOPED_TRACE(theme.isEnabled() ? "themed" : "plain");
        const PageRenderRequest first{0, theme, doc->pixelSize(0, 0.5, 0.5), true};
        const int before = doc->renderCount();
        doc->renderBeforeHandOver(first);
        EXPECT_EQ(doc->renderCount(), before + 1);
        EXPECT_EQ(doc->cachedRender(first).size(), QSize(306, 396));
        int client = 0;
        doc->requestRenders(&client, {first}, [](int) { ADD_FAILURE() << "rendered twice"; });
        doc->renderBeforeHandOver(first);
        doc->waitForIdle();
        EXPECT_EQ(doc->renderCount(), before + 1);
    }
    const PageRenderRequest impossible{1, PageTheme{}, QSize(60000, 60000)};
    doc->renderBeforeHandOver(impossible);
    EXPECT_TRUE(doc->renderFailed(impossible));
    EXPECT_TRUE(doc->cachedRender(impossible).isNull());
}

TEST(ThemedDocument, CacheEvictsBeyondItsByteBudget)
{
    PageCache cache(100 * 100 * 4 * 2);
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    cache.insert("a", 0, "v", image);
    cache.insert("b", 1, "v", image);
    EXPECT_FALSE(cache.find("a").isNull());  // "a" is now the most recent
    cache.insert("c", 2, "v", image);
    EXPECT_TRUE(cache.contains("a"));
    EXPECT_FALSE(cache.contains("b"));
    EXPECT_TRUE(cache.contains("c"));
    EXPECT_LE(cache.usedBytes(), cache.budgetBytes());
}

// A page's bitmap at a new size (after a zoom) replaces its other sizes under that variant,
// which only stood in for it; a size a view still has on screen stays, and so do other pages
// and other variants.
TEST(ThemedDocument, CacheKeepsOneSizeOfAPageOffScreen)
{
    PageCache cache(std::int64_t(1) << 30);
    const auto image = [](int width) {
        QImage made(width, width, QImage::Format_ARGB32_Premultiplied);
        made.fill(Qt::white);
        return made;
    };
    cache.insert("p0-small", 0, "v", image(10));
    cache.insert("p0-dark", 0, "dark", image(10));
    cache.insert("p1-small", 1, "v", image(10));
    cache.insert("p0-large", 0, "v", image(20));
    EXPECT_FALSE(cache.contains("p0-small"));
    EXPECT_TRUE(cache.contains("p0-dark"));
    EXPECT_TRUE(cache.contains("p1-small"));
    EXPECT_EQ(cache.nearest(0, "v", 10).width(), 20);
    EXPECT_EQ(cache.usedBytes(), (10 * 10 + 10 * 10 + 20 * 20) * 4);

    int view = 0;
    cache.keepOnScreen(&view, {"p1-small"});
    cache.insert("p1-large", 1, "v", image(20));
    EXPECT_TRUE(cache.contains("p1-small"));
    EXPECT_TRUE(cache.contains("p1-large"));
    EXPECT_EQ(cache.count(), 4);
}

// What a view has on screen is never evicted, even when it and the pages rendered after it
// exceed the budget; once it leaves the screen the budget holds again.
TEST(ThemedDocument, CacheKeepsTheBitmapsOnScreen)
{
    const std::int64_t bytes = 100 * 100 * 4;
    PageCache cache(bytes * 2);
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    int view = 0;
    cache.keepOnScreen(&view, {"a", "b"});
    for (const char* key : {"a", "b", "c", "d", "e"})
        cache.insert(key, 0, "v", image);
    EXPECT_TRUE(cache.contains("a"));
    EXPECT_TRUE(cache.contains("b"));
    EXPECT_TRUE(cache.contains("e"));  // the newest
    EXPECT_EQ(cache.count(), 3);
    cache.keepOnScreen(&view, {"e"});
    EXPECT_LE(cache.usedBytes(), cache.budgetBytes());
    EXPECT_TRUE(cache.contains("e"));
    cache.releaseClient(&view);
    cache.insert("f", 0, "v", image);
    cache.insert("g", 0, "v", image);
    EXPECT_FALSE(cache.contains("e"));
    EXPECT_LE(cache.usedBytes(), cache.budgetBytes());
}

// Paging through a book at a zoom where the page on screen and its neighbours overflow the
// budget: the page on screen stays, and the cache never holds more than its budget besides it.
TEST(ThemedDocument, PagingKeepsThePageOnScreenWithinTheBudget)
{
    const auto doc = openBook(12);
    const double scale = 4;  // 31 MiB a page: two pages fill the budget
    int view = 0;
    const auto shown = [&](int page) {
        return PageRenderRequest{page, PageTheme{}, doc->pixelSize(page, scale, scale), true};
    };
    for (int page = 0; page + 2 < 12; page += 3) {
        doc->requestRenders(&view, {shown(page)}, {});
        doc->waitForIdle();
        std::vector<PageRenderRequest> withNeighbours{shown(page)};
        for (int next = page + 1; next <= page + 2; ++next)
            withNeighbours.push_back({next, PageTheme{}, doc->pixelSize(next, scale, scale)});
        doc->requestRenders(&view, withNeighbours, {});
        doc->waitForIdle();
        EXPECT_FALSE(doc->cachedRender(shown(page)).isNull()) << page;
        const std::int64_t pageBytes = std::int64_t(shown(page).pixelSize.width()) * shown(page).pixelSize.height() * 4;
        EXPECT_LE(doc->plainCache().usedBytes(), ThemedPDFDocument::plainCacheBudget + pageBytes) << page;
    }
    doc->cancelRenders(&view);
    EXPECT_LE(doc->plainCache().usedBytes(), ThemedPDFDocument::plainCacheBudget);
}

TEST(ThemedDocument, OpenerGivesIndependentInstances)
{
    const auto doc = openBook(2);
    const auto open = doc->opener();
    const auto a = open();
    const auto b = open();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->pageCount(), 2);
}

// Closing a book stops every engine read of its file: an instance lent before the close (to a
// thumbnail, a cover, a render) reads nothing more, and one asked for after it does not open. A
// repair of a damaged file as an instance opens stops the same way, at its next read.
TEST(ThemedDocument, ClosingTheBookStopsTheReadsOfEveryInstance)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("book.pdf"));
    ASSERT_TRUE(writeInPlace(path, test::surfaceBook(3)));
    auto opened = ThemedPDFDocument::open(path);
    ASSERT_EQ(opened.status, PdfOpenStatus::ok);
    const auto open = opened.document->opener();
    const std::unique_ptr<PdfDocument> lent = open();
    ASSERT_TRUE(lent);
    ASSERT_FALSE(lent->renderPage(0, 0.5).isNull());

    opened.document.reset();
    EXPECT_TRUE(lent->renderPage(1, 0.5).isNull()) << "a lent instance still reads the file";
    EXPECT_FALSE(open()) << "an instance opened after the close";
}

TEST(ThemedDocument, DamagedOrLockedFilesDoNotOpen)
{
    EXPECT_EQ(ThemedPDFDocument::openData("not a pdf").status, PdfOpenStatus::damaged);
}

}  // namespace
}  // namespace qf

namespace qf {
namespace {

// A view that scrolls on replaces what it wants: pages it no longer wants are dropped before
// they start, or cancelled while they run, and never reported.
TEST(ThemedDocument, NewRequestsDropAndCancelTheOldOnes)
{
    const auto doc = openBook(40);
    std::vector<PageRenderRequest> many;
    for (int page = 0; page < 40; ++page)
        many.push_back({page, PageTheme{}, doc->pixelSize(page, 1, 1)});
    std::mutex mutex;
    std::vector<int> reported;
    int client = 0;
    doc->requestRenders(&client, many, [&](int page) {
        std::lock_guard lock(mutex);
        reported.push_back(page);
    });
    doc->requestRenders(&client, {many.back()}, [&](int page) {
        std::lock_guard lock(mutex);
        reported.push_back(page);
    });
    doc->waitForIdle();
    EXPECT_FALSE(doc->cachedRender(many.back()).isNull());
    EXPECT_LT(doc->plainCache().count(), 20);
    EXPECT_LT(reported.size(), 20u);

    // A client that goes away is told nothing more (beyond what finished before it went).
    std::atomic<int> late{0};
    doc->plainCache().clear();
    doc->requestRenders(&client, many, [&](int) { ++late; });
    doc->cancelRenders(&client);
    doc->waitForIdle();
    EXPECT_LT(late, 20);
}

}  // namespace
}  // namespace qf

namespace qf {
namespace {

// A page whose bitmap cannot be made is remembered as failed, and is tried again only when it is
// asked for again: once per request, so a page that keeps failing costs one render per request.
// A page whose file was emptied in place is tried again once asked for again, and fails again
// after the file was written back: that is no longer the file the book was opened from.
TEST(ThemedDocument, FailedRendersAreTriedAgainOncePerRequest)
{
    {
        const auto doc = openBook(2);
        const PageRenderRequest impossible{0, PageTheme{}, QSize(60000, 60000)};
        int client = 0;
        doc->requestRenders(&client, {impossible}, [](int) { ADD_FAILURE() << "nothing to report"; });
        doc->waitForIdle();
        EXPECT_TRUE(doc->renderFailed(impossible));
        const int renders = doc->renderCount();
        doc->requestRenders(&client, {impossible}, [](int) {});
        doc->waitForIdle();
        EXPECT_TRUE(doc->renderFailed(impossible));
        EXPECT_EQ(doc->renderCount(), renders);
    }

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("book.pdf"));
    const QByteArray bytes = test::surfaceBook(3);
    const auto doc = openFileDrawn(path, bytes);
    ASSERT_TRUE(doc);

    ASSERT_TRUE(writeInPlace(path, QByteArray()));
    const PageRenderRequest second{1, PageTheme{}, doc->pixelSize(1, 0.5, 0.5), true};
    EXPECT_TRUE(drawAndLetWorkersGo(*doc, 1, 0.5).isNull());
    EXPECT_TRUE(doc->renderFailed(second));
    ASSERT_TRUE(writeInPlace(path, bytes));
    // Not asked for again: still failed.
    doc->waitForIdle();
    EXPECT_TRUE(doc->renderFailed(second));
    const int opens = doc->workerInstancesOpened();
    EXPECT_TRUE(drawAndLetWorkersGo(*doc, 1, 0.5).isNull());
    EXPECT_GT(doc->workerInstancesOpened(), opens) << "tried again";
    EXPECT_TRUE(doc->renderFailed(second));
    EXPECT_TRUE(doc->fileChanged());
}

// A view asks for every page it shows on each scroll and repaint. A page that keeps failing
// (here its file was emptied in place) is tried once while it stays asked for, not on every
// repaint, each of which dropped the instance and opened the whole document again; asked for
// anew (scrolled away and back) it is tried again.
TEST(ThemedDocument, APageThatKeepsFailingIsTriedOnceWhileItStaysAskedFor)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("book.pdf"));
    const QByteArray bytes = test::surfaceBook(4);
    const auto doc = openFileDrawn(path, bytes);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(writeInPlace(path, QByteArray()));

    const auto shown = [&](int page) { return PageRenderRequest{page, PageTheme{}, doc->pixelSize(page, 0.5, 0.5), true}; };
    int view = 0;
    const auto ask = [&](std::vector<PageRenderRequest> requests) {
        doc->requestRenders(&view, requests, [](int) {});
        doc->waitForIdle();
    };
    ask({shown(1), shown(2)});
    ASSERT_TRUE(doc->renderFailed(shown(1)) && doc->renderFailed(shown(2)));
    const int opens = doc->workerInstancesOpened();
    const int renders = doc->renderCount();
    for (int repaint = 0; repaint < 30; ++repaint)
        ask({shown(1), shown(2)});
    EXPECT_EQ(doc->workerInstancesOpened(), opens) << "instances opened again by repaints";
    EXPECT_EQ(doc->renderCount(), renders);
    EXPECT_TRUE(doc->renderFailed(shown(1)));

    // Written back, the file is still not the one the book was opened from.
    ASSERT_TRUE(writeInPlace(path, bytes));
    ask({shown(1), shown(2)});
    EXPECT_TRUE(doc->renderFailed(shown(1))) << "still the same ask";
    ask({shown(3)});
    ask({shown(1), shown(2)});
    EXPECT_GT(doc->workerInstancesOpened(), opens) << "not tried again when asked anew";
    EXPECT_TRUE(doc->renderFailed(shown(1)));
    doc->cancelRenders(&view);
}

// Only a failure that may come from a damaged read of the file costs the worker its instance
// (and the next render an open of the whole document): a bitmap too large to be made fails
// before the file is read.
TEST(ThemedDocument, AFailureThatIsNotTheFilesKeepsTheWorkerInstance)
{
    const auto doc = openBook(3);
    int view = 0;
    const auto ask = [&](const PageRenderRequest& request) {
        doc->requestRenders(&view, {request}, [](int) {});
        doc->waitForIdle();
    };
    ask({0, PageTheme{}, doc->pixelSize(0, 0.5, 0.5), true});
    ASSERT_EQ(doc->workerInstancesOpened(), 1);
    const PageRenderRequest tooLarge{1, PageTheme{}, QSize(60000, 60000), true};
    ask(tooLarge);
    ASSERT_TRUE(doc->renderFailed(tooLarge));
    const PageRenderRequest next{2, PageTheme{}, doc->pixelSize(2, 0.5, 0.5), true};
    ask(next);
    EXPECT_FALSE(doc->cachedRender(next).isNull());
    EXPECT_EQ(doc->workerInstancesOpened(), 1);
    doc->cancelRenders(&view);
}

// The file written an hour ago, so that a write now shows in its time whatever the clock's grain.
bool writtenAnHourAgo(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
        && file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
}

// A book opened by path whose file is overwritten in place (another PDF copied over it, its inode
// kept) never draws a page of the other file: not with the warm worker instance, nor with one
// opened after the workers let go, nor ahead of time. The pages drawn before stay, a page asked
// for fails and its view is told, and the book says that its file changed.
TEST(ThemedDocument, ABookWhoseFileIsOverwrittenInPlaceNeverDrawsTheOtherFilesPages)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("book.pdf"));
    const QByteArray bytes = test::surfaceBook(5);
    const QByteArray other = test::surfaceBook(5, 180);
    ASSERT_TRUE(writeInPlace(path, bytes) && writtenAnHourAgo(path));
    const auto doc = ThemedPDFDocument::open(path).document;
    ASSERT_TRUE(doc);
    const QImage first = drawAndLetWorkersGo(*doc, 0, 0.5);
    ASSERT_EQ(first, referenceRender(bytes, 0, 0.5));
    ASSERT_FALSE(doc->fileChanged());

    ASSERT_TRUE(writeInPlace(path, other));
    EXPECT_TRUE(drawAndLetWorkersGo(*doc, 1, 0.5).isNull()) << "drawn by the warm instance";
    EXPECT_TRUE(drawAndLetWorkersGo(*doc, 2, 0.5).isNull()) << "drawn by an instance opened after";
    EXPECT_FALSE(doc->openInstance());
    EXPECT_FALSE(doc->engine().textPage(2).has_value());
    EXPECT_TRUE(doc->fileChanged());

    std::atomic<int> failures{0};
    int view = 0;
    const PageRenderRequest fourth{3, PageTheme{}, doc->pixelSize(3, 0.5, 0.5), true};
    doc->requestRenders(&view, {fourth}, [](int) { ADD_FAILURE() << "drawn"; }, [&](int page) {
        EXPECT_EQ(page, 3);
        ++failures;
    });
    doc->waitForIdle();
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(doc->renderFailed(fourth));
    doc->cancelRenders(&view);

    doc->setTheme(inverted);
    auto keys = std::make_shared<ThemedPageKeys>();
    doc->prefetch(4, 0, 0.5, keys);
    doc->waitForIdle();
    EXPECT_TRUE(doc->cachedImage(4, *keys).isNull()) << "drawn ahead of time";

    EXPECT_EQ(doc->cachedRender({0, PageTheme{}, doc->pixelSize(0, 0.5, 0.5)}), first);
}

// A book opened by path (as the reader opens large books) keeps reading the file it was opened
// from: after the file was renamed, and after another PDF took both its old and its new name, it
// draws its own pages. (Instances opened after such a change: PdfClone's tests.)
TEST(ThemedDocument, InstancesReadTheFileTheBookWasOpenedFromWhateverBecomesOfItsName)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("book.pdf"));
    const QString renamed = folder.filePath(QStringLiteral("renamed.pdf"));
    const QByteArray bytes = test::surfaceBook(3);
    const QByteArray other = test::surfaceBook(3, 180);
    const auto doc = openFileDrawn(path, bytes);
    ASSERT_TRUE(doc);
    ASSERT_NE(referenceRender(bytes, 1, 0.5), referenceRender(other, 1, 0.5));

    ASSERT_TRUE(QFile::rename(path, renamed));
    EXPECT_EQ(drawAndLetWorkersGo(*doc, 1, 0.5), referenceRender(bytes, 1, 0.5)) << "renamed";

    ASSERT_TRUE(replaceByRename(renamed, other));
    ASSERT_TRUE(replaceByRename(path, other));
    EXPECT_EQ(drawAndLetWorkersGo(*doc, 1, 0.75), referenceRender(bytes, 1, 0.75)) << "replaced";
    // The main instance, for text and links, reads it too.
    const auto text = doc->engine().textPage(2);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->text().contains(QStringLiteral("third line 2")));
}

}  // namespace
}  // namespace qf

namespace qf {
namespace {

// Renders on worker threads leave engine instances behind for the next ones; each holds its own
// copy of the fonts and images it loaded, so once the renders have stopped for a while all but
// the one that drew last go. That one draws the next page after the pause, whichever way the
// renders come, so the page does not wait for its fonts to be loaded again.
TEST(ThemedDocument, OnceRendersHaveStoppedOnlyTheWarmWorkerInstanceStays)
{
    const auto doc = openBook(12);
    doc->setTheme(inverted);
    int client = 0;
    const auto request = [&](int first, int count, std::function<void(int)> done) {
        std::vector<PageRenderRequest> requests;
        for (int page = first; page < first + count; ++page)
            requests.push_back({page, PageTheme{}, doc->pixelSize(page, 1, 1)});
        doc->requestRenders(&client, requests, std::move(done));
    };
    // Two pages whose callbacks wait for each other: two workers draw them at once, each with an
    // instance of its own.
    const auto renderOnTwoWorkers = [&](int first) {
        std::mutex mutex;
        std::condition_variable called;
        int calls = 0;
        request(first, 2, [&](int) {
            std::unique_lock lock(mutex);
            ++calls;
            called.notify_all();
            called.wait_for(lock, std::chrono::seconds(20), [&] { return calls == 2; });
        });
        doc->waitForIdle();
        EXPECT_EQ(calls, 2);
    };
    auto keys = std::make_shared<ThemedPageKeys>();
    const std::vector<std::pair<const char*, std::function<void(int first)>>> ways{
        {"requested", [&](int first) { request(first, 1, [](int) {}); }},
        {"prefetched", [&](int first) { doc->prefetch(first, 0, 1, keys); }},
    };
    int first = 0;
    for (int round = 0; round < 2; ++round) {
        for (const auto& [name, render] : ways) {
            SCOPED_TRACE(name);
            const int renders = doc->renderCount();
            renderOnTwoWorkers(first);
            EXPECT_EQ(doc->idleWorkerInstances(), 2);
            EXPECT_TRUE(QTest::qWaitFor([&] { return doc->idleWorkerInstances() == 1; }, 20000));
            const int opened = doc->workerInstancesOpened();
            render(first + 2);
            doc->waitForIdle();
            EXPECT_EQ(doc->renderCount(), renders + 3);
            EXPECT_EQ(doc->workerInstancesOpened(), opened) << "the warm instance drew the page";
            first += 3;
        }
    }
    // The pages came out right whichever instance drew them.
    for (int page = 0; page < 12; ++page) {
        const bool prefetched = page % 6 == 5;
        const QImage image = prefetched ? doc->cachedImage(page, *keys)
                                        : doc->cachedRender({page, PageTheme{}, doc->pixelSize(page, 1, 1)});
        ASSERT_FALSE(image.isNull()) << page;
        EXPECT_EQ(QColor(image.pixel(5, 5)), prefetched ? QColor(0, 0, 0) : QColor(255, 255, 255)) << page;
    }
}

}  // namespace
}  // namespace qf
