// Covers as the application finds them: books added and prepared by the store, their covers
// painted by the home grid, the shelf books list and the duplicate sheet.

#include "home/CenteredHomeSearchField.h"
#include "home/CoverImageCache.h"
#include "home/HomeBookGrid.h"
#include "home/HomeSheets.h"
#include "home/HomeStyle.h"
#include "home/HomeView.h"
#include "home/ShelfBooksSidebar.h"
#include "store/SafePaths.h"
#include "workspace/WorkspaceTestSupport.h"
#include "HomeFixture.h"
#include "support/WaitLimit.h"

#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <iterator>

using namespace qf;
using namespace qf::test;

namespace {

// A PDF whose pages are one colour all over (an RGB fill), so that its cover is easy to find on
// screen.
QByteArray solidPdf(const QByteArray& title, const QByteArray& fill, int pages = 1)
{
    PdfContent pdf;
    PageContent page;
    page.rawContent = fill + " rg 0 0 612 792 re f\n";
    for (int i = 0; i < pages; ++i)
        pdf.pages.push_back(page);
    pdf.title = pdfText(QString::fromLatin1(title));
    return buildPdf(pdf);
}

// None of the fallback tiles' colours is red.
QByteArray redPdf(const QByteArray& title)
{
    return solidPdf(title, "0.9 0.1 0.1");
}

// A US Letter page's cover, 808 by 1044 pixels, at the home's 184-point width.
constexpr double letterCoverHeight = 184.0 * 1044.0 / 808.0;

struct Red {
    int pixels = 0;
    QRect bounds;
};

bool isRed(QRgb c)
{
    return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80;
}

bool isGreen(QRgb c)
{
    return qGreen(c) > 180 && qRed(c) < 80 && qBlue(c) < 80;
}

// The pixels of `rect` in `image` that pass `is` (red ones by default).
Red redIn(const QImage& image, const QRect& rect, bool (*is)(QRgb) = isRed)
{
    Red red;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (is(c)) {
                ++red.pixels;
                red.bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return red;
}

class HomeCovers : public HomeFixture {
protected:
    // A library of red books, each added and prepared by the store.
    void redLibrary(int count)
    {
        std::vector<std::pair<QString, QByteArray>> files;
        for (int i = 0; i < count; ++i)
            files.emplace_back(QStringLiteral("book%1.pdf").arg(i, 2, 10, QLatin1Char('0')),
                               redPdf("Red " + QByteArray::number(i)));
        createLibrary(files);
        settle();
        ASSERT_EQ(ws().books().size(), std::size_t(count));
        for (const Book& book : ws().books())
            ASSERT_TRUE(QFileInfo::exists(*SafePaths::tryCoverFile(*ws().access(), book.fingerprint)));
    }

    static bool showsCover(HomeBookGrid& grid, const Book& book)
    {
        const auto rect = grid.itemRect(book.id);
        return rect && redIn(grid.viewport()->grab().toImage(), *rect).pixels > 184 * 200;
    }

    // Shows the home at 1000 × 600 and waits until its grid has painted every tile on screen
    // with its picture; false if it never did.
    bool showUntilTheGridIsComplete(HomeView& view)
    {
        view.resize(1000, 600);
        view.show();
        return QTest::qWaitForWindowExposed(&view) && waitFor([&] { return view.grid()->lastFrameWasComplete(); });
    }

    CoverImageCache covers;
};

}  // namespace

TEST_F(HomeCovers, TheGridTheShelfListAndTheDuplicateSheetShowTheCoversTheStorePrepared)
{
    redLibrary(2);
    const Book first = ws().books()[0];
    const Book second = ws().books()[1];

    HomeView view(ws(), {}, &covers);
    view.resize(1000, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(waitFor([&] { return showsCover(*view.grid(), first) && showsCover(*view.grid(), second); }));

    ShelfBooksSidebar sidebar(ws(), first.id, &covers);
    sidebar.resize(320, 600);
    sidebar.show();
    EXPECT_TRUE(waitFor([&] { return redIn(sidebar.grab().toImage(), sidebar.rect()).pixels > 2 * 50 * 60; }));

    DuplicateResolutionSheet sheet(ws(), DuplicateCandidate::ordered(QStringLiteral("fp"), first.id, second.id), &covers);
    sheet.show();
    const auto cards = sheet.findChildren<BookCoverView*>();
    ASSERT_EQ(cards.size(), 2);
    for (BookCoverView* card : cards)
        EXPECT_TRUE(waitFor([&] { return redIn(card->grab().toImage(), card->rect()).pixels > 100 * 140; }));
}

// A screen with work of its own first holds the list's decoding: the list decodes nothing, and
// once released shows its covers; held again, it still shows the ones decoded.
TEST_F(HomeCovers, AShelfListHoldingItsCoversDecodesNoneUntilReleased)
{
    redLibrary(2);
    ShelfBooksSidebar sidebar(ws(), ws().books()[0].id, &covers);
    sidebar.list()->holdCoverDecoding(true);
    sidebar.resize(320, 600);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    const auto redPixels = [&] { return redIn(sidebar.grab().toImage(), sidebar.rect()).pixels; };
    EXPECT_EQ(redPixels(), 0);
    covers.waitForIdle();
    EXPECT_EQ(covers.cachedBytes(), 0);
    EXPECT_EQ(redPixels(), 0);

    sidebar.list()->holdCoverDecoding(false);
    EXPECT_TRUE(waitFor([&] { return redPixels() > 2 * 50 * 60; }));
    sidebar.list()->holdCoverDecoding(true);
    EXPECT_GT(redPixels(), 2 * 50 * 60);
}

// A cover file the store prepared and then replaced by a picture of another format shows that
// picture at its own proportions; data that is no image, even behind a PNG signature, shows the
// fallback tile.
TEST_F(HomeCovers, ACoverFileOfAnotherFormatShowsItsPictureAndDataThatIsNoImageTheFallback)
{
    redLibrary(4);
    const auto green = [](int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(qRgb(25, 204, 25));
        return image;
    };
    struct Case {
        const char* what;
        std::function<bool(const QString&)> write;
        std::optional<double> height;  // of the picture at 184 points wide; none for the fallback
    };
    const auto bytes = [](QByteArray data) {
        return [data](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
        };
    };
    const std::vector<Case> cases{
        {"JPEG", [&](const QString& path) { return green(300, 300).save(path, "JPEG"); }, 184.0},
        {"BMP", [&](const QString& path) { return green(400, 200).save(path, "BMP"); }, 92.0},
        {"text", bytes("not a picture\n"), std::nullopt},
        {"PNG signature, then no image", bytes(QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(600, 'x')), std::nullopt},
    };
    ASSERT_EQ(ws().books().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        ASSERT_TRUE(cases[i].write(*SafePaths::tryCoverFile(*ws().access(), ws().books()[i].fingerprint))) << cases[i].what;

    HomeView view(ws(), {}, &covers);
    ASSERT_TRUE(showUntilTheGridIsComplete(view));
    const QImage frame = view.grid()->viewport()->grab().toImage();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Book& book = ws().books()[i];
        const QRect tile = *view.grid()->itemRect(book.id);
        const Red shown = redIn(frame, tile, isGreen);
        EXPECT_EQ(redIn(frame, tile).pixels, 0);  // not the cover the store wrote
        const auto shape = covers.shape(CoverKey{ws().access()->rootURL(), book.fingerprint});
        if (cases[i].height) {
            EXPECT_EQ(shape.state, CoverImageCache::Shape::State::image);
            EXPECT_NEAR(shown.bounds.width(), 184, 3.0);
            EXPECT_NEAR(shown.bounds.height(), *cases[i].height, 3.0);
        } else {
            EXPECT_EQ(shape.state, CoverImageCache::Shape::State::none);
            EXPECT_EQ(shown.pixels, 0);
        }
    }
}

// A tile takes the size its cover's file gives before the picture is decoded, so the picture's
// arrival moves nothing.
TEST_F(HomeCovers, TilesHaveTheirCoversSizeBeforeThePictureArrives)
{
    redLibrary(6);
    HomeView view(ws(), {}, &covers);
    view.resize(1000, 700);
    std::vector<QRect> atFirstPicture;
    QObject::connect(&covers, &CoverImageCache::imageReady, &view, [&] {
        if (!atFirstPicture.empty())
            return;
        for (const Book& book : ws().books())
            atFirstPicture.push_back(view.grid()->itemRect(book.id).value_or(QRect()));
    });
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(waitFor([&] { return showsCover(*view.grid(), ws().books()[0]); }));
    covers.waitForIdle();

    ASSERT_EQ(atFirstPicture.size(), ws().books().size());
    for (std::size_t i = 0; i < ws().books().size(); ++i)
        EXPECT_EQ(view.grid()->itemRect(ws().books()[i].id).value_or(QRect()), atFirstPicture[i]) << i;
    // The cover is drawn at its own proportions, 184 points wide.
    const QRect tile = *view.grid()->itemRect(ws().books()[0].id);
    const Red red = redIn(view.grid()->viewport()->grab().toImage(), tile);
    EXPECT_NEAR(red.bounds.height(), letterCoverHeight, 3.0);
    EXPECT_NEAR(red.bounds.width(), 184, 3.0);
    EXPECT_NEAR(red.bounds.bottom(), tile.bottom(), 2.0);
}

// Rows just below the screen are decoded ahead; a picture decoded before a frame is painted is in
// that frame, even while the news of it is still queued.
TEST_F(HomeCovers, RowsScrolledIntoViewShowTheirCoversInTheirFirstFrame)
{
    redLibrary(16);
    HomeView view(ws(), {}, &covers);
    view.resize(1000, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    HomeBookGrid& grid = *view.grid();
    ASSERT_TRUE(waitFor([&] { return showsCover(grid, ws().books()[0]); }));
    ASSERT_GE(grid.layout().sections.size(), 1u);
    const auto& rows = grid.layout().sections[0].rows;
    ASSERT_GE(rows.size(), 3u);
    const auto& below = rows[2];  // wholly below the screen
    ASSERT_GT(below.y, grid.verticalScrollBar()->value() + grid.viewport()->height());

    covers.waitForWorkers();  // decoded; nothing delivered yet
    grid.verticalScrollBar()->setValue(int(below.y) - 20);
    const QImage frame = grid.viewport()->grab().toImage();
    for (std::size_t i = 0; i < below.itemCount; ++i) {
        const Book& book = grid.book(0, below.firstItem + i);
        EXPECT_GT(redIn(frame, *grid.itemRect(book.id)).pixels, 184 * 200) << book.title.toStdString();
    }
}

// The first screen's covers are decoded without waiting for their shapes: a decoding gives the
// size too, and a start would otherwise wait for the shapes, a frame, and only then the pictures.
TEST_F(HomeCovers, TheFirstScreensCoversAreDecodedBeforeTheirShapesAreKnown)
{
    redLibrary(24);
    covers.holdWorkers(true);  // no shape comes back meanwhile
    HomeView view(ws(), {}, &covers);
    view.resize(1000, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    HomeBookGrid& grid = *view.grid();
    ASSERT_EQ(grid.sections().size(), 1u);
    grid.viewport()->repaint();
    const auto keyOf = [&](const Book& book) { return CoverKey{ws().access()->rootURL(), book.fingerprint}; };
    std::vector<CoverKey> firstScreen;
    for (std::size_t i = 0; i < grid.sections()[0].items.size(); ++i)
        if (grid.tileRect(0, i).intersects(grid.viewport()->rect()))
            firstScreen.push_back(keyOf(grid.book(0, i)));
    ASSERT_FALSE(firstScreen.empty());
    ASSERT_LT(firstScreen.size(), grid.sections()[0].items.size());
    for (const CoverKey& key : firstScreen)
        ASSERT_EQ(covers.shape(key).state, CoverImageCache::Shape::State::unknown);
    EXPECT_EQ(covers.queuedDecodes(), firstScreen);

    covers.holdWorkers(false);
    EXPECT_TRUE(waitFor([&] { return grid.lastFrameWasComplete(); }));
}

// A grid scrolled on while its covers wait asks first for the screen it stopped at, and the rows
// it passed are never decoded; the shelf list, scrolled after it, goes ahead with its own screen.
TEST_F(HomeCovers, ScrollingDecodesTheScreenWhereItStopsFirstAndDropsTheRowsPassed)
{
    redLibrary(24);
    HomeView view(ws(), {}, &covers);
    ASSERT_TRUE(showUntilTheGridIsComplete(view));
    HomeBookGrid& grid = *view.grid();
    covers.waitForIdle();  // every shape known; the first screen and the rows below it decoded

    const auto keyOf = [&](const Book& book) { return CoverKey{ws().access()->rootURL(), book.fingerprint}; };
    const auto notDecoded = [&](const std::vector<CoverKey>& keys) {
        std::vector<CoverKey> left;
        std::copy_if(keys.begin(), keys.end(), std::back_inserter(left), [&](const CoverKey& key) {
            return covers.cached(key).state == CoverImageCache::Lookup::State::pending;
        });
        return left;
    };
    // The grid's covers whose tiles (in viewport coordinates) pass `where`, in the grid's order.
    const auto gridCovers = [&](const std::function<bool(const QRect&)>& where) {
        std::vector<CoverKey> keys;
        for (std::size_t i = 0; i < grid.sections()[0].items.size(); ++i)
            if (where(grid.tileRect(0, i)))
                keys.push_back(keyOf(grid.book(0, i)));
        return keys;
    };
    const auto reaching = [](double from, double to) {
        return [from, to](const QRect& tile) { return tile.bottom() >= from && tile.top() < to; };
    };
    ASSERT_EQ(grid.sections().size(), 1u);

    // Frame by frame to the end, with no worker free to take anything meanwhile.
    covers.holdWorkers(true);
    QScrollBar* bar = grid.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 3 * grid.viewport()->height());
    for (int y = 0; y < bar->maximum(); y += grid.viewport()->height() / 4) {
        bar->setValue(y);
        grid.viewport()->repaint();
    }
    bar->setValue(bar->maximum());
    grid.viewport()->repaint();
    const double height = grid.viewport()->height();
    const std::vector<CoverKey> onScreen = notDecoded(gridCovers(reaching(0, height)));
    ASSERT_FALSE(onScreen.empty());
    const std::vector<CoverKey> queued = covers.queuedDecodes();
    ASSERT_GE(queued.size(), onScreen.size());
    EXPECT_EQ(std::vector<CoverKey>(queued.begin(), queued.begin() + std::ptrdiff_t(onScreen.size())), onScreen);
    const std::vector<CoverKey> near = gridCovers(reaching(-height / 2 - 50, 2 * height + 50));
    for (const CoverKey& key : queued)
        EXPECT_NE(std::find(near.begin(), near.end(), key), near.end()) << key.fingerprint.toStdString();
    const std::vector<CoverKey> passed =
        notDecoded(gridCovers([&](const QRect& tile) { return tile.bottom() < -height / 2 - 50; }));
    ASSERT_FALSE(passed.empty());

    // The shelf list, scrolled next to books the grid passed: its screen comes first, the
    // grid's after it.
    ShelfBooksSidebar sidebar(ws(), std::nullopt, &covers);
    sidebar.resize(320, 400);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    ShelfBooksList& list = *sidebar.list();
    const auto target = std::find_if(list.books().begin(), list.books().end(),
                                     [&](const Book& book) { return keyOf(book) == passed.back(); });
    ASSERT_NE(target, list.books().end());
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->value() + list.rowRect(target->id)->top());
    list.viewport()->repaint();
    std::vector<CoverKey> listScreen;
    for (const Book& book : list.books())
        if (list.rowRect(book.id)->intersects(list.viewport()->rect()))
            listScreen.push_back(keyOf(book));
    listScreen = notDecoded(listScreen);
    ASSERT_FALSE(listScreen.empty());
    std::vector<CoverKey> expected = listScreen;
    for (const CoverKey& key : onScreen)
        if (std::find(listScreen.begin(), listScreen.end(), key) == listScreen.end())
            expected.push_back(key);
    std::vector<CoverKey> first = covers.queuedDecodes();
    ASSERT_GE(first.size(), expected.size());
    first.resize(expected.size());
    EXPECT_EQ(first, expected);
    // Hidden, it waits for nothing.
    sidebar.hide();
    for (const CoverKey& key : covers.queuedDecodes())
        EXPECT_NE(std::find(near.begin(), near.end(), key), near.end()) << key.fingerprint.toStdString();

    // Released, the grid shows every cover where it stopped; what it passed was never read.
    covers.holdWorkers(false);
    EXPECT_TRUE(waitFor([&] { return grid.lastFrameWasComplete(); }));
    covers.waitForIdle();
    for (const CoverKey& key : onScreen)
        EXPECT_EQ(covers.cached(key).state, CoverImageCache::Lookup::State::image) << key.fingerprint.toStdString();
    for (const CoverKey& key : passed)
        EXPECT_EQ(covers.cached(key).state, CoverImageCache::Lookup::State::pending) << key.fingerprint.toStdString();
}

// Painted tiles are kept for the rows near the screen, not for every row the grid went by: after
// a scroll over the whole library the kept layers hold a few screens' worth of pixels, and rows
// scrolled back to are painted again whole in their first frame.
TEST_F(HomeCovers, ScrollingTheWholeGridKeepsAFewScreensOfPaintedTiles)
{
    redLibrary(80);
    HomeView view(ws(), {}, &covers);
    ASSERT_TRUE(showUntilTheGridIsComplete(view));
    HomeBookGrid& grid = *view.grid();
    const double dpr = grid.devicePixelRatioF();
    const double screenBytes = grid.viewport()->width() * dpr * grid.viewport()->height() * dpr * 4;

    QScrollBar* bar = grid.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 8 * grid.viewport()->height());
    for (int y = 0; y <= bar->maximum() + grid.viewport()->height() / 2; y += grid.viewport()->height() / 2) {
        bar->setValue(std::min(y, bar->maximum()));
        ASSERT_TRUE(waitFor([&] {
            grid.viewport()->repaint();
            return grid.lastFrameWasComplete();
        })) << y;
    }
    EXPECT_GT(grid.keptLayerBytes(), 0);
    EXPECT_LE(double(grid.keptLayerBytes()), 4 * screenBytes);

    bar->setValue(0);
    grid.viewport()->repaint();
    EXPECT_TRUE(grid.lastFrameWasComplete());
    EXPECT_TRUE(showsCover(grid, grid.book(0, 0)));
}

// A book whose file is written over is prepared again by the store, which writes its cover anew:
// the tile then shows the new cover by itself, with no hover, scroll or other screen in between.
// What the window put on the screen is checked, not a paint made for the asking.
TEST_F(HomeCovers, ABookWrittenOverShowsItsNewCoverOnceTheStorePreparesItAgain)
{
    redLibrary(1);
    HomeView view(ws(), {}, &covers);
    ASSERT_TRUE(showUntilTheGridIsComplete(view));
    HomeBookGrid& grid = *view.grid();
    const Book book = ws().books()[0];
    const auto onScreen = [&](bool (*is)(QRgb)) {
        const QRect tile = grid.itemRect(book.id)->translated(grid.viewport()->mapTo(&view, QPoint()));
        return redIn(view.screen()->grabWindow(view.winId()).toImage(), tile, is).pixels > 184 * 200;
    };
    ASSERT_TRUE(waitFor([&] { return onScreen(isRed); }));

    addFile(book.fileName, solidPdf("Green", "0.1 0.8 0.1", 2));  // in place: the same identity
    refreshAndWait();
    ASSERT_TRUE(waitFor([&] { return ws().books()[0].pageCount == 2; }));
    ASSERT_EQ(ws().books()[0].fingerprint, book.fingerprint);
    EXPECT_TRUE(waitFor([&] { return onScreen(isGreen); }, waitLimitMs));
}

// While covers are prepared the home looks again only at the book that changed; a book whose new
// title leaves the search leaves the results.
TEST_F(HomeCovers, PreparedBooksUpdateTheirTilesAndLeaveSearchesTheyNoLongerMatch)
{
    createLibrary();
    HomeView view(ws(), {}, &covers);
    view.resize(1000, 700);
    view.show();
    ws().setHomeSearchQuery(QStringLiteral("zebra"));
    addFile(QStringLiteral("zebra.pdf"), redPdf("Atlas"));
    addFile(QStringLiteral("zebra two.pdf"), redPdf("Zebra Crossing"));
    refreshAndWait();
    waitForPreparedBooks();
    settle();
    view.rebuildNow();
    ASSERT_EQ(view.content(), HomeContent::grid);
    ASSERT_EQ(view.grid()->sections().size(), 1u);
    ASSERT_EQ(view.grid()->sections()[0].items.size(), 1u);
    const Book listed = view.grid()->book(0, 0);
    EXPECT_EQ(listed.displayTitle(), QStringLiteral("Zebra Crossing"));
    EXPECT_EQ(listed.pageCount, 1);
    EXPECT_TRUE(waitFor([&] { return showsCover(*view.grid(), listed); }));

    ws().setHomeSearchQuery(QStringLiteral("atlas"));
    view.rebuildNow();
    ASSERT_EQ(view.grid()->sections().size(), 1u);
    ASSERT_EQ(view.grid()->sections()[0].items.size(), 1u);
    const Book atlas = view.grid()->book(0, 0);
    EXPECT_EQ(atlas.displayTitle(), QStringLiteral("Atlas"));

    // A page count the reader learns reaches the tile alone.
    ws().updatePageCount(7, atlas.id);
    view.rebuildNow();
    EXPECT_EQ(view.grid()->book(0, 0).pageCount, 7);
}

// A cover at the store's size comes down to the grid's width on a screen of scale 1 and of
// scale 2 with its aspect and its colours: each channel lands where the toolkit's smooth scaling
// of the whole picture puts it.
TEST(CoverScaling, AStoreSizedCoverKeepsItsAspectAndColoursAtTheGridsWidth)
{
    QImage cover(808, 1044, QImage::Format_RGB32);
    for (int y = 0; y < cover.height(); ++y)
        for (int x = 0; x < cover.width(); ++x)
            cover.setPixel(x, y, qRgb((x * 255) / 807, (y * 255) / 1043, (x / 101 + y / 87) % 2 ? 230 : 20));
    for (const auto& [width, size] : {std::pair{184, QSize(184, 238)}, std::pair{368, QSize(368, 475)}}) {
        SCOPED_TRACE(width);
        const QImage scaled = CoverImageCache::scaledForDisplay(cover, width);
        ASSERT_EQ(scaled.size(), size);
        EXPECT_EQ(scaled.format(), QImage::Format_ARGB32_Premultiplied);
        const QImage reference = cover.scaled(scaled.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        double difference = 0;
        int largest = 0;
        for (int y = 0; y < scaled.height(); ++y)
            for (int x = 0; x < scaled.width(); ++x) {
                const QRgb a = scaled.pixel(x, y);
                const QRgb b = reference.pixel(x, y);
                EXPECT_EQ(qAlpha(a), 255);
                for (const int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
                    difference += std::abs(d);
                    largest = std::max(largest, std::abs(d));
                }
            }
        EXPECT_LT(difference / (3.0 * scaled.width() * scaled.height()), 2.0);
        // Only where the checks meet do the two filters weigh the edge a little differently.
        EXPECT_LT(largest, 96);
    }
    // Smaller than the width asked for: only made premultiplied.
    const QImage small = CoverImageCache::scaledForDisplay(cover.scaled(200, 258), 368);
    EXPECT_EQ(small.size(), QSize(200, 258));
}
