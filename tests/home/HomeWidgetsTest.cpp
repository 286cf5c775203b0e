#include "HomeTestSupport.h"
#include "home/BookContextMenu.h"
#include "home/CoverImageCache.h"
#include "home/CoverImageCacheInternal.h"
#include "home/HomeBookGrid.h"
#include "home/HomeStyle.h"
#include "home/LibraryScanStatus.h"
#include "home/HomeMenus.h"
#include "platform/core/ApplicationEnd.h"
#include "store/SafePaths.h"
#include "support/HeldCall.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qf;
using namespace qf::test;

namespace {

struct AnimationsOff {
    AnimationsOff() { HomeStyle::setAnimationsEnabled(false); }
};

HomeBookSection section(QString id, std::vector<Book> books)
{
    return HomeBookSection{std::move(id), QStringLiteral("Shelf"), std::nullopt, std::move(books)};
}

}  // namespace

TEST(HomeBookGridWidget, ClicksOpenAvailableBooksAndSecondaryClicksAskForTheMenu)
{
    AnimationsOff off;
    CoverImageCache covers;
    HomeBookGrid grid(covers);
    grid.resize(1000, 800);
    Book missing = makeBook(2, QStringLiteral("Missing"));
    missing.availability = BookAvailability::unavailable;
    grid.setSections({section(QStringLiteral("no-shelf"), {makeBook(1, QStringLiteral("One")), missing})}, std::nullopt);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

    QSignalSpy opened(&grid, &HomeBookGrid::bookActivated);
    QSignalSpy menus(&grid, &HomeBookGrid::contextMenuRequested);
    const QRect first = *grid.itemRect(makeBook(1, {}).id);
    const QRect second = *grid.itemRect(missing.id);
    EXPECT_EQ(first.width(), second.width());
    EXPECT_GE(first.width(), 184);
    EXPECT_LE(first.width(), 232);
    EXPECT_EQ(second.left() - first.right() - 1, 52);

    // The empty space above the text belongs to the item too.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, first.topLeft() + QPoint(5, 5));
    QCoreApplication::processEvents();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].value<Book>().title, QStringLiteral("One"));

    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, second.center());
    QCoreApplication::processEvents();
    EXPECT_EQ(opened.size(), 1);  // a missing PDF does not open

    QContextMenuEvent event(QContextMenuEvent::Mouse, second.center(), grid.viewport()->mapToGlobal(second.center()));
    QApplication::sendEvent(grid.viewport(), &event);
    ASSERT_EQ(menus.size(), 1);  // its menu still does
    EXPECT_EQ(menus[0][0].value<Book>().id, missing.id);

    // Between columns nothing is hit.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(first.right() + 20, first.center().y()));
    EXPECT_EQ(opened.size(), 1);
}

TEST(HomeBookGridWidget, ArrowKeysMoveBetweenTilesAndReturnOpens)
{
    AnimationsOff off;
    CoverImageCache covers;
    HomeBookGrid grid(covers);
    grid.resize(1000, 700);  // four columns
    Book missing = makeBook(5, QStringLiteral("Missing"));
    missing.availability = BookAvailability::unavailable;
    const std::vector<Book> first{makeBook(1, QStringLiteral("A1")), makeBook(2, QStringLiteral("A2")),
                                  makeBook(3, QStringLiteral("A3"))};
    const std::vector<Book> second{makeBook(4, QStringLiteral("B1")), missing};
    grid.setSections({section(QStringLiteral("a"), first), section(QStringLiteral("b"), second)}, std::nullopt);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.clearFocus();
    const QImage unfocused = grid.grab().toImage();
    grid.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(grid.hasFocus());
    QCoreApplication::processEvents();
    // The tile with the focus is marked.
    EXPECT_NE(grid.grab().toImage(), unfocused);

    QSignalSpy opened(&grid, &HomeBookGrid::bookActivated);
    auto openedTitle = [&] {
        QCoreApplication::processEvents();
        return opened.isEmpty() ? QString() : opened.takeLast()[0].value<Book>().title;
    };
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(openedTitle(), u"A1");
    QTest::keyClick(&grid, Qt::Key_Right);
    QTest::keyClick(&grid, Qt::Key_Right);
    QTest::keyClick(&grid, Qt::Key_Enter);
    EXPECT_EQ(openedTitle(), u"A3");
    // Down from the third column: the next section's row has two tiles; the nearest is taken.
    QTest::keyClick(&grid, Qt::Key_Down);
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(openedTitle(), QString());  // a missing PDF does not open
    QTest::keyClick(&grid, Qt::Key_Left);
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(openedTitle(), u"B1");
    QTest::keyClick(&grid, Qt::Key_Up);
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(openedTitle(), u"A1");
    // Left from the first tile of a section goes to the last one of the section before.
    QTest::keyClick(&grid, Qt::Key_Down);
    QTest::keyClick(&grid, Qt::Key_Left);
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(openedTitle(), u"A3");
    QTest::keyClick(&grid, Qt::Key_End);
    QTest::keyClick(&grid, Qt::Key_Home);
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(openedTitle(), u"A1");
}

// Home and End go to the grid's very top and end, not only to the first and last tile: the
// first section's header shows above the first tile.
TEST(HomeBookGridWidget, HomeAndEndScrollToTheTopAndTheEnd)
{
    AnimationsOff off;
    CoverImageCache covers;
    HomeBookGrid grid(covers);
    grid.resize(1000, 600);
    std::vector<HomeBookSection> sections;
    int n = 0;
    for (const char* id : {"a", "b", "c"}) {
        std::vector<Book> books;
        for (int i = 0; i < 8; ++i, ++n)
            books.push_back(makeBook(n + 1, QStringLiteral("Book %1").arg(n + 1)));
        sections.push_back(section(QString::fromLatin1(id), std::move(books)));
    }
    grid.setSections(sections, std::nullopt);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    grid.setFocus(Qt::TabFocusReason);
    QScrollBar* bar = grid.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 2 * grid.viewport()->height());
    const QRect view = grid.viewport()->rect();
    const auto headerShown = [&] {
        const QRectF header = grid.layout().sections.front().header.translated(0, -bar->value());
        return header.height() > 0 && QRectF(view).contains(header);
    };

    QTest::keyClick(&grid, Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(view.contains(*grid.itemRect(sections.back().books.back().id)));
    QTest::keyClick(&grid, Qt::Key_Home);
    EXPECT_EQ(bar->value(), bar->minimum());
    EXPECT_TRUE(headerShown());
    EXPECT_TRUE(view.contains(*grid.itemRect(sections.front().books.front().id)));

    // From the middle too, and the focus goes with the keys.
    bar->setValue(bar->maximum() / 2);
    QTest::keyClick(&grid, Qt::Key_Home);
    EXPECT_TRUE(headerShown());
    QSignalSpy opened(&grid, &HomeBookGrid::bookActivated);
    QTest::keyClick(&grid, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.takeFirst()[0].value<Book>().id, sections.front().books.front().id);
    bar->setValue(bar->maximum() / 2);
    QTest::keyClick(&grid, Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    QTest::keyClick(&grid, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.takeFirst()[0].value<Book>().id, sections.back().books.back().id);
}

TEST(HomeBookGridWidget, ColumnsFitTheWidth)
{
    EXPECT_EQ(HomeGridLayout::columnCount(183), 1);
    EXPECT_EQ(HomeGridLayout::columnCount(184), 1);
    EXPECT_EQ(HomeGridLayout::columnCount(184 * 2 + 52), 2);
    EXPECT_EQ(HomeGridLayout::columnCount(184 * 2 + 51), 1);
    EXPECT_DOUBLE_EQ(HomeGridLayout::columnWidthFor(1000, 2), 232);
    EXPECT_DOUBLE_EQ(HomeGridLayout::columnWidthFor(184 * 3 + 104 + 30, 3), 194);

    // Rows take the tallest cover; a second row starts 96 points below the first.
    const auto layout = HomeGridLayout::make(48 * 2 + 184 * 2 + 52, {3}, {60, 72, 0},
                                             [](std::size_t, std::size_t i) { return i == 1 ? 300.0 : 270.0; });
    ASSERT_EQ(layout.sections.size(), 1u);
    ASSERT_EQ(layout.sections[0].rows.size(), 2u);
    EXPECT_DOUBLE_EQ(layout.sections[0].rows[0].y, 36 + 60 + 28);
    EXPECT_DOUBLE_EQ(layout.sections[0].rows[0].height, 72 + 12 + 300);
    EXPECT_DOUBLE_EQ(layout.sections[0].rows[1].y, 36 + 60 + 28 + 384 + 96);
    EXPECT_DOUBLE_EQ(layout.contentHeight, layout.sections[0].rows[1].y + 72 + 12 + 270 + 64);
}

// Cover files where the store puts them, for the cache's own tests.
struct CoverFolder {
    QTemporaryDir dir;
    DirectLibraryAccess access{dir.filePath(QStringLiteral("Quirefold"))};
    CoverFolder() { QDir().mkpath(access.coversDirectory()); }
    CoverKey key(int n) const { return {access.rootURL(), QStringLiteral("file:%1").arg(n)}; }
    QString file(int n) const { return *SafePaths::tryCoverFile(access, key(n).fingerprint); }
};

TEST(CoverCache, DecodesOffThePaintAndRemembersMissingFiles)
{
    CoverFolder folder;
    const CoverKey good = folder.key(1);
    const CoverKey bad = folder.key(2);
    const CoverKey missing = folder.key(3);
    QImage image(808, 1168, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(folder.file(1), "PNG"));
    QFile file(folder.file(2));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();

    CoverImageCache cache(4 * 1024 * 1024, 368);
    QSignalSpy ready(&cache, &CoverImageCache::imageReady);
    QObject view;
    // Held: a missing file is found out fast enough to answer before the lookups below.
    cache.holdWorkers(true);
    cache.request(&view, {good, bad, missing});
    for (const CoverKey& key : {good, bad, missing})
        EXPECT_EQ(cache.cached(key).state, CoverImageCache::Lookup::State::pending);
    cache.holdWorkers(false);
    cache.waitForIdle();
    EXPECT_EQ(ready.size(), 3);
    const auto found = cache.cached(good);
    ASSERT_EQ(found.state, CoverImageCache::Lookup::State::image);
    EXPECT_EQ(found.image.width(), 368);  // decoded at the size it is drawn
    EXPECT_EQ(cache.shape(good).size, QSize(808, 1168));  // the file's own size
    EXPECT_EQ(cache.cached(bad).state, CoverImageCache::Lookup::State::none);
    EXPECT_EQ(cache.cached(missing).state, CoverImageCache::Lookup::State::none);
    EXPECT_LE(cache.cachedBytes(), cache.byteBudget());

    // A cover written later (other size and time) is read again after revalidation.
    QImage square(400, 400, QImage::Format_RGB32);
    square.fill(Qt::blue);
    ASSERT_TRUE(square.save(folder.file(2), "PNG"));
    cache.revalidate();
    cache.waitForIdle();
    EXPECT_EQ(cache.cached(bad).state, CoverImageCache::Lookup::State::pending);  // known again, not yet decoded
    cache.request(&view, {good, bad, missing});  // as the view's next frame asks
    cache.waitForIdle();
    EXPECT_EQ(cache.cached(bad).state, CoverImageCache::Lookup::State::image);
}

// Layouts learn a cover's proportions from its file's header, before and without its picture.
// Covers are decoded for the densest screen there is. A denser one coming has the pictures it
// would draw blurred read again, the old ones showing until then; a lighter one changes nothing.
TEST(CoverCache, DecodesForTheDensestScreen)
{
    const std::vector<std::pair<QList<double>, int>> widths{
        {{1.0}, 184}, {{1.0, 2.0}, 368}, {{1.25}, 230}, {{1.5, 1.0}, 276}, {{}, 368}, {{0.0}, 368}};
    for (const auto& [ratios, width] : widths)
        EXPECT_EQ(CoverImageCache::decodeWidthFor(ratios), width) << ratios.size();

    CoverFolder folder;
    const CoverKey large = folder.key(1);
    const CoverKey small = folder.key(2);
    QImage image(808, 1168, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(folder.file(1), "PNG"));
    ASSERT_TRUE(image.scaled(150, 217).save(folder.file(2), "PNG"));

    CoverImageCache cache(4 * 1024 * 1024, CoverImageCache::decodeWidthFor({1.0}));
    QObject view;
    cache.request(&view, {large, small});
    cache.waitForIdle();
    ASSERT_EQ(cache.cached(large).image.width(), 184);
    ASSERT_EQ(cache.cached(small).image.width(), 150);

    QSignalSpy ready(&cache, &CoverImageCache::imageReady);
    cache.holdWorkers(true);
    cache.setDecodeWidth(CoverImageCache::decodeWidthFor({1.0, 2.0}));
    EXPECT_EQ(cache.queuedDecodes(), std::vector<CoverKey>{large});  // the small file has no more to give
    EXPECT_EQ(cache.cached(large).image.width(), 184);
    cache.holdWorkers(false);
    cache.waitForIdle();
    EXPECT_EQ(cache.cached(large).image.width(), 368);
    EXPECT_EQ(cache.cached(small).image.width(), 150);
    EXPECT_EQ(ready.size(), 1);

    cache.holdWorkers(true);
    cache.setDecodeWidth(184);
    EXPECT_TRUE(cache.queuedDecodes().empty());
    cache.holdWorkers(false);
    EXPECT_EQ(cache.cached(large).image.width(), 368);
}

TEST(CoverCache, ShapesComeBeforePictures)
{
    CoverFolder folder;
    QImage wide(808, 404, QImage::Format_RGB32);
    wide.fill(Qt::green);
    ASSERT_TRUE(wide.save(folder.file(1), "PNG"));
    CoverImageCache cache;
    QSignalSpy shapes(&cache, &CoverImageCache::shapesChanged);
    EXPECT_EQ(cache.shape(folder.key(1)).state, CoverImageCache::Shape::State::unknown);
    cache.probe({folder.key(1), folder.key(2)});
    cache.waitForIdle();
    EXPECT_EQ(cache.shape(folder.key(1)), (CoverImageCache::Shape{CoverImageCache::Shape::State::image, QSize(808, 404)}));
    EXPECT_EQ(*cache.shape(folder.key(1)).aspectRatio(), 2.0);
    EXPECT_EQ(cache.shape(folder.key(2)).state, CoverImageCache::Shape::State::none);
    EXPECT_EQ(cache.cachedBytes(), 0);  // nothing decoded
    qsizetype announced = 0;
    for (const auto& signal : shapes)
        announced += signal[0].value<QList<CoverKey>>().size();
    EXPECT_EQ(announced, 2);

    // Data that is no image where a cover should be is no cover; a picture of another format
    // is measured as the store's PNG files are.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(wide.save(&buffer, "PNG"));
    }
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(wide.save(&buffer, "JPEG"));
    }
    const QByteArray notCovers[] = {"not an image", png.left(20), QByteArray()};
    std::vector<CoverKey> others;
    for (const QByteArray& data : notCovers) {
        QFile file(folder.file(10 + int(others.size())));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        others.push_back(folder.key(10 + int(others.size())));
    }
    ASSERT_TRUE(QDir().mkpath(folder.file(20)));  // a folder by a cover's name
    others.push_back(folder.key(20));
    // A PNG file whose header chunks run long (text before the picture) is measured all the same.
    QImage annotated = wide;
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += QString::number((i * 7919) % 10007, 36);  // hardly compressible
    annotated.setText(QStringLiteral("Description"), text);
    ASSERT_TRUE(annotated.save(folder.file(21), "PNG"));
    ASSERT_GT(QFileInfo(folder.file(21)).size(), 3 * text.size() / 4);
    {
        QFile file(folder.file(22));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpeg);
    }
    cache.probe(others);
    cache.probe({folder.key(21), folder.key(22)});
    cache.waitForIdle();
    for (const CoverKey& key : others)
        EXPECT_EQ(cache.shape(key).state, CoverImageCache::Shape::State::none) << key.fingerprint.toStdString();
    EXPECT_EQ(cache.shape(folder.key(21)).size, QSize(808, 404));
    EXPECT_EQ(cache.shape(folder.key(22)).size, QSize(808, 404));

    // A file written anew is measured again; the old shape stays until then.
    QImage tall(400, 800, QImage::Format_RGB32);
    tall.fill(Qt::green);
    ASSERT_TRUE(tall.save(folder.file(2), "PNG"));
    cache.reload(folder.key(2));
    EXPECT_EQ(cache.shape(folder.key(2)).state, CoverImageCache::Shape::State::none);
    cache.waitForIdle();
    EXPECT_EQ(cache.shape(folder.key(2)).size, QSize(400, 800));
}

// A cover's file is opened without waiting on a named pipe in its place, which is no cover; a
// regular file's reads then wait as reads do, since a share that honours the non-blocking flag
// would cut a read short, and a short read is no picture.
TEST(CoverCache, ARegularFileIsReadBlockingAndAPipeInItsPlaceIsNoCover)
{
    CoverFolder folder;
    QImage image(40, 60, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(folder.file(1), "PNG"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file(2)).constData(), 0600), 0);

    struct stat info {};
    const int descriptor = covercache::openCoverFile(folder.file(1), info);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(::fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(info.st_size, QFileInfo(folder.file(1)).size());
    ::close(descriptor);
    EXPECT_EQ(covercache::openCoverFile(folder.file(2), info), -1);

    CoverImageCache cache;
    QObject view;
    cache.request(&view, {folder.key(1), folder.key(2)});
    cache.waitForIdle();
    EXPECT_EQ(cache.cached(folder.key(1)).image.size(), QSize(40, 60));
    EXPECT_EQ(cache.cached(folder.key(2)).state, CoverImageCache::Lookup::State::none);
}

// A cover's file replaced by another renamed over it is read again at the next check, even when
// the two agree in size and in time (a copy that keeps its time, a share that keeps seconds only).
TEST(CoverCache, ACoverRenamedOverWithTheSameSizeAndTimeIsReadAgain)
{
    CoverFolder folder;
    // A note of `padding` characters in the file evens out the sizes of two pictures.
    const auto write = [](const QString& path, QRgb colour, int padding) {
        QImage image(60, 80, QImage::Format_RGB32);
        image.fill(colour);
        image.setText(QStringLiteral("Comment"), QString(padding, u'x'));
        return image.save(path, "PNG");
    };
    ASSERT_TRUE(write(folder.file(1), qRgb(200, 0, 0), 20));
    CoverImageCache cache;
    QObject view;
    cache.request(&view, {folder.key(1)});
    cache.waitForIdle();
    ASSERT_EQ(cache.cached(folder.key(1)).image.pixel(30, 40), qRgb(200, 0, 0));

    const QString next = folder.dir.filePath(QStringLiteral("next.png"));
    for (int padding = 0; padding <= 40; ++padding) {
        ASSERT_TRUE(write(next, qRgb(0, 0, 200), padding));
        if (QFileInfo(next).size() == QFileInfo(folder.file(1)).size())
            break;
    }
    ASSERT_EQ(QFileInfo(next).size(), QFileInfo(folder.file(1)).size());
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(folder.file(1)).constData(), &before), 0);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(next).constData(), times, 0), 0);
    ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(folder.file(1)).constData()), 0);

    cache.revalidate();
    cache.waitForIdle();
    EXPECT_EQ(cache.cached(folder.key(1)).image.pixel(30, 40), qRgb(0, 0, 200));
}

// A cover on screen whose file was written anew is read again ahead of the bulk of the probes
// (a whole library's shapes), also while its old picture still shows.
TEST(CoverCache, ACoverOnScreenWrittenAnewIsReadBeforeTheBulkOfTheProbes)
{
    CoverFolder folder;
    QImage image(60, 80, QImage::Format_RGB32);
    image.fill(qRgb(200, 0, 0));
    ASSERT_TRUE(image.save(folder.file(0), "PNG"));
    CoverImageCache cache;
    QObject view;
    cache.request(&view, {folder.key(0)});
    cache.waitForIdle();
    ASSERT_EQ(cache.cached(folder.key(0)).state, CoverImageCache::Lookup::State::image);

    image.fill(qRgb(0, 0, 200));
    ASSERT_TRUE(image.save(folder.file(0), "PNG"));
    std::vector<CoverKey> library;
    for (int i = 1; i <= 200; ++i)
        library.push_back(folder.key(i));  // files not written yet: probed all the same
    std::mutex mutex;
    std::vector<CoverImageCache::Batch> batches;
    cache.setWorkerHook([&](CoverImageCache::Batch batch) {
        std::lock_guard lock(mutex);
        batches.push_back(batch);
    });
    cache.holdWorkers(true);
    cache.probe(library);
    cache.reload(folder.key(0));
    cache.holdWorkers(false);
    cache.waitForIdle();

    EXPECT_EQ(cache.cached(folder.key(0)).image.pixel(30, 40), qRgb(0, 0, 200));
    std::lock_guard lock(mutex);
    const auto first = std::find_if(batches.begin(), batches.end(),
                                    [](CoverImageCache::Batch batch) { return batch != CoverImageCache::Batch::other; });
    ASSERT_NE(first, batches.end());
    EXPECT_EQ(*first, CoverImageCache::Batch::onScreen) << "the bulk of the probes went first";
}

TEST(CoverCache, StaysWithinItsByteBudget)
{
    CoverFolder folder;
    CoverImageCache cache(3 * 368 * 532 * 4, 368);  // room for three covers
    std::vector<CoverKey> keys;
    for (int i = 0; i < 8; ++i) {
        QImage image(404, 584, QImage::Format_RGB32);
        image.fill(QColor(i * 20, 0, 0));
        ASSERT_TRUE(image.save(folder.file(i), "PNG"));
        keys.push_back(folder.key(i));
    }
    QObject view;
    cache.request(&view, keys);
    cache.waitForIdle();
    EXPECT_LE(cache.cachedBytes(), cache.byteBudget());
    EXPECT_GT(cache.cachedBytes(), 0);
}

// A view that scrolls on wants only its new screen and the rows near it: what it scrolled past is
// dropped before any worker starts it. The covers on screen of the request that changed last go
// first, then the near ones of every view; a view that goes wants nothing.
TEST(CoverCache, DecodesTheNewestScreenFirstAndDropsCoversScrolledAway)
{
    CoverFolder folder;
    for (int i = 0; i < 40; ++i) {
        QImage image(40, 52, QImage::Format_RGB32);
        image.fill(QColor(i * 6, 0, 0));
        ASSERT_TRUE(image.save(folder.file(i), "PNG"));
    }
    const auto keys = [&](int from, int to) {
        std::vector<CoverKey> range;
        for (int i = from; i < to; ++i)
            range.push_back(folder.key(i));
        return range;
    };
    const auto joined = [](std::vector<std::vector<CoverKey>> parts) {
        std::vector<CoverKey> all;
        for (auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    CoverImageCache cache;
    QSignalSpy ready(&cache, &CoverImageCache::imageReady);
    cache.holdWorkers(true);
    QObject grid;
    QObject list;

    // The grid's first screen (and the rows below it), then two screens further down.
    cache.request(&grid, keys(0, 6), keys(6, 12));
    cache.request(&grid, keys(12, 18), keys(18, 24));
    EXPECT_EQ(cache.queuedDecodes(), joined({keys(12, 18), keys(18, 24)}));
    // A list asks later: its screen goes ahead of the grid's.
    cache.request(&list, keys(30, 33));
    EXPECT_EQ(cache.queuedDecodes(), joined({keys(30, 33), keys(12, 18), keys(18, 24)}));
    // The grid moves again: now its screen is the newest. The list painting the same rows again
    // changes nothing.
    cache.request(&grid, keys(15, 21), keys(21, 27));
    cache.request(&list, keys(30, 33));
    EXPECT_EQ(cache.queuedDecodes(), joined({keys(15, 21), keys(30, 33), keys(21, 27)}));

    cache.holdWorkers(false);
    cache.waitForIdle();
    for (const auto& key : joined({keys(15, 27), keys(30, 33)}))
        EXPECT_EQ(cache.cached(key).state, CoverImageCache::Lookup::State::image) << key.fingerprint.toStdString();
    for (const auto& key : joined({keys(0, 15), keys(27, 30)}))
        EXPECT_EQ(cache.cached(key).state, CoverImageCache::Lookup::State::pending) << key.fingerprint.toStdString();
    EXPECT_EQ(ready.size(), 15);

    // A view destroyed before its covers came wants none of them.
    cache.holdWorkers(true);
    {
        QObject sheet;
        cache.request(&sheet, keys(33, 36));
        EXPECT_EQ(cache.queuedDecodes(), keys(33, 36));
    }
    EXPECT_TRUE(cache.queuedDecodes().empty());
}

// Workers stopped where a test says: each batch of one kind waits at its gate while it is closed
// (within a limit, so that nothing waits forever), and the batches that came are counted.
class WorkerGates {
public:
    using Batch = CoverImageCache::Batch;

    void pass(Batch batch)
    {
        std::unique_lock lock(m_mutex);
        const std::size_t kind = std::size_t(batch);
        ++m_started[kind];
        ++m_waiting[kind];
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_open[kind]; });
        --m_waiting[kind];
    }
    void setOpen(Batch batch, bool open)
    {
        std::lock_guard lock(m_mutex);
        m_open[std::size_t(batch)] = open;
        m_changed.notify_all();
    }
    void openAll()
    {
        for (Batch batch : {Batch::onScreen, Batch::bulkProbes, Batch::other})
            setOpen(batch, true);
    }
    int waiting(Batch batch)
    {
        std::lock_guard lock(m_mutex);
        return m_waiting[std::size_t(batch)];
    }
    int started(Batch batch)
    {
        std::lock_guard lock(m_mutex);
        return m_started[std::size_t(batch)];
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::array<bool, 3> m_open{true, true, true};
    std::array<int, 3> m_waiting{};
    std::array<int, 3> m_started{};
};

// At start the grid asks for the shape of every cover of the library, then for the covers of its
// first screen. Those are not held behind the shapes: the bulk of the probes takes one worker at
// most, and none while a cover on screen waits or is being decoded. The shapes all come in the end.
TEST(CoverCache, BulkProbesLeaveTheCoversOnScreenTheirWorkers)
{
    using Batch = CoverImageCache::Batch;
    CoverFolder folder;
    for (int i = 0; i < 5; ++i) {
        QImage image(40, 52, QImage::Format_RGB32);
        image.fill(QColor(i * 40, 0, 0));
        ASSERT_TRUE(image.save(folder.file(i), "PNG"));
    }
    std::vector<CoverKey> library;  // the first five have cover files, the others none
    for (int i = 0; i < 600; ++i)
        library.push_back(folder.key(i));
    const auto decoded = [&](CoverImageCache& cache, int from, int to) {
        for (int i = from; i < to; ++i)
            if (cache.cached(folder.key(i)).state != CoverImageCache::Lookup::State::image)
                return false;
        return true;
    };

    WorkerGates gates;
    CoverImageCache cache;
    const auto opened = qScopeGuard([&] { gates.openAll(); });  // before the cache waits for its workers
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "the cache has one worker on one core";
    cache.setWorkerHook([&](Batch batch) { gates.pass(batch); });
    // Until every busy worker waits at a gate.
    const auto settled = [&](Batch at) {
        return QTest::qWaitFor([&] { return gates.waiting(at) >= 1 && gates.waiting(at) == cache.busyWorkers(); },
                               30000);
    };

    // The library's shapes, the first of them ahead: bulk probes then keep one worker.
    gates.setOpen(Batch::bulkProbes, false);
    cache.probe(library);
    ASSERT_TRUE(settled(Batch::bulkProbes));
    EXPECT_EQ(gates.waiting(Batch::bulkProbes), 1);
    // The first screen's covers are decoded while that worker is still on its probes.
    QObject view;
    cache.request(&view, {folder.key(0), folder.key(1), folder.key(2), folder.key(3)});
    EXPECT_TRUE(QTest::qWaitFor([&] { return decoded(cache, 0, 4); }, 30000));
    EXPECT_TRUE(cache.queuedDecodes().empty());

    // A cover on screen being decoded: the worker back from its probes starts no others.
    gates.setOpen(Batch::onScreen, false);
    cache.request(&view, {folder.key(4)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return gates.waiting(Batch::onScreen) == 1; }, 30000));
    const int bulkBatches = gates.started(Batch::bulkProbes);
    gates.setOpen(Batch::bulkProbes, true);
    ASSERT_TRUE(settled(Batch::onScreen));
    EXPECT_EQ(gates.started(Batch::bulkProbes), bulkBatches);

    // Once it is decoded, the probes go on to the end.
    gates.setOpen(Batch::onScreen, true);
    cache.waitForIdle();
    EXPECT_TRUE(decoded(cache, 0, 5));
    EXPECT_GT(gates.started(Batch::bulkProbes), bulkBatches);
    for (const CoverKey& key : library)
        ASSERT_NE(cache.shape(key).state, CoverImageCache::Shape::State::unknown) << key.fingerprint.toStdString();
}

// A cover whose file does not come back (a library folder that stopped answering) holds up the
// application's end only until its deadline: the end names the reads it left, and the cache then
// goes at once, leaving them to end by themselves with no cache to reach.
TEST(CoverCache, TheEndWaitsForAHangingReadOnlyUntilItsDeadline)
{
    CoverFolder folder;
    QImage image(40, 52, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(folder.file(1), "PNG"));
    // Shared with the worker, which is still in it when the cache has gone.
    auto read = std::make_shared<test::HeldCall>();
    auto cache = std::make_unique<CoverImageCache>(4 * 1024 * 1024, 368);
    cache->setWorkerHook([read](CoverImageCache::Batch) { read->hold(); });
    QObject view;
    cache->request(&view, {folder.key(1)});
    ASSERT_TRUE(read->waitUntilHeld());

    const QStringList cut = ApplicationEnd::waitForWork(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    EXPECT_TRUE(cut.contains(QStringLiteral("cover reads"))) << cut.join(QStringLiteral(", ")).toStdString();
    cache.reset();
    EXPECT_FALSE(read->wasLetGoByLimit()) << "the cache waited for its read as it went";
    read->letGo();
    // The worker ends by itself, and lets go of what it held.
    const std::weak_ptr<test::HeldCall> held = read;
    read.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return held.expired(); }, test::waitLimitMs));
}

TEST(ScanStatusWidget, SwitchesBetweenSpinnerAndBar)
{
    AnimationsOff off;
    LibraryScanStatus status;
    EXPECT_FALSE(status.isVisibleTo(nullptr) && status.state().shown);
    ScanReport report;
    report.phase = ScanPhase::indexing(10, 40);
    status.setReport(report);
    EXPECT_TRUE(status.progressBar()->isVisibleTo(&status));
    EXPECT_EQ(status.indicator(), nullptr);
    EXPECT_EQ(status.countLabel()->text(), QStringLiteral("10 / 40"));
    EXPECT_EQ(status.accessibleDescription(), QStringLiteral("10 of 40 PDFs"));
    report.phase = ScanPhase::reconciling();
    status.setReport(report);
    EXPECT_NE(status.indicator(), nullptr);
    EXPECT_FALSE(status.progressBar()->isVisibleTo(&status));
    EXPECT_EQ(status.titleLabel()->text(), QStringLiteral("Reconciling library\u2026"));

    HomeScanProgress capsule(report);
    EXPECT_EQ(capsule.objectName(), QStringLiteral("Library Scan Progress"));
    EXPECT_EQ(capsule.status()->width() >= 0, true);
    EXPECT_EQ(capsule.sizeHint().width(), 320 + 28);
}

TEST(BookMenu, ItemsFollowTheShelvesAndTheActiveShelf)
{
    const Shelf a = makeShelf(1, QStringLiteral("A"));
    const Shelf b = makeShelf(2, QStringLiteral("B"));
    const Shelf c = makeShelf(3, QStringLiteral("C"));
    BookContextMenu::Inputs in;
    in.book = makeBook(1, QStringLiteral("Book"));
    in.canShowInFileManager = true;
    std::vector<QString> calls;
    BookContextMenu::Actions act;
    act.toggleMembership = [&](const Shelf& shelf) { calls.push_back(QStringLiteral("toggle ") + shelf.name); };
    act.moveFromActiveShelf = [&](const Shelf& shelf) { calls.push_back(QStringLiteral("move ") + shelf.name); };

    // All books, no shelves.
    auto menu = BookContextMenu::items(in, act);
    EXPECT_EQ(menuOutline(menu),
              (QStringList{QStringLiteral("Rename Display Title\u2026"), QStringLiteral("Using PDF metadata title"),
                           QStringLiteral("Show in File Manager"), QStringLiteral("-"), QStringLiteral("Add to Shelf>"),
                           QStringLiteral("-"), QStringLiteral("Clear Reading Data>"), QStringLiteral("-"),
                           QStringLiteral("Remove from Quirefold\u2026")}));
    EXPECT_EQ(menuOutline(menu[4].children), (QStringList{QStringLiteral("New Shelf\u2026")}));
    EXPECT_FALSE(menu[1].enabled);

    // On A and C of A, B, C.
    in.shelves = {a, b, c};
    in.bookShelves = {a.id, c.id};
    menu = BookContextMenu::items(in, act);
    const auto& add = menu[4].children;
    ASSERT_EQ(add.size(), 5u);
    EXPECT_EQ(add[0].checked, true);
    EXPECT_EQ(add[1].checked, false);
    EXPECT_EQ(add[2].checked, true);
    EXPECT_TRUE(add[3].isSeparator());
    add[1].action();
    EXPECT_EQ(calls, std::vector<QString>{QStringLiteral("toggle B")});

    // The active shelf is the only shelf: no empty "Move from This Shelf to".
    in.shelves = {a};
    in.activeShelfID = a.id;
    menu = BookContextMenu::items(in, act);
    EXPECT_EQ(menuOutline(menu)[5], QStringLiteral("Remove from This Shelf"));
    EXPECT_FALSE(menuOutline(menu).contains(QStringLiteral("Move from This Shelf to>")));

    in.shelves = {a, b, c};
    menu = BookContextMenu::items(in, act);
    ASSERT_EQ(menu[5].title, QStringLiteral("Move from This Shelf to"));
    EXPECT_EQ(menuOutline(menu[5].children), (QStringList{QStringLiteral("B"), QStringLiteral("C")}));
    menu[5].children[1].action();
    EXPECT_EQ(calls.back(), QStringLiteral("move C"));

    in.canShowInFileManager = false;
    EXPECT_FALSE(BookContextMenu::items(in, act)[2].enabled);
    EXPECT_EQ(menuOutline(BookContextMenu::items(in, act)[8].children),
              (QStringList{QStringLiteral("Reset Progress\u2026"), QStringLiteral("Clear Bookmarks\u2026"),
                           QStringLiteral("Clear Highlights\u2026")}));
}

TEST(BookMenu, TitleSourceNote)
{
    Book book = makeBook(1, QStringLiteral("x"));
    book.titleOverride = QString();  // stored but empty: not an override
    EXPECT_EQ(BookContextMenu::titleSourceNote(book), QStringLiteral("Using PDF metadata title"));
    book.titleSource = Book::MetadataSource::filename;
    EXPECT_EQ(BookContextMenu::titleSourceNote(book), QStringLiteral("Using filename fallback title"));
    book.titleOverride = QStringLiteral("Mine");
    EXPECT_EQ(BookContextMenu::titleSourceNote(book), QStringLiteral("Using Quirefold title override"));
}

TEST(BookMenu, RenderedMenuShowsDataTextsLiterally)
{
    Shelf shelf = makeShelf(1, QStringLiteral("<b>&x"));
    BookContextMenu::Inputs in;
    in.book = makeBook(1, QStringLiteral("<b>&x"));
    in.shelves = {shelf};
    QMenu menu;
    populateMenu(&menu, BookContextMenu::items(in, {}));
    QMenu* add = menu.actions()[4]->menu();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->actions()[0]->text(), QStringLiteral("<b>&&x"));  // shows as "<b>&x", no mnemonic
    EXPECT_TRUE(add->actions()[0]->isCheckable());
}
