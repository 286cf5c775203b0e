#include "reader/PDFThumbnailStore.h"

#include "pdf/PdfDocument.h"
#include "platform/core/BackgroundWork.h"
#include "support/HeldCall.h"
#include "support/PdfWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace qf;

namespace {

QString writeBook(const QTemporaryDir& dir, int pages, const QString& name = QStringLiteral("book.pdf"))
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(test::writeFile(path, test::buildPdf(test::boxedPages(pages, QRectF(10, 10, 50, 50)))));
    return path;
}

struct Waiter {
    std::optional<PDFThumbnailStore::Result> result;
    PDFThumbnailStore::Callback callback()
    {
        return [this](const PDFThumbnailStore::Result& r) { result = r; };
    }
    bool wait() { return QTest::qWaitFor([this] { return result.has_value(); }, 60000); }
};

}  // namespace

TEST(ThumbnailCache, EvictsByCountAndByCost)
{
    ThumbnailCache byCount(1'000'000, 3);
    for (int i = 0; i < 4; ++i)
        byCount.insert(QString::number(i), QImage(1, 1, QImage::Format_ARGB32), 1);
    EXPECT_EQ(byCount.count(), 3);
    EXPECT_FALSE(byCount.contains(QStringLiteral("0")));

    ThumbnailCache byCost(100, 160);
    byCost.insert(QStringLiteral("a"), QImage(), 60);
    byCost.insert(QStringLiteral("b"), QImage(), 30);
    ASSERT_TRUE(byCost.find(QStringLiteral("a")));  // a becomes the most recent
    byCost.insert(QStringLiteral("c"), QImage(), 30);
    EXPECT_TRUE(byCost.contains(QStringLiteral("a")));
    EXPECT_FALSE(byCost.contains(QStringLiteral("b")));
    EXPECT_EQ(byCost.totalCost(), 90);

    // Replacing a key does not count it twice.
    byCost.insert(QStringLiteral("c"), QImage(), 10);
    EXPECT_EQ(byCost.totalCost(), 70);
    EXPECT_EQ(byCost.count(), 2);

    const ThumbnailCache standard;
    EXPECT_EQ(standard.totalCostLimit(), 67'108'864);
    EXPECT_EQ(standard.countLimit(), 160);
}

TEST(PDFThumbnailStore, KeysAndCosts)
{
    EXPECT_EQ(PDFThumbnailStore::cacheKey(QStringLiteral("D"), 7), u"D-7");
    EXPECT_EQ(PDFThumbnailStore::cost(QImage()), 1);
    const QImage image(10, 3, QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(PDFThumbnailStore::cost(image), 120);
}

TEST(PDFThumbnailStore, RendersOnceAndAnswersRepeatsFromTheCache)
{
    QTemporaryDir dir;
    const QString path = writeBook(dir, 3);
    PDFThumbnailStore store;
    Waiter first;
    EXPECT_FALSE(store.thumbnail(path, QStringLiteral("fp"), 1, std::make_shared<ThumbnailTicket>(),
                                 first.callback()));
    ASSERT_TRUE(first.wait());
    ASSERT_FALSE(first.result->failed());
    // Fitted into 316 x 412 at scale 2: a 300 x 400 page becomes 618 x 824 pixels.
    EXPECT_EQ(first.result->image.size(), QSize(618, 824));
    EXPECT_EQ(store.rendererCount(), 1u);

    const auto again = store.thumbnail(path, QStringLiteral("fp"), 1, std::make_shared<ThumbnailTicket>(), {});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->cacheKey(), first.result->image.cacheKey());
    EXPECT_EQ(store.renderCount(), 1);

    // Another page of the same file uses the same renderer.
    Waiter second;
    store.thumbnail(path, QStringLiteral("fp"), 2, std::make_shared<ThumbnailTicket>(), second.callback());
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(store.rendererCount(), 1u);
}

TEST(PDFThumbnailStore, CancelledRequestsLeaveNothingBehind)
{
    QTemporaryDir dir;
    const QString path = writeBook(dir, 2);
    PDFThumbnailStore store;
    auto gone = std::make_shared<ThumbnailTicket>();
    gone->cancel();
    bool called = false;
    store.thumbnail(path, QStringLiteral("fp"), 0, gone, [&](const auto&) { called = true; });
    // A later request on the same renderer runs after the dropped one.
    Waiter next;
    store.thumbnail(path, QStringLiteral("fp"), 1, std::make_shared<ThumbnailTicket>(), next.callback());
    ASSERT_TRUE(next.wait());
    EXPECT_FALSE(called);
    EXPECT_FALSE(store.cache().contains(PDFThumbnailStore::cacheKey(QStringLiteral("fp"), 0)));
    EXPECT_EQ(store.renderCount(), 1);

    // The next row for that page renders it.
    Waiter again;
    store.thumbnail(path, QStringLiteral("fp"), 0, std::make_shared<ThumbnailTicket>(), again.callback());
    ASSERT_TRUE(again.wait());
    EXPECT_FALSE(again.result->failed());
}

TEST(PDFThumbnailStore, FailuresAreReportedAndNeverCached)
{
    QTemporaryDir dir;
    const QString path = writeBook(dir, 2);
    PDFThumbnailStore store;
    Waiter pastTheEnd;
    store.thumbnail(path, QStringLiteral("fp"), 2, std::make_shared<ThumbnailTicket>(), pastTheEnd.callback());
    ASSERT_TRUE(pastTheEnd.wait());
    EXPECT_TRUE(pastTheEnd.result->failed());
    EXPECT_EQ(store.cache().count(), 0);

    // A file that cannot be opened fails every time, and is tried again once it appears.
    const QString later = dir.filePath(QStringLiteral("later.pdf"));
    Waiter missing;
    store.thumbnail(later, QStringLiteral("l"), 0, std::make_shared<ThumbnailTicket>(), missing.callback());
    ASSERT_TRUE(missing.wait());
    EXPECT_TRUE(missing.result->failed());
    writeBook(dir, 1, QStringLiteral("later.pdf"));
    Waiter found;
    store.thumbnail(later, QStringLiteral("l"), 0, std::make_shared<ThumbnailTicket>(), found.callback());
    ASSERT_TRUE(found.wait());
    EXPECT_FALSE(found.result->failed());
}

TEST(PDFThumbnailStore, GoingAwayWithRendersPendingIsSafe)
{
    QTemporaryDir dir;
    const QString path = writeBook(dir, 20);
    bool called = false;
    {
        PDFThumbnailStore store;
        for (int i = 0; i < 20; ++i)
            store.thumbnail(path, QStringLiteral("fp"), i, std::make_shared<ThumbnailTicket>(),
                            [&](const auto&) { called = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

// A render that does not come back (its instance opening from a folder that stopped answering,
// or repairing a damaged file) holds up nothing: the store, which goes as its book closes on the
// main thread, goes at once; the render ends by itself later, with nobody to tell.
TEST(PDFThumbnailStore, GoingAwayNeverWaitsForARenderUnderWay)
{
    QTemporaryDir dir;
    const QString path = writeBook(dir, 2);
    test::HeldCall opening;
    bool called = false;
    auto store = std::make_unique<PDFThumbnailStore>();
    store->setOpener(path, [&opening, path] {
        opening.hold();
        return PdfDocument::open(path).document;
    });
    store->thumbnail(path, QStringLiteral("fp"), 0, std::make_shared<ThumbnailTicket>(),
                     [&](const auto&) { called = true; });
    ASSERT_TRUE(opening.waitUntilHeld());
    store.reset();
    EXPECT_FALSE(opening.wasLetGoByLimit()) << "the store waited for the render";
    opening.letGo();
    waitForBackgroundWork();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

// With an opener for the file, the renderer takes its engine instance from there (the reader's
// open document) and never opens the file itself.
TEST(PDFThumbnailStore, TakesItsEngineInstanceFromTheOpenDocument)
{
    QTemporaryDir dir;
    const QString path = writeBook(dir, 2);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::shared_ptr<PdfDocument> open = PdfDocument::openData(file.readAll()).document;
    ASSERT_TRUE(open);
    file.close();
    ASSERT_TRUE(QFile::remove(path));
    int opened = 0;
    PDFThumbnailStore store;
    store.setOpener(path, [open, &opened] {
        ++opened;
        return open->clone();
    });
    Waiter first;
    store.thumbnail(path, QStringLiteral("fp"), 1, std::make_shared<ThumbnailTicket>(), first.callback());
    ASSERT_TRUE(first.wait());
    EXPECT_FALSE(first.result->failed());
    Waiter second;
    store.thumbnail(path, QStringLiteral("fp"), 0, std::make_shared<ThumbnailTicket>(), second.callback());
    ASSERT_TRUE(second.wait());
    EXPECT_FALSE(second.result->failed());
    EXPECT_EQ(opened, 1);
}
