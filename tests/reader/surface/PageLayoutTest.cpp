#include "reader/surface/PageLayout.h"

#include <gtest/gtest.h>

namespace qf {
namespace {

const std::vector<QSizeF> letter(5, QSizeF(612, 792));

TEST(PageLayout, ContinuousStacksEveryPageWithTwoPointBreaks)
{
    const PageLayout layout = layoutPages(letter, ReaderDisplayMode::continuousScroll, 1, QSizeF(800, 600), 0);
    ASSERT_EQ(layout.pages.size(), 5u);
    EXPECT_EQ(*layout.pages[0], QRectF(94, 2, 612, 792));
    EXPECT_EQ(*layout.pages[1], QRectF(94, 798, 612, 792));
    EXPECT_EQ(layout.documentSize, QSizeF(800, 5 * 796));
    // The margins do not grow with the zoom.
    const PageLayout zoomed = layoutPages(letter, ReaderDisplayMode::continuousScroll, 2, QSizeF(800, 600), 0);
    EXPECT_EQ(*zoomed.pages[1], QRectF(0, 2 + 1584 + 2 + 2, 1224, 1584));
}

TEST(PageLayout, SinglePageShowsOnlyThePage)
{
    const PageLayout layout = layoutPages(letter, ReaderDisplayMode::singlePage, 0.5, QSizeF(800, 600), 3);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(layout.pages[std::size_t(i)].has_value(), i == 3) << i;
    EXPECT_EQ(*layout.pages[3], QRectF(247, 102, 306, 396));  // centred both ways
}

TEST(PageLayout, TwoPagesShowTheCoverAloneOnTheRightThenPairs)
{
    const PageLayout cover = layoutPages(letter, ReaderDisplayMode::twoPages, 0.5, QSizeF(800, 600), 0);
    ASSERT_TRUE(cover.pages[0]);
    EXPECT_FALSE(cover.pages[1]);
    EXPECT_GT(cover.pages[0]->left(), 400);  // right of the centre line

    const PageLayout spread = layoutPages(letter, ReaderDisplayMode::twoPages, 0.5, QSizeF(800, 600), 4);
    ASSERT_TRUE(spread.pages[3] && spread.pages[4]);
    EXPECT_EQ(spread.pages[3]->right() + 4, spread.pages[4]->left());
    EXPECT_EQ(spread.pages[3]->top(), spread.pages[4]->top());

    EXPECT_EQ(spreadOf(0, 5), (std::pair{0, 0}));
    EXPECT_EQ(spreadOf(1, 5), (std::pair{1, 2}));
    EXPECT_EQ(spreadOf(2, 5), (std::pair{1, 2}));
    EXPECT_EQ(spreadOf(4, 5), (std::pair{3, 4}));
    EXPECT_EQ(spreadOf(5, 6), (std::pair{5, 5}));
}

// A page that fits is centred; a wider one puts the asked-for point in the middle of the
// viewport, never so far that the viewport leaves the page's edges.
TEST(PageLayout, TheScrollOffsetAcrossKeepsThePageInView)
{
    struct Case {
        QRectF page;
        double viewport;
        double fraction;
        double offset;
    };
    const Case cases[] = {
        {QRectF(100, 0, 300, 400), 500, 0.0, 0},         // fits: centred, whatever the fraction
        {QRectF(100, 0, 300, 400), 500, 1.0, 0},
        {QRectF(620, 0, 612, 792), 470, 0.0, 620},       // right page of a wide spread: its left edge
        {QRectF(620, 0, 612, 792), 470, 0.5, 691},       // its middle
        {QRectF(620, 0, 612, 792), 470, 1.0, 762},       // its right edge, not beyond
        {QRectF(620, 0, 612, 792), 470, -3.0, 620},      // a fraction off the page stays on it
        {QRectF(620, 0, 612, 792), 470, 7.0, 762},
        {QRectF(4, 0, 300, 400), 280, 0.5, 14},
    };
    for (const Case& c : cases)
        EXPECT_EQ(horizontalOffsetShowing(c.page, c.viewport, c.fraction), c.offset)
            << c.page.left() << "+" << c.page.width() << " in " << c.viewport << " at " << c.fraction;

    // The cover spread of a narrow window: the cover sits right of an empty left slot, and the
    // offset that shows it lies past the viewport's width.
    const PageLayout cover = layoutPages(letter, ReaderDisplayMode::twoPages, 1, QSizeF(470, 560), 0);
    const double offset = horizontalOffsetShowing(*cover.pages[0], 470, 0);
    EXPECT_GE(offset, 470);
    EXPECT_EQ(offset, cover.pages[0]->left());
}

TEST(PageLayout, HitTestingAndVisiblePages)
{
    const PageLayout layout = layoutPages(letter, ReaderDisplayMode::continuousScroll, 1, QSizeF(800, 600), 0);
    EXPECT_EQ(layout.pageAt(QPointF(400, 800)), 1);
    EXPECT_EQ(layout.pageAt(QPointF(400, 795)), std::nullopt);  // in the break
    EXPECT_EQ(layout.nearestPageAt(QPointF(400, 795)), 0);
    EXPECT_EQ(layout.nearestPageAt(QPointF(10, 1000)), 1);
    EXPECT_EQ(layout.pagesIn(QRectF(0, 700, 800, 600)), (std::vector<int>{0, 1}));
    EXPECT_EQ(layout.mostVisiblePage(QRectF(0, 700, 800, 600)), 1);
    EXPECT_TRUE(layoutPages({}, ReaderDisplayMode::continuousScroll, 1, QSizeF(800, 600), 0).pages.empty());
}

}  // namespace
}  // namespace qf
