#include "KitResources.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace qf {

namespace QuirefoldPalette {

const NamedColor& accentColor()
{
    static const NamedColor color{QColor(0x2F, 0x6F, 0xD6), QColor(0x6A, 0x9C, 0xFF)};
    return color;
}

const NamedColor& separatorColor()
{
    static const NamedColor color{QColor(0, 0, 0, 0x24), QColor(255, 255, 255, 0x2E)};
    return color;
}

const NamedColor& primaryTextColor()
{
    static const NamedColor color{QColor(0x1C, 0x1C, 0x1E), QColor(0xF2, 0xF2, 0xF7)};
    return color;
}

QColor accent()
{
    return accentColor().resolved(currentAppearance());
}

QColor separator()
{
    return separatorColor().resolved(currentAppearance());
}

QColor primaryText()
{
    return primaryTextColor().resolved(currentAppearance());
}

Appearance appearanceForWindowColor(const QColor& window)
{
    return window.toHsl().lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

Appearance currentAppearance()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return Appearance::light;
    return appearanceForWindowColor(QGuiApplication::palette().color(QPalette::Active, QPalette::Window));
}

}  // namespace QuirefoldPalette

AppearanceObserver& AppearanceObserver::instance()
{
    // Lives as long as the process; it only filters the application's events.
    static AppearanceObserver* observer = new AppearanceObserver();
    return *observer;
}

AppearanceObserver::AppearanceObserver()
    : m_appearance(QuirefoldPalette::currentAppearance())
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool AppearanceObserver::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        const QuirefoldPalette::Appearance now = QuirefoldPalette::currentAppearance();
        if (now != m_appearance) {
            m_appearance = now;
            emit appearanceChanged(now);
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qf
