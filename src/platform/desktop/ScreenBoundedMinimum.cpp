#include "platform/desktop/ScreenBoundedMinimum.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace qf {

ScreenBoundedMinimum::ScreenBoundedMinimum(QWidget* widget, const QSize& wanted)
    : QObject(widget), m_widget(widget), m_wanted(wanted)
{
    widget->installEventFilter(this);
    update();
}

QSize ScreenBoundedMinimum::bounded(const QSize& wanted, const QRect& available, const QMargins& frame,
                                    const QSize& surroundings)
{
    // No screen known yet: nothing to bound by.
    if (available.isEmpty())
        return wanted;
    const QSize room = (available.marginsRemoved(frame).size() - surroundings).expandedTo(QSize(0, 0));
    return wanted.boundedTo(room);
}

void ScreenBoundedMinimum::update()
{
    watchWindow();
    QWidget* window = m_widget->window();
    QSize minimum = m_wanted;
    if (const QScreen* screen = window->screen()) {
        const QMargins frame = m_handle ? m_handle->frameMargins() : QMargins();
        // What the window holds beside the widget is known once the window has laid it out.
        QSize surroundings(0, 0);
        if (window != m_widget && m_widget->isVisible())
            surroundings = (window->size() - m_widget->size()).expandedTo(QSize(0, 0));
        minimum = bounded(m_wanted, screen->availableGeometry(), frame, surroundings);
    }
    if (m_widget->minimumSize() != minimum)
        m_widget->setMinimumSize(minimum);
}

void ScreenBoundedMinimum::watchWindow()
{
    QWidget* window = m_widget->window();
    if (window != m_window) {
        if (m_window && m_window != m_widget)
            m_window->removeEventFilter(this);
        m_window = window;
        if (window != m_widget)
            window->installEventFilter(this);
    }
    QWindow* handle = window->windowHandle();
    if (handle == m_handle)
        return;
    if (m_handle)
        m_handle->removeEventFilter(this);
    disconnect(m_screenChange);
    m_handle = handle;
    if (!handle) {
        watchScreen(nullptr);
        return;
    }
    // The frame is known once the window manager has framed the window, at its exposure.
    handle->installEventFilter(this);
    m_screenChange = connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
        watchScreen(screen);
        update();
    });
    watchScreen(handle->screen());
}

void ScreenBoundedMinimum::watchScreen(QScreen* screen)
{
    disconnect(m_areaChange);
    if (screen)
        m_areaChange = connect(screen, &QScreen::availableGeometryChanged, this, &ScreenBoundedMinimum::update);
}

bool ScreenBoundedMinimum::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    // A widget shown in a window that is on screen has its window laid out before its show
    // event: the minimum is set at its polish, earlier.
    case QEvent::Polish:
    case QEvent::Show:
    case QEvent::Resize:
    case QEvent::ParentChange:
    case QEvent::WinIdChange:
        if (watched == m_widget || watched == m_window)
            update();
        break;
    case QEvent::Expose:
        if (watched == m_handle)
            update();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qf
