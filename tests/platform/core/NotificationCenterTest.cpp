/*
 * Checks how a NotificationCenter carries a posted name to the callbacks registered for it with
 * observe(), each tied to a QObject context. The tests run no event loop: they post and read their
 * counters straight afterwards, so they hold only while post() calls observers directly. The last
 * test covers objectAs(), which reads a typed value back out of a QVariant payload.
 */
#include "platform/core/NotificationCenter.h"

#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qf {
namespace {

enum class Direction { up, down };

TEST(NotificationCenterTest, DeliversSynchronouslyInRegistrationOrderToMatchingNames)
{
    NotificationCenter center;
    QObject first, second;
    std::vector<QString> calls;
    center.observe("a", &first, [&](const QVariant&) { calls.push_back("first"); });
    center.observe("b", &first, [&](const QVariant&) { calls.push_back("other name"); });
    center.observe("a", &second, [&](const QVariant&) { calls.push_back("second"); });

    center.post("a");
    EXPECT_EQ(calls, (std::vector<QString>{"first", "second"}));
}

TEST(NotificationCenterTest, ObserversEndWithTheirContextOrWhenRemoved)
{
    NotificationCenter center;
    int calls = 0;
    auto context = std::make_unique<QObject>();
    QObject kept;
    center.observe("a", context.get(), [&](const QVariant&) { ++calls; });
    center.observe("a", &kept, [&](const QVariant&) { ++calls; });
    // Only the context is destroyed here, with no removal call; the single call counted next comes
    // from kept.
    context.reset();
    center.post("a");
    EXPECT_EQ(calls, 1);

    center.removeObservers(&kept);
    center.post("a");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount("a"), 0);
}

TEST(NotificationCenterTest, AnObserverRemovedByAnEarlierOneIsNotCalled)
{
    NotificationCenter center;
    QObject first, second;
    int secondCalls = 0;
    // The removal happens while post() is still delivering, so delivery must notice that a later
    // observer has gone before reaching it.
    center.observe("a", &first, [&](const QVariant&) { center.removeObservers(&second); });
    center.observe("a", &second, [&](const QVariant&) { ++secondCalls; });
    center.post("a");
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenterTest, ObjectsAreReadBackOnlyAsTheirOwnType)
{
    const QVariant direction = QVariant::fromValue(Direction::down);
    EXPECT_EQ(NotificationCenter::objectAs<Direction>(direction), Direction::down);
    EXPECT_EQ(NotificationCenter::objectAs<Direction>(QVariant()), std::nullopt);
    // Direction::down has the underlying value 1, so a converting read would wrongly match here;
    // the stored type has to be the same.
    EXPECT_EQ(NotificationCenter::objectAs<Direction>(QVariant(1)), std::nullopt);
    EXPECT_EQ(NotificationCenter::objectAs<int>(direction), std::nullopt);
}

}  // namespace
}  // namespace qf
