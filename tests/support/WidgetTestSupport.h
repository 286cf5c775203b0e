#pragma once

#include "platform/core/Settings.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace qf::test {

// Settings over a file of their own in a temporary folder.
struct TemporarySettings {
    QTemporaryDir dir;
    Settings settings{std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)};
};

inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF local, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    const QPointF global = widget->mapToGlobal(local);
    const QPointF scene = widget->window()->mapFromGlobal(global);
    QMouseEvent event(type, local, scene, global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// The same, given the pointer's position on the screen.
inline void sendMouseAt(QWidget* widget, QEvent::Type type, QPointF global, Qt::MouseButton button,
                        Qt::MouseButtons buttons)
{
    const QPointF local = widget->mapFromGlobal(global);
    QMouseEvent event(type, local, widget->window()->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Types plain ASCII text into a window as its keyboard would: each key goes to whichever widget
// of the window holds the keyboard focus.
inline void typeInto(QWidget* window, const char* text)
{
    for (const char* key = text; *key; ++key)
        QTest::keyClick(window->windowHandle(), *key);
}

}  // namespace qf::test
