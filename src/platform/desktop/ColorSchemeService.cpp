#include "ColorSchemeService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace qf {

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant value)
{
    for (int depth = 0; depth < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}
}  // namespace

ColorSchemeService& ColorSchemeService::instance()
{
    static ColorSchemeService* service = new ColorSchemeService();
    return *service;
}

ColorSchemeService::ColorSchemeService()
    : m_override(schemeFromOverride(qgetenv("QUIREFOLD_COLOR_SCHEME")))
{
    connect(&AppearanceObserver::instance(), &AppearanceObserver::appearanceChanged, this,
            [this](Appearance paletteScheme) {
                if (m_override || m_portal)
                    return;
                const Appearance oldSystem = paletteScheme == Appearance::dark ? Appearance::light : Appearance::dark;
                announce(oldSystem, m_forced.value_or(oldSystem));
            });
    if (!m_override)
        askPortal();
}

ColorSchemeService::Appearance ColorSchemeService::systemScheme() const
{
    if (m_override)
        return *m_override;
    if (m_portal)
        return *m_portal;
    return AppearanceObserver::instance().appearance();
}

void ColorSchemeService::setForcedScheme(std::optional<Appearance> scheme)
{
    if (scheme == m_forced)
        return;
    const Appearance oldEffective = effectiveScheme();
    m_forced = scheme;
    if (effectiveScheme() != oldEffective)
        emit effectiveSchemeChanged(effectiveScheme());
}

std::optional<ColorSchemeService::Appearance> ColorSchemeService::schemeFromOverride(QByteArrayView value)
{
    const QByteArray word = value.trimmed().toByteArray().toLower();
    if (word == "dark")
        return Appearance::dark;
    if (word == "light")
        return Appearance::light;
    return std::nullopt;
}

std::optional<ColorSchemeService::Appearance> ColorSchemeService::schemeFromPortalValue(const QVariant& value)
{
    const QVariant plain = unwrap(value);
    bool ok = false;
    const uint number = plain.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (number == 1)
        return Appearance::dark;
    if (number == 2)
        return Appearance::light;
    return std::nullopt;
}

void ColorSchemeService::askPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(portalService, portalPath, portalInterface, QStringLiteral("SettingChanged"), this,
                SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface,
                                                       QStringLiteral("Read"));
    read << appearanceGroup << colorSchemeKey;
    // Asynchronous: a slow or missing portal never holds up start-up; the palette answers meanwhile.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QVariant> reply = *call;
        if (!reply.isError())
            setPortalScheme(schemeFromPortalValue(reply.value()));
    });
}

void ColorSchemeService::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group == appearanceGroup && key == colorSchemeKey)
        setPortalScheme(schemeFromPortalValue(value.variant()));
}

void ColorSchemeService::setPortalScheme(std::optional<Appearance> scheme)
{
    if (scheme == m_portal)
        return;
    const Appearance oldSystem = systemScheme();
    const Appearance oldEffective = effectiveScheme();
    m_portal = scheme;
    announce(oldSystem, oldEffective);
}

void ColorSchemeService::announce(Appearance oldSystem, Appearance oldEffective)
{
    if (systemScheme() != oldSystem)
        emit systemSchemeChanged(systemScheme());
    if (effectiveScheme() != oldEffective)
        emit effectiveSchemeChanged(effectiveScheme());
}

}  // namespace qf
