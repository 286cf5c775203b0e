/*
 * Checks the pill-shaped outline by probing points, then the painted background by reading pixels
 * from a grabbed image, and finally two effect helpers that leave their widget as it was.
 */
#include "platform/ui/Materials.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QToolBar>
#include <QWidget>

using namespace qf;

namespace {

TEST(GlassCapsule, CapsuleHasFullyRoundedEnds)
{
    const QPainterPath path = GlassCapsule::capsulePath(QRectF(0, 0, 100, 30));
    // The ends are half circles of radius 15, half the height. The corner point (2, 2) is about
    // 18.4 from the centre (15, 15), so it falls outside.
    EXPECT_TRUE(path.contains(QPointF(50, 15)));
    EXPECT_TRUE(path.contains(QPointF(15, 15)));
    EXPECT_FALSE(path.contains(QPointF(2, 2)));
    EXPECT_FALSE(path.contains(QPointF(98, 28)));
    EXPECT_TRUE(GlassCapsule::capsulePath(QRectF()).isEmpty());
}

TEST(GlassCapsule, PaintsMaterialWithAnInsideSeparatorBorder)
{
    QWidget widget;
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    widget.setPalette(palette);
    widget.resize(100, 30);
    EXPECT_EQ(glassCapsule(&widget), &widget);
    GlassCapsule::apply(&widget);  // applying again keeps one background
    EXPECT_EQ(widget.findChildren<GlassCapsule*>().size(), 1);

    const QImage image = widget.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(50, 15)), QColor(Qt::white));
    // The 1-point border lies inside the top edge: 10 % black over white.
    const int border = qRed(image.pixel(50, 0));
    // Ten percent black over white gives about 230; the range leaves room for rounding and
    // smoothing.
    EXPECT_GT(border, 215);
    EXPECT_LT(border, 245);
    EXPECT_EQ(QColor(image.pixel(50, 2)), QColor(Qt::white));
}

TEST(Materials, EffectsWithoutAPlatformFormChangeNothing)
{
    QWidget widget;
    QToolBar toolbar;
    // Each helper hands back the widget it was given.
    EXPECT_EQ(softTopScrollEdge(&widget), &widget);
    EXPECT_EQ(hidingSharedBackground(&toolbar), &toolbar);
    EXPECT_TRUE(widget.children().isEmpty());
}

}  // namespace
