/*
 * Tests a two-pane split whose bottom height is either a chosen value kept in settings or a
 * default share of the total. The pure geometry functions are checked first with plain numbers,
 * then real widgets are driven with mouse events. All splits of the fixture use one settings store
 * and one key, so a height written by a drag, or directly by a test, shows in each of them.
 * Clamping happens when the height is shown, so the stored value can lie outside what the current
 * size allows.
 */
#include "platform/ui/ResizableSplit.h"

#include "support/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <optional>

using namespace qf;
using qf::test::sendMouse;
using qf::test::sendMouseAt;

namespace {

struct HeightCase {
    double total;
    double chosen;
    double expected;
};

TEST(ResizableSplitGeometry, BottomHeightKeepsBothMinimums)
{
    // Defaults: fraction 0.5, minTop 160, minBottom 120.
    const HeightCase cases[] = {
        {600, 0, 300},    // no choice: the default share
        {600, -5, 300},   // a value of 0 or less counts as no choice
        {600, 200, 200},  // a chosen height inside the bounds
        {600, 500, 440},  // the top pane keeps 160
        {600, 50, 120},   // the bottom pane keeps 120
        {250, 0, 120},    // too small for both: minBottom wins
        {250, 500, 120},
        {800, 0, 400},
    };
    for (const HeightCase& c : cases)
        EXPECT_EQ(ResizableSplitGeometry::bottomHeight(c.total, c.chosen, 0.5, 160, 120), c.expected)
            << "total " << c.total << " chosen " << c.chosen;
    // The share follows the fraction: a quarter of 1000 is 250, which already lies between 120 and
    // 840.
    EXPECT_EQ(ResizableSplitGeometry::bottomHeight(1000, 0, 0.25, 160, 120), 250);
}

// The offset is subtracted from the starting height, because moving the divider down takes room
// from the bottom pane: 300 - 20 = 280. In the last case the upper bound is 250 - 160 = 90, less
// than the bottom minimum, so 120 wins.
TEST(ResizableSplitGeometry, DraggingDownShrinksTheBottomPaneWithinTheMinimums)
{
    EXPECT_EQ(ResizableSplitGeometry::draggedHeight(300, 20, 600, 160, 120), 280);
    EXPECT_EQ(ResizableSplitGeometry::draggedHeight(300, -20, 600, 160, 120), 320);
    EXPECT_EQ(ResizableSplitGeometry::draggedHeight(300, 500, 600, 160, 120), 120);
    EXPECT_EQ(ResizableSplitGeometry::draggedHeight(300, -500, 600, 160, 120), 440);
    EXPECT_EQ(ResizableSplitGeometry::draggedHeight(300, -500, 250, 160, 120), 120);
}

class ResizableSplitTest : public ::testing::Test {
protected:
    // Uses the same numbers as the geometry tests: at a height of 600 the default is 300 and the
    // largest bottom height 440.
    std::unique_ptr<ResizableSplit> makeSplit()
    {
        auto split = std::make_unique<ResizableSplit>(QStringLiteral("Quirefold.test.split"), new QLabel("top"),
                                                      new QLabel("bottom"), 0.5, 160, 120, &store.settings);
        split->resize(400, 600);
        split->show();
        return split;
    }

    // A fixture member, so it outlives the splits that tests hold in local variables and that keep
    // using its settings.
    qf::test::TemporarySettings store;
};

TEST_F(ResizableSplitTest, LaysOutTheDefaultShareAndTheDivider)
{
    auto split = makeSplit();
    // The bottom pane gets its full 300. The divider's 7 pixels come out of the top pane: 600 -
    // 300 - 7 = 293.
    EXPECT_EQ(split->bottomPane()->geometry(), QRect(0, 300, 400, 300));
    EXPECT_EQ(split->divider()->geometry(), QRect(0, 293, 400, 7));
    EXPECT_EQ(split->topPane()->geometry(), QRect(0, 0, 400, 293));
    EXPECT_EQ(split->divider()->cursor().shape(), Qt::SizeVerCursor);
}

TEST_F(ResizableSplitTest, DragStoresTheClampedHeightOnEveryStepFromTheStartHeight)
{
    auto split = makeSplit();
    QWidget* divider = split->divider();
    // Taken in global coordinates, since the divider itself moves during the drag and a local
    // position would shift with it.
    const QPointF press = divider->mapToGlobal(QPointF(200, 3));
    sendMouseAt(divider, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    sendMouseAt(divider, QEvent::MouseMove, press, Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(store.settings.contains(QStringLiteral("Quirefold.test.split")));  // no movement yet

    sendMouseAt(divider, QEvent::MouseMove, press + QPointF(0, 50), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(split->chosenHeight(), 250);
    EXPECT_EQ(split->dragStart(), std::optional<double>(300));
    EXPECT_EQ(split->bottomPane()->height(), 250);

    // The divider moved, but the drag still measures from the height it began with.
    sendMouseAt(divider, QEvent::MouseMove, press + QPointF(30, 100), Qt::NoButton, Qt::LeftButton);
    // 300 - 100 = 200. Measuring from the previous step's 250 would give 150. The sideways 30 has
    // no effect.
    EXPECT_EQ(split->chosenHeight(), 200);
    sendMouseAt(divider, QEvent::MouseMove, press + QPointF(0, 1000), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(split->chosenHeight(), 120);
    sendMouseAt(divider, QEvent::MouseMove, press + QPointF(0, -1000), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(split->chosenHeight(), 440);
    sendMouseAt(divider, QEvent::MouseButtonRelease, press + QPointF(0, -1000), Qt::LeftButton, Qt::NoButton);
    // Releasing ends the drag but keeps the last height.
    EXPECT_EQ(split->dragStart(), std::nullopt);
    EXPECT_EQ(split->bottomPane()->height(), 440);
}

TEST_F(ResizableSplitTest, StoredHeightIsSharedReclampedAndForgottenByDoubleClick)
{
    auto split = makeSplit();
    auto other = makeSplit();
    // Written straight to the settings, with no call on either split.
    store.settings.setValue(QStringLiteral("Quirefold.test.split"), 500.0);
    // Shared by key, and clamped when shown without being rewritten.
    EXPECT_EQ(split->bottomPane()->height(), 440);
    EXPECT_EQ(other->bottomPane()->height(), 440);
    other->resize(400, 800);
    // At a height of 800 the limit is 640, so the stored 500 now fits. This works only because the
    // earlier clamping to 440 was not written back.
    EXPECT_EQ(other->bottomPane()->height(), 500);
    EXPECT_EQ(store.settings.value(QStringLiteral("Quirefold.test.split")).toDouble(), 500);

    sendMouse(split->divider(), QEvent::MouseButtonDblClick, QPointF(10, 3), Qt::LeftButton, Qt::LeftButton);
    // Zero stands for no choice. Both splits return to half of their own height, 300 of 600 and
    // 400 of 800.
    EXPECT_EQ(split->chosenHeight(), 0);
    EXPECT_EQ(split->bottomPane()->height(), 300);
    EXPECT_EQ(other->bottomPane()->height(), 400);
}

TEST_F(ResizableSplitTest, ValueThatIsNoNumberCountsAsNoChoice)
{
    store.settings.setValue(QStringLiteral("Quirefold.test.split"), QStringLiteral("tall"));
    auto split = makeSplit();
    EXPECT_EQ(split->chosenHeight(), 0);
    EXPECT_EQ(split->bottomPane()->height(), 300);
}

}  // namespace
