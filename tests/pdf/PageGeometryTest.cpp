#include "pdf/PageGeometry.h"

#include <gtest/gtest.h>

using namespace qf;

namespace {

PageGeometry offsetPage(int rotation)
{
    PageGeometry g;
    g.mediaBox = QRectF(0, 0, 612, 792);
    g.cropBox = QRectF(50, 60, 400, 500);  // x 50..450, y 60..560
    g.rotation = rotation;
    return g;
}

}  // namespace

TEST(PageGeometry, MapsPageCornersToTheShownBoxForEveryRotation)
{
    // The crop box's lower-left corner (50, 60) and a point inside it, (150, 460), which is
    // 100 right of the left edge and 100 below the top edge.
    struct Case {
        int rotation;
        QSizeF shown;
        QPointF lowerLeft;
        QPointF inside;
    };
    const Case cases[] = {
        {0, {400, 500}, {0, 500}, {100, 100}},
        {90, {500, 400}, {0, 0}, {400, 100}},
        {180, {400, 500}, {400, 0}, {300, 400}},
        {270, {500, 400}, {500, 400}, {100, 300}},
    };
    for (const Case& c : cases) {
        const PageGeometry g = offsetPage(c.rotation);
        EXPECT_EQ(g.displaySize(), c.shown) << c.rotation;
        EXPECT_EQ(g.toDisplay(QPointF(50, 60)), c.lowerLeft) << c.rotation;
        EXPECT_EQ(g.toDisplay(QPointF(150, 460)), c.inside) << c.rotation;
        EXPECT_EQ(g.toPage(c.inside), QPointF(150, 460)) << c.rotation;
        EXPECT_EQ(g.pageToDisplay().map(QPointF(150, 460)), c.inside) << c.rotation;
    }
}

TEST(PageGeometry, RectanglesRoundTripAndBoxesAreSeparate)
{
    for (int rotation : {0, 90, 180, 270}) {
        const PageGeometry g = offsetPage(rotation);
        const QRectF pageRect(120.5, 300.25, 80, 12);
        const QRectF shown = g.toDisplay(pageRect);
        EXPECT_EQ(shown.size(), rotation % 180 ? QSizeF(12, 80) : QSizeF(80, 12)) << rotation;
        EXPECT_EQ(g.toPage(shown), pageRect) << rotation;
        // The media box's display space starts at the media box, not the crop box.
        EXPECT_EQ(g.toDisplay(QPointF(0, 0), PageBox::media), g.pageToDisplay(PageBox::media).map(QPointF(0, 0)));
    }
    EXPECT_EQ(offsetPage(0).toDisplay(QPointF(0, 0), PageBox::media), QPointF(0, 792));
    EXPECT_EQ(offsetPage(90).displaySize(PageBox::media), QSizeF(792, 612));
}
