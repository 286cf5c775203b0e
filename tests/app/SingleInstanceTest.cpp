#include "app/SingleInstance.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace qf {
namespace {

TEST(SingleInstanceTest, ASecondProcessHandsItsLinkToTheFirst)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath("q.socket");
    SingleInstance first(socket);
    ASSERT_TRUE(first.claimOrHandOver({}));
    EXPECT_TRUE(first.isPrimary());
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    // The hand-over completes through the kernel's backlog while the first instance's loop waits.
    SingleInstance second(socket);
    EXPECT_FALSE(second.claimOrHandOver(QStringLiteral("quirefold://abcdefghjk")));
    EXPECT_FALSE(second.isPrimary());
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 1; }, 5000));
    EXPECT_EQ(received.at(0).at(0).toString(), QStringLiteral("quirefold://abcdefghjk"));

    SingleInstance third(socket);
    EXPECT_FALSE(third.claimOrHandOver({}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 5000));
    EXPECT_EQ(received.at(1).at(0).toString(), QString());
}

TEST(SingleInstanceTest, OversizedOrUnfinishedMessagesAreDropped)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath("q.socket");
    SingleInstance first(socket);
    ASSERT_TRUE(first.claimOrHandOver({}));
    QSignalSpy received(&first, &SingleInstance::messageReceived);

    QLocalSocket flood;
    flood.connectToServer(socket);
    ASSERT_TRUE(flood.waitForConnected(1000));
    flood.write(QByteArray(SingleInstance::maximumMessageBytes + 100, 'a'));
    flood.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return flood.state() == QLocalSocket::UnconnectedState; }, 5000));

    QLocalSocket silent;
    silent.connectToServer(socket);
    ASSERT_TRUE(silent.waitForConnected(1000));
    silent.write("quirefold://abc");
    silent.disconnectFromServer();
    QTest::qWait(50);
    EXPECT_EQ(received.size(), 0);
}

TEST(SingleInstanceTest, ASocketLeftByADeadProcessIsTakenOver)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath("q.socket");
    {
        QFile stale(socket);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance instance(socket);
    EXPECT_TRUE(instance.claimOrHandOver({}));
    EXPECT_TRUE(instance.isPrimary());
}

}  // namespace
}  // namespace qf
