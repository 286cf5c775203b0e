#include "Fixtures.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdint>
#include <cstdio>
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

// A document opened from a file reads that file for as long as it or any clone lives, whatever
// becomes of its name: renamed, another PDF put in its place, removed.
TEST(PdfClone, InstancesOfAFileReadItWhateverBecomesOfItsName)
{
    const QString path = writeTemp(QStringLiteral("named.pdf"), buildPdf(samplePdf()));
    const QString renamed = tempPath(QStringLiteral("renamed.pdf"));
    PdfContent otherContent;
    otherContent.pages.push_back({});
    const QByteArray other = buildPdf(otherContent);
    const auto doc = PdfDocument::open(path).document;
    ASSERT_TRUE(doc);
    const QImage first = doc->renderPage(2, 0.5);
    ASSERT_FALSE(first.isNull());
    const auto expectTheBook = [&](const char* after) {
        SCOPED_TRACE(after);
        const auto clone = doc->clone();
        ASSERT_TRUE(clone);
        EXPECT_EQ(clone->pageCount(), 3);
        EXPECT_EQ(clone->renderPage(2, 0.5), first);
        EXPECT_EQ(clone->title(), QStringLiteral("The Sample Book"));
    };
    ASSERT_TRUE(QFile::rename(path, renamed));
    expectTheBook("renamed");
    for (const QString& name : {path, renamed}) {
        writeTemp(QStringLiteral("other.pdf"), other);
        ASSERT_TRUE(std::rename(QFile::encodeName(tempPath(QStringLiteral("other.pdf"))).constData(),
                                QFile::encodeName(name).constData()) == 0);
    }
    expectTheBook("replaced");
    ASSERT_TRUE(QFile::remove(renamed));
    expectTheBook("removed");
}

// A stop set before a file opens ends the open as damaged, even for a file that the engine opens
// by reading all of it (a broken table that it repairs); the same file opens without. (A stop set
// during such an open is seen from the program's quit, in the end-to-end tests.)
TEST(PdfClone, AStoppedOpenEndsAsDamaged)
{
    // A whole book followed by bytes that are no PDF, as an interrupted download leaves: its
    // table of objects no longer ends the file, and the engine looks through all of it.
    QByteArray bytes = buildPdf(samplePdf());
    std::uint32_t state = 2463534242u;
    for (int i = 0; i < (1 << 20); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes.append(char(state >> 24));
    }
    const QString path = writeTemp(QStringLiteral("damaged-tail.pdf"), bytes);
    const auto opened = PdfDocument::open(path);
    ASSERT_EQ(opened.status, PdfOpenStatus::ok);
    EXPECT_EQ(opened.document->pageCount(), 3);

    CancelFlag stopped;
    stopped.cancel();
    EXPECT_EQ(PdfDocument::open(path, QString(), &stopped).status, PdfOpenStatus::damaged);
}
