/*
 * Runs the thumbnail list against a real store and PDF files written to temporary folders, so that
 * requests, rendering, caching and painting are tested together. Renders finish later, so the
 * tests wait for pendingCount to reach zero before judging what a render produced. Settings are
 * shared by the whole process, so the two tests that render install temporary ones and withdraw
 * them at the end. The theme choice and the lightness inversion are checked separately, as plain
 * functions.
 */
#include "reader/PDFThumbnailsContent.h"

#include "platform/core/Settings.h"
#include "platform/ui/Animations.h"
#include "support/PaletteTestSupport.h"
#include "support/PdfWriter.h"
#include "support/WidgetTestSupport.h"

#include <QAccessible>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace qf;

TEST(ThumbnailTheme, DarkFromTheThreeSettingsAndTheScheme)
{
    struct Case {
        const char* mode;
        const char* palette;
        bool follows;
        bool dark;
        bool expected;
    };
    // With "monochrome" and no following, the palette decides: sepia is light, while graphite and
    // an unknown name count as dark, whatever the scheme. With "lightnessInvert" and following,
    // the scheme decides, so sepia turns dark under a dark one. An unknown mode and "off" stay
    // light even when palette and scheme are both dark.
    const Case cases[] = {
        {"monochrome", "sepia", false, false, false},   {"monochrome", "graphite", false, false, true},
        {"monochrome", "midnight", false, true, true},  {"monochrome", "terminal", true, true, true},
        {"lightnessInvert", "sepia", true, false, false}, {"lightnessInvert", "sepia", true, true, true},
        {"bogus", "graphite", false, true, false},      {"monochrome", "bogus", false, false, true},
        {"off", "midnight", false, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(usesDarkPageTheme(QString::fromLatin1(c.mode), QString::fromLatin1(c.palette), c.follows, c.dark),
                  c.expected)
            << c.mode << " " << c.palette << " " << c.follows << " " << c.dark;

    QImage image(2, 1, QImage::Format_ARGB32_Premultiplied);
    image.setPixel(0, 0, qRgb(255, 255, 255));
    image.setPixel(1, 0, qRgb(255, 0, 0));
    // White has lightness 1 and becomes 0, which is black. Pure red has lightness (255 + 0) / 2 /
    // 255 = 0.5, and 1 - 0.5 is 0.5 again.
    const QImage inverted = invertedLightness(image);
    EXPECT_EQ(inverted.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(inverted.pixel(1, 0), qRgb(255, 0, 0));  // hue and lightness of a pure colour stay
}

TEST(PDFThumbnailsContent, RequestsFollowTheVisibleRowsAndTapsSelect)
{
    Animations::setEnabled(false);
    test::TemporarySettings settings;
    Settings::setStandard(&settings.settings);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.pdf"));
    ASSERT_TRUE(test::writeFile(path, test::buildPdf(test::boxedPages(40, QRectF(20, 300, 260, 40)))));
    PDFThumbnailStore store;
    std::vector<std::int64_t> selected;
    // Two pages more than the file has: those rows fail and show the empty page.
    PDFThumbnailsContent list(path, QStringLiteral("fp"), 42, 0, &store,
                              [&](std::int64_t p) { selected.push_back(p); });
    list.resize(206, 600);
    list.show();
    EXPECT_EQ(list.objectName(), u"reader-thumbnails");
    // Both conditions are needed: pendingCount is also zero before anything has been requested.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.hasImage(0) && list.pendingCount() == 0; }, 60000));
    EXPECT_FALSE(list.hasImage(20));  // far below: never asked for
    const std::int64_t rendered = store.renderCount();
    // A picture box alone is 206 high, so a list 600 high shows about three rows. The bound of 12
    // leaves room for some rows requested beyond the view.
    EXPECT_LT(rendered, 12);

    // Tapping a row highlights it at once and reports it; nothing scrolls.
    const int before = list.verticalScrollBar()->value();
    // The click goes to the inner widget, because rowRect is used in that widget's coordinates and
    // not in those of the scrolled view.
    QTest::mouseClick(list.widget(), Qt::LeftButton, {}, list.rowRect(1).center());
    EXPECT_EQ(selected, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(list.activePageIndex(), 1);
    EXPECT_EQ(list.verticalScrollBar()->value(), before);

    // Assistive technology reads one button per page, the highlighted one selected.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(access, nullptr);
    // The count covers all 42 pages, including rows scrolled out of view and the two that the file
    // lacks.
    ASSERT_EQ(access->childCount(), 42);
    EXPECT_EQ(access->child(0)->text(QAccessible::Name), u"Page 1");
    EXPECT_TRUE(access->child(1)->state().selected);
    access->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(selected.back(), 2);

    // The saved page moves to the end: its row comes to the middle; far rows are dropped.
    list.setSelectedPageIndex(41);
    // Brings the requests up to date at once, so the next check needs no turn of the event loop.
    list.refreshRequests();
    EXPECT_FALSE(list.hasImage(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.pendingCount() == 0; }, 60000));
    EXPECT_TRUE(list.hasFailed(41));
    // The file has pages 0 to 39, so 40 and 41 fail and 39 is the last with a picture.
    EXPECT_TRUE(list.hasFailed(40));
    EXPECT_TRUE(list.hasImage(39));

    // Back to the top: answered from the cache, no new render.
    const std::int64_t afterEnd = store.renderCount();
    list.setSelectedPageIndex(0);
    list.refreshRequests();
    EXPECT_TRUE(list.hasImage(0));
    // The list dropped its picture of page 0, but the store still holds it, so the count of
    // renders stays the same.
    EXPECT_EQ(store.renderCount(), afterEnd);

    const QImage shot = list.grab().toImage();
    if (const QByteArray out = qgetenv("QUIREFOLD_SCREENSHOTS"); !out.isEmpty())
        shot.save(QString::fromLocal8Bit(out) + QStringLiteral("/thumbnails.png"));
    // The standard settings point at a local object, so the pointer is cleared before that object
    // is destroyed.
    Settings::setStandard(nullptr);
}

TEST(PDFThumbnailsContent, NoPagesAsksForNothing)
{
    QTemporaryDir dir;
    PDFThumbnailStore store;
    PDFThumbnailsContent list(dir.filePath(QStringLiteral("none.pdf")), QStringLiteral("fp"), 0, 0, &store, {});
    list.resize(206, 400);
    list.show();
    QCoreApplication::processEvents();
    list.refreshRequests();
    EXPECT_EQ(list.pendingCount(), 0);
    // No renderer exists, so the file, which was never created, is not even tried.
    EXPECT_EQ(store.rendererCount(), 0u);
}

TEST(PDFThumbnailsContent, PicturesKeepThePageShapeAndTheSelectedNumberReadsInTheDark)
{
    // The fitted picture of a page: portrait fills the height, landscape the width.
    const QRectF box(0, 0, PDFThumbnailsContent::boxWidth, PDFThumbnailsContent::boxHeight);
    // The smaller scale wins: 206 / 800 = 0.2575 is below 158 / 600 = 0.263, giving 600 * 0.2575 =
    // 154.5 wide.
    const QRectF portrait = PDFThumbnailsContent::pictureRect(box, QSize(600, 800));
    EXPECT_NEAR(portrait.height(), 206, 0.01);
    EXPECT_NEAR(portrait.width(), 154.5, 0.01);
    // Here the width limits: 158 / 1584 is below 206 / 1224. The height is about 122, centred in
    // the box at 206 / 2 = 103.
    const QRectF landscape = PDFThumbnailsContent::pictureRect(box, QSize(1584, 1224));
    EXPECT_NEAR(landscape.width(), 158, 0.01);
    EXPECT_NEAR(landscape.height(), 158 * 1224.0 / 1584, 0.01);
    EXPECT_NEAR(landscape.center().y(), 103, 0.01);

    Animations::setEnabled(false);
    test::TemporarySettings settings;
    Settings::setStandard(&settings.settings);
    test::ScopedApplicationPalette dark(test::darkPalette());
    QTemporaryDir dir;
    test::PdfContent pdf;
    for (int i = 0; i < 2; ++i) {
        test::PageContent page;
        page.mediaBox = QRectF(0, 0, 792, 612);  // landscape
        pdf.pages.push_back(page);
    }
    const QString path = dir.filePath(QStringLiteral("wide.pdf"));
    ASSERT_TRUE(test::writeFile(path, test::buildPdf(pdf)));
    PDFThumbnailStore store;
    PDFThumbnailsContent list(path, QStringLiteral("wide"), 2, 0, &store, {});
    list.setPalette(test::darkPalette());
    list.resize(206, 600);
    list.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.hasImage(0) && list.pendingCount() == 0; }, 60000));
    const QImage shot = list.widget()->grab().toImage();
    const QRect row = list.rowRect(0);
    // The middle of the box's top edge. A 792 x 612 page is drawn about 122 high, from about 42 to
    // 164 below this point, so an offset of 10 misses the picture and 103 hits its centre.
    const QPointF boxTop(row.left() + PDFThumbnailsContent::rowPadding + PDFThumbnailsContent::boxWidth / 2.0,
                         row.top() + PDFThumbnailsContent::rowPadding);
    // Above the landscape picture, inside the box: no paper, the row's own background.
    const QColor aboveFold = shot.pixelColor((boxTop + QPointF(0, 10)).toPoint());
    EXPECT_LT(aboveFold.lightness(), 128) << aboveFold.name().toStdString();
    // The picture itself is white paper.
    EXPECT_EQ(shot.pixelColor((boxTop + QPointF(0, 103)).toPoint()).rgb(), qRgb(255, 255, 255));

    // The selected row's number is light on the dark selection.
    const int labelTop = row.top() + PDFThumbnailsContent::rowPadding + PDFThumbnailsContent::boxHeight + 7;
    // Row 0 is selected, as the list was opened on page 0. The lightest pixel of the strip below
    // the box stands for the number's colour, so the test need not know where the digits fall.
    int lightest = 0;
    for (int y = labelTop; y < row.bottom(); ++y)
        for (int x = row.left(); x < row.right(); ++x)
            lightest = std::max(lightest, shot.pixelColor(x, y).lightness());
    EXPECT_GT(lightest, 180);
    Settings::setStandard(nullptr);
}
