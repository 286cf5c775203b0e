#include "Fixtures.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qf;
using namespace qf::test;

TEST(PdfClone, RendersTheSameOnAnotherThread)
{
    const auto doc = openBytes(buildPdf(samplePdf()));
    const QImage here = doc->renderPage(0, 1.0);
    QImage there;
    std::thread worker([&] {
        const auto clone = doc->clone();
        ASSERT_TRUE(clone);
        EXPECT_EQ(clone->pageCount(), 3);
        there = clone->renderPage(0, 1.0);
    });
    worker.join();
    ASSERT_FALSE(here.isNull());
    EXPECT_EQ(here, there);
    // A clone outlives the instance it came from.
    auto clone = doc->clone();
    const auto path = writeTemp(QStringLiteral("clone.pdf"), buildPdf(samplePdf()));
    auto fromFile = PdfDocument::open(path).document;
    ASSERT_TRUE(fromFile);
    auto fileClone = fromFile->clone();
    fromFile.reset();
    ASSERT_TRUE(fileClone);
    EXPECT_FALSE(fileClone->renderPage(2, 0.5).isNull());
    // As a search worker does when its book closes: the book's engine goes first, then the
    // clone that was still extracting text; a clone made after the first went works as well.
    const auto grandchild = fileClone->clone();
    ASSERT_TRUE(grandchild);
    EXPECT_TRUE(fileClone->textPage(1).has_value());
    fileClone.reset();
    EXPECT_TRUE(grandchild->textPage(0).has_value());
    EXPECT_EQ(grandchild->renderPage(0, 1.0), here);
}

TEST(PdfClone, RecolourRunsBetweenContentAndAnnotations)
{
    const auto doc = openBytes(buildPdf(samplePdf()));
    PdfRenderOptions options;
    options.size = QSize(612, 792);
    int calls = 0;
    options.recolour = [&](QImage content) {
        ++calls;
        content.invertPixels();
        return content;
    };
    const QImage image = doc->renderPage(0, options);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(calls, 1);
    // Paper came out black, the square (100, 100, 50, 50 in page space) white.
    EXPECT_EQ(QColor(image.pixel(400, 20)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(125, 792 - 125)), QColor(Qt::white));
}

TEST(PdfClone, GreyContentComesInGreyLevels)
{
    const auto doc = openBytes(buildPdf(samplePdf()));
    PdfRenderOptions options;
    options.size = QSize(612, 792);
    options.greyContent = true;
    QImage::Format seen = QImage::Format_Invalid;
    options.recolour = [&](QImage content) {
        seen = content.format();
        return content.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const QImage image = doc->renderPage(0, options);
    EXPECT_EQ(seen, QImage::Format_Grayscale8);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(QColor(image.pixel(125, 792 - 125)), QColor(Qt::black));
    // A recolouring that gives the wrong format fails the render.
    options.recolour = [](QImage content) { return content; };
    EXPECT_TRUE(doc->renderPage(0, options).isNull());
}
