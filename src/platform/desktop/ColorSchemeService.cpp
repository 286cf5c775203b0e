#include "ColorSchemeService.h"

#include "platform/core/ApplicationEnd.h"
#include "platform/core/BackgroundWork.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QApplication>
#include <QWidget>

namespace qf {

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2e);
    const QColor base(0x1e, 0x1e, 0x20);
    const QColor text(0xec, 0xec, 0xee);
    const QColor disabledText(0x7a, 0x7a, 0x80);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x29));
    palette.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3e));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(0xff, 0x45, 0x3a));
    palette.setColor(QPalette::Light, QColor(0x48, 0x48, 0x4d));
    palette.setColor(QPalette::Midlight, QColor(0x3e, 0x3e, 0x43));
    palette.setColor(QPalette::Mid, QColor(0x24, 0x24, 0x27));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(100, 170, 255));
    palette.setColor(QPalette::LinkVisited, QColor(191, 90, 242));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x55));
    return palette;
}

QPalette lightPalette()
{
    QPalette palette(QColor(0xef, 0xef, 0xf1), QColor(0xf6, 0xf6, 0xf7));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0, 122, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// A copy in which every role counts as set, so that a window given it never falls back to the
// application palette.
QPalette withEveryRoleSet(const QPalette& source)
{
    QPalette palette = source;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            if (role != QPalette::NoRole)
                palette.setBrush(group, QPalette::ColorRole(role), source.brush(group, QPalette::ColorRole(role)));
    return palette;
}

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
    : m_override(schemeFromOverride(qgetenv("QUIREFOLD_COLOR_SCHEME"))), m_desktop(QApplication::palette())
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    if (!m_override)
        askPortal();
    dressApplication();
}

ColorSchemeService::Appearance ColorSchemeService::systemScheme() const
{
    if (m_override)
        return *m_override;
    if (m_portal)
        return *m_portal;
    return QuirefoldPalette::appearanceOf(m_desktop);
}

QPalette ColorSchemeService::paletteFor(Appearance scheme) const
{
    return paletteFor(scheme, m_desktop);
}

QPalette ColorSchemeService::paletteFor(Appearance scheme, const QPalette& desktopPalette)
{
    if (QuirefoldPalette::appearanceOf(desktopPalette) == scheme)
        return withEveryRoleSet(desktopPalette);
    return withEveryRoleSet(scheme == Appearance::dark ? darkPalette() : lightPalette());
}

void ColorSchemeService::dressApplication()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // Every role set: windows keep the roles they resolved from the application palette, so a
    // palette that left roles to the desktop would leave them dark (or light) after a switch.
    const QPalette wanted = paletteFor(effectiveScheme());
    if (QApplication::palette() == wanted && QApplication::palette().resolveMask() == wanted.resolveMask())
        return;
    m_dressing = true;
    QApplication::setPalette(wanted);
    // A window can keep the palette it resolved before; an empty palette makes it resolve
    // again from the application's, without pinning one (a window dressed apart keeps its own).
    for (QWidget* window : QApplication::topLevelWidgets())
        if (!window->testAttribute(Qt::WA_SetPalette))
            window->setPalette(QPalette());
    m_dressing = false;
}

bool ColorSchemeService::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_dressing && watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        // Not ours: the desktop's theme changed, or someone set the application palette.
        const Appearance oldSystem = systemScheme();
        const Appearance oldEffective = effectiveScheme();
        m_desktop = QApplication::palette();
        dressApplication();
        emit desktopPaletteChanged();
        announce(oldSystem, oldEffective);
    }
    return QObject::eventFilter(watched, event);
}

void ColorSchemeService::setForcedScheme(std::optional<Appearance> scheme)
{
    if (scheme == m_forced)
        return;
    const Appearance oldEffective = effectiveScheme();
    m_forced = scheme;
    dressApplication();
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
    // Reaching the session bus can take a while (a bus started on demand, a slow one): a worker
    // waits for it, the main thread subscribes and asks once it is there. The service lives as
    // long as the process.
    runInBackground(BackgroundWork::blocking, [this] {
        if (QDBusConnection::sessionBus().isConnected())
            ApplicationEnd::postToApplication([this] { subscribeToPortal(); });
    });
}

void ColorSchemeService::subscribeToPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The slot's argument types are looked up by name: QDBusVariant's must be known by then.
    qRegisterMetaType<QDBusVariant>();
    if (!bus.connect(portalService, portalPath, portalInterface, QStringLiteral("SettingChanged"), this,
                     SLOT(portalSettingChanged(QString, QString, QDBusVariant))))
        qWarning("Quirefold could not subscribe to the desktop portal's settings: a change of the desktop's "
                 "light or dark style shows only after Quirefold is started again.");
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
    dressApplication();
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
