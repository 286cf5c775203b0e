/*
 * Checks the path from a page box to an encoded image: the size is fitted to a target in points
 * and scaled to pixels, the page is rendered at that size, and the result is written as PNG. The
 * fitting is tested first with plain numbers, and the rendering tests then expect the same sizes
 * from real documents. Impossible input must give an empty result at each stage.
 */
#include "Fixtures.h"

#include "pdf/PDFPageRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qf;
using namespace qf::test;

TEST(PDFPageRenderer, FitsBoxesWithTheExactArithmetic)
{
    struct Case {
        QSizeF box;
        int rotation;
        QSizeF target;
        double scale;
        std::int64_t width;
        std::int64_t height;
    };
    // The fit drops fractions of a point before scaling. For the first case the factor is 404 /
    // 612, so the height is 792 × 404 / 612 = 522.8, cut to 522 and doubled to 1044; cutting after
    // scaling would give 1045. A quarter turn swaps the box sides first. In the last case the
    // width of 0.75 is cut to 0, which means no fit.
    const Case cases[] = {
        {{612, 792}, 0, {404, 584}, 2, 808, 1044},
        // 792 × (404 / 792) is 403.99999999999994: the width loses a point.
        {{612, 792}, 90, {404, 584}, 2, 806, 624},
        {{612, 792}, -90, {404, 584}, 2, 806, 624},
        {{612, 792}, 180, {404, 584}, 2, 808, 1044},
        {{595, 842}, 0, {404, 584}, 2, 808, 1142},
        {{612, 792}, 0, {316, 412}, 2, 632, 816},
        {{612, 792}, 0, {404, 584}, 1.25, 505, 653},
        {{100, 100}, 0, {0.75, 10}, 2, 0, 0},
    };
    for (const Case& c : cases) {
        const auto fit = PDFPageRenderer::fit(c.box, c.rotation, c.target, c.scale);
        if (c.width == 0) {
            EXPECT_FALSE(fit);
            continue;
        }
        ASSERT_TRUE(fit) << c.width;
        EXPECT_EQ(fit->pixelWidth, c.width);
        EXPECT_EQ(fit->pixelHeight, c.height);
    }
    EXPECT_EQ(PDFPageRenderer::fit({612, 792}, 90, {404, 584}, 2)->unroundedWidth, 806.0);
    // 522 × 1.25 = 652.5 rounds half away from zero.
    const auto quarter = PDFPageRenderer::fit({612, 792}, 0, {404, 584}, 1.25);
    EXPECT_EQ(quarter->unroundedWidth, 505.0);
    EXPECT_EQ(quarter->unroundedHeight, 652.5);
}

TEST(PDFPageRenderer, DegenerateSizesGiveNoImage)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // NaN compares false with everything, so a plain test for values at or below zero would let it
    // through. With a scale of 1e300 the product is still a finite double, but far too large for a
    // 64-bit pixel count.
    const struct {
        QSizeF box;
        QSizeF target;
        double scale;
    } cases[] = {
        {{612, 792}, {0, 584}, 2},   {{612, 792}, {404, 0}, 2},    {{612, 792}, {404, 584}, 0},
        {{612, 792}, {404, 584}, -1}, {{0, 792}, {404, 584}, 2},    {{612, -1}, {404, 584}, 2},
        {{612, 792}, {404, 584}, nan}, {{612, 792}, {nan, 584}, 2}, {{612, 792}, {inf, inf}, 2},
        {{612, 792}, {404, 584}, 1e300},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(PDFPageRenderer::fit(c.box, 0, c.target, c.scale)) << c.scale;
}

TEST(PDFPageRenderer, RendersCoversAndThumbnailsAtTheFittedSize)
{
    PdfContent pdf;
    PageContent letter;
    letter.blackRects.push_back(QRectF(0, 0, 306, 396));  // the lower-left quarter
    PageContent turned = letter;
    turned.rotate = 90;
    PageContent a4;
    a4.mediaBox = QRectF(0, 0, 595, 842);
    a4.cropBox = QRectF(100, 100, 200, 200);  // the media box is asked for, not this
    pdf.pages = {letter, turned, a4};
    const auto doc = openBytes(buildPdf(pdf));

    const QImage cover = PDFPageRenderer::render(*doc, 0, PageBox::media, {404, 584}, 2);
    // The size has to be asserted before any pixel is read, since the coordinates below are valid
    // only in an image this large. PDF measures y upwards and the image downwards, so the black
    // quarter fills x below 404 and y from about 522.
    ASSERT_EQ(cover.size(), QSize(808, 1044));
    EXPECT_EQ(qRed(cover.pixel(100, 1000)), 0);    // lower left: black
    EXPECT_EQ(cover.pixel(700, 100), 0xFFFFFFFFu);  // upper right: white paper

    const QImage rotated = PDFPageRenderer::render(*doc, 1, PageBox::media, {404, 584}, 2);
    ASSERT_EQ(rotated.size(), QSize(806, 624));
    EXPECT_EQ(qRed(rotated.pixel(100, 100)), 0);  // the lower left turns to the upper left

    EXPECT_EQ(PDFPageRenderer::render(*doc, 2, PageBox::media, {404, 584}, 2).size(), QSize(808, 1142));
    // The 200 × 200 crop box grows to 404 × 404 points, so small pages are enlarged to the target
    // and not just shrunk.
    EXPECT_EQ(PDFPageRenderer::render(*doc, 2, PageBox::crop, {404, 584}, 2).size(), QSize(808, 808));
    EXPECT_EQ(PDFPageRenderer::render(*doc, 0, PageBox::media, {316, 412}, 2).size(), QSize(632, 816));

    // Three pages make index 3 the first one past the end.
    EXPECT_TRUE(PDFPageRenderer::render(*doc, 3, PageBox::media, {404, 584}, 2).isNull());
    EXPECT_TRUE(PDFPageRenderer::render(*doc, -1, PageBox::media, {404, 584}, 2).isNull());
    EXPECT_TRUE(PDFPageRenderer::render(*doc, 0, PageBox::media, {0, 584}, 2).isNull());
    EXPECT_TRUE(PDFPageRenderer::render(*doc, 0, PageBox::media, {404, 584}, -2).isNull());
}

TEST(PDFPageRenderer, UnpaintedAreasAreOpaqueWhite)
{
    PdfContent pdf;
    pdf.pages.resize(1);
    const QImage image = PDFPageRenderer::render(*openBytes(buildPdf(pdf)), 0, PageBox::media, {316, 412}, 2);
    // A null image has no rows, so the loop below would pass without checking a pixel.
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.hasAlphaChannel());
    // Every seventh pixel is sampled in both directions, and the first mismatch ends the test. The
    // expected value includes full alpha, so a transparent background would fail too.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            ASSERT_EQ(image.pixel(x, y), 0xFFFFFFFFu) << x << "," << y;
}

TEST(PDFPageRenderer, EncodesPng)
{
    QImage image(3, 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    const auto png = PDFPageRenderer::pngData(image);
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG\r\n\x1a\n"));
    QImage back;
    ASSERT_TRUE(back.loadFromData(*png, "PNG"));
    EXPECT_EQ(back.size(), QSize(3, 2));
    // The far corner is compared after a round trip through the decoder, which shows that the
    // pixels survive as well as the signature and size.
    EXPECT_EQ(back.pixel(2, 1), QColor(Qt::red).rgba());
    EXPECT_FALSE(PDFPageRenderer::pngData(QImage()));
}
