#include "E2EHarness.h"

#include "home/HomeBookGrid.h"
#include "home/HomeView.h"
#include "store/SafePaths.h"

#include <QFileInfo>
#include <QImage>

namespace qf::e2e {
namespace {

// A book whose page is red all over: its cover is easy to find on screen, and no fallback tile
// is red.
QByteArray redBook(const QByteArray& title)
{
    test::PdfContent pdf;
    test::PageContent page;
    page.rawContent = "0.9 0.1 0.1 rg 0 0 612 792 re f\n";
    pdf.pages.push_back(page);
    pdf.title = test::pdfText(QString::fromLatin1(title));
    return test::buildPdf(pdf);
}

class HomeCovers : public E2EApp {
protected:
    // Whether the home grid on screen paints the book's cover on its tile.
    bool tileShowsCover(const Uuid& bookID) const
    {
        auto* home = qobject_cast<HomeView*>(content().screenWidget());
        if (!home || !home->grid()->isVisible())
            return false;
        const std::optional<QRect> tile = home->grid()->itemRect(bookID);
        if (!tile)
            return false;
        const QImage frame = home->grid()->viewport()->grab().toImage();
        int red = 0;
        const QRect area = tile->intersected(frame.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb c = frame.pixel(x, y);
                red += qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80;
            }
        return red > 184 * 200;
    }
};

// Books added through the onboarding card are prepared by the store, and the home grid paints
// the cover it wrote, on the first visit and after a visit to the reader.
TEST_F(HomeCovers, TheGridPaintsTheCoverTheStoreMade)
{
    launchWithLibrary({{QStringLiteral("Atlas.pdf"), redBook("Atlas")}, {QStringLiteral("Birds.pdf"), makeBook(2, "Birds")}});
    std::optional<Book> atlas;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (atlas = bookTitled(QStringLiteral("Atlas"))) && atlas->pageCount; },
                                waitLimitMs));
    EXPECT_TRUE(QFileInfo::exists(*SafePaths::tryCoverFile(*model().access(), atlas->fingerprint)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tileShowsCover(atlas->id); }, waitLimitMs));
    shot(QStringLiteral("home-covers"));

    openBookFromGrid(QStringLiteral("Atlas"));
    waitForReadyReader();
    model().showLibrary();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tileShowsCover(atlas->id); }, waitLimitMs));
}

}  // namespace
}  // namespace qf::e2e
