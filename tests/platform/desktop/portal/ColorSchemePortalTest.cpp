#include "platform/desktop/ColorSchemeService.h"
#include "support/WaitLimit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

// A program of its own: the service is one per process and the session bus is chosen at its
// first use, so nothing may have touched either before this test sets up a bus of its own.

namespace qf {
namespace {

using Appearance = ColorSchemeService::Appearance;

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// A session bus daemon of the test's own, ended with the test.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted(test::waitLimitMs))
            return;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(test::waitLimitMs)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }
    ~PrivateSessionBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(test::waitLimitMs);
    }

    // Empty when the daemon could not be started.
    const QString& address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

// The desktop portal's settings, reduced to the colour scheme: Read and ReadOne answer it, and
// a change is announced with SettingChanged, as the portal does.
class StandInPortal final : public QDBusVirtualObject {
public:
    explicit StandInPortal(QDBusConnection connection) : m_connection(std::move(connection)) {}

    void setColorScheme(uint value)
    {
        m_value = value;
        QDBusMessage changed = QDBusMessage::createSignal(portalPath, portalInterface, QStringLiteral("SettingChanged"));
        changed << appearanceGroup << colorSchemeKey << QVariant::fromValue(QDBusVariant(QVariant(value)));
        m_connection.send(changed);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != portalInterface || message.arguments().size() != 2
            || message.arguments().at(0).toString() != appearanceGroup
            || message.arguments().at(1).toString() != colorSchemeKey)
            return false;
        const QVariant value = QVariant::fromValue(QDBusVariant(QVariant(m_value)));
        if (message.member() == QStringLiteral("ReadOne"))
            return connection.send(message.createReply(value));
        if (message.member() == QStringLiteral("Read"))  // the older call wraps the value twice
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return false;
    }

private:
    QDBusConnection m_connection;
    uint m_value = 1;  // prefers dark
};

// The desktop switches between dark and light while the program runs: the scheme follows each
// change, whatever it was at the start.
TEST(ColorSchemePortalTest, TheSystemSchemeFollowsThePortalBothWays)
{
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon could not be started";
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    qunsetenv("QUIREFOLD_COLOR_SCHEME");

    QDBusConnection portalSide = QDBusConnection::connectToBus(bus.address(), QStringLiteral("stand-in portal"));
    ASSERT_TRUE(portalSide.isConnected()) << portalSide.lastError().message().toStdString();
    StandInPortal portal(portalSide);
    ASSERT_TRUE(portalSide.registerVirtualObject(portalPath, &portal));
    ASSERT_TRUE(portalSide.registerService(portalService));

    ColorSchemeService& service = ColorSchemeService::instance();
    const auto follows = [&service](Appearance wanted) {
        return QTest::qWaitFor([&] { return service.systemScheme() == wanted; }, test::waitLimitMs);
    };
    EXPECT_TRUE(follows(Appearance::dark)) << "the portal's preference at the start was not read";
    portal.setColorScheme(2);
    EXPECT_TRUE(follows(Appearance::light)) << "a change to light was not followed";
    portal.setColorScheme(1);
    EXPECT_TRUE(follows(Appearance::dark)) << "a change back to dark was not followed";
    EXPECT_EQ(service.effectiveScheme(), Appearance::dark);

    portalSide.unregisterObject(portalPath);
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in portal"));
}

}  // namespace
}  // namespace qf
