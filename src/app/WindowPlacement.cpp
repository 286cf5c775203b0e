/*
 * Restores a window's remembered rectangle, or centres one of default size, and shrinks and shifts
 * it to fit its screen. Fitting happens twice with the same arithmetic: before the window is
 * shown, with a frame borrowed from another window if need be, and at its first exposure, with the
 * margins the native window then reports. Saving stores the unmaximised rectangle beside the
 * maximised flag, so that both can be restored separately.
 */
#include "WindowPlacement.h"

#include "platform/core/Settings.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QVariantMap>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace qf {

namespace {

// The outer max wins when the length exceeds the area: for an area of 100 from 0 and a length of
// 120, a wanted 30 becomes -20, then 0, and the excess hangs over the far end.
int clampedStart(int wanted, int areaStart, int areaLength, int length)
{
    return std::max(areaStart, std::min(wanted, areaStart + areaLength - length));
}

QScreen* screenFor(const QRect& rect, const QWidget* near)
{
    // The centre decides for a window that straddles two screens. A centre on no screen, as after
    // a monitor was unplugged, falls through to the choices below.
    if (rect.isValid())
        if (QScreen* screen = QGuiApplication::screenAt(rect.center()))
            return screen;
    if (near && near->screen())
        return near->screen();
    return QGuiApplication::primaryScreen();
}

// The frame a window manager puts around windows of this application, as far as it is known:
// the window's own once it has been framed, else that of another framed window.
QMargins knownFrame(const QWidget* window)
{
    if (const QWindow* handle = window->windowHandle(); handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other->isVisible() && other->windowHandle() && !other->windowHandle()->frameMargins().isNull())
            return other->windowHandle()->frameMargins();
    // Without any framed window the first fit reckons with no frame at all; the refit at exposure
    // makes up for it.
    return {};
}

QSize minimumOf(const QWidget* window)
{
    // A widget without a layout may hint an invalid size of -1 by -1; taking the larger value per
    // dimension lets the explicit minimum win then.
    return window->minimumSize().expandedTo(window->minimumSizeHint());
}

// Fits the window again at its first exposure, when the window manager has told its frame.
class RefitOnExposure : public QObject {
public:
    RefitOnExposure(QWidget* window) : QObject(window), m_window(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // An expose event also arrives when a window becomes hidden, so the filter stays installed
        // until the window is really exposed.
        if (event->type() != QEvent::Expose || !m_window || !m_window->windowHandle()
            || !m_window->windowHandle()->isExposed())
            return false;
        // Once; the object stays with its window.
        watched->removeEventFilter(this);
        if (m_window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
            return false;
        const QRect contents = m_window->geometry();
        const QMargins frame = m_window->windowHandle()->frameMargins();
        const QScreen* screen = m_window->screen();
        // A window that already fits with its real frame is not moved, even if the first fit
        // assumed another one.
        if (!screen || screen->availableGeometry().contains(contents.marginsAdded(frame)))
            return false;
        const QRect fitted =
            fittedWindowGeometry(contents, true, frame, screen->availableGeometry(), minimumOf(m_window));
        if (fitted != contents)
            m_window->setGeometry(fitted);
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

}  // namespace

QRect fittedWindowGeometry(const QRect& wanted, bool positioned, const QMargins& frame, const QRect& available,
                           const QSize& minimum)
{
    const QRect inner = available.marginsRemoved(frame);
    // The minimum is applied last and so beats the screen. With 1000x800 available and a top frame
    // of 30, the inner area is 1000x770; a wanted 1200x600 becomes 1000x600 and, centred, starts
    // at y = 30 + 85 = 115.
    const QSize size = wanted.size().boundedTo(inner.size()).expandedTo(minimum);
    QPoint topLeft = wanted.topLeft();
    if (!positioned)
        topLeft = QPoint(inner.left() + (inner.width() - size.width()) / 2,
                         inner.top() + (inner.height() - size.height()) / 2);
    return QRect(QPoint(clampedStart(topLeft.x(), inner.left(), inner.width(), size.width()),
                        clampedStart(topLeft.y(), inner.top(), inner.height(), size.height())),
                 size);
}

QString WindowGeometryStore::key(const QString& id)
{
    return QStringLiteral("Quirefold.windowGeometry.") + id;
}

std::optional<SavedWindowGeometry> WindowGeometryStore::saved(const QString& id) const
{
    const QVariantMap stored = m_defaults.value(key(id)).toMap();
    const QRect normal(stored.value(QStringLiteral("x")).toInt(), stored.value(QStringLiteral("y")).toInt(),
                       stored.value(QStringLiteral("width")).toInt(), stored.value(QStringLiteral("height")).toInt());
    // Missing or unreadable entries convert to 0, so this one check covers a window never saved as
    // well as a damaged record.
    if (normal.width() <= 0 || normal.height() <= 0)
        return std::nullopt;
    return SavedWindowGeometry{normal, stored.value(QStringLiteral("maximized")).toBool()};
}

void WindowGeometryStore::save(const QString& id, const QWidget& window)
{
    const bool maximized = window.isMaximized();
    // While maximised or minimised, the current geometry is not the one to come back to. Both
    // calls leave the frame out, matching what setGeometry() expects in place().
    const QRect normal = maximized || window.isMinimized() ? window.normalGeometry() : window.geometry();
    if (!normal.isValid())
        return;
    m_defaults.setValue(key(id), QVariantMap{{QStringLiteral("x"), normal.x()},
                                              {QStringLiteral("y"), normal.y()},
                                              {QStringLiteral("width"), normal.width()},
                                              {QStringLiteral("height"), normal.height()},
                                              {QStringLiteral("maximized"), maximized}});
}

void WindowGeometryStore::place(QWidget* window, const QString& id, const QSize& defaultSize, const QWidget* near) const
{
    const std::optional<SavedWindowGeometry> remembered = saved(id);
    const QRect wanted = remembered ? remembered->normal : QRect(QPoint(), defaultSize);
    // A default rectangle sits at 0,0 only as a filler, so an empty one is passed instead;
    // otherwise the screen at the origin would win over that of `near`.
    QScreen* screen = screenFor(remembered ? wanted : QRect(), near);
    if (!screen)
        return;
    window->setGeometry(
        fittedWindowGeometry(wanted, remembered.has_value(), knownFrame(window), screen->availableGeometry(),
                             minimumOf(window)));
    // Set after the geometry, so that the fitted rectangle is there to return to on leaving the
    // maximised state.
    if (remembered && remembered->maximized)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    window->winId();  // makes the native window, so that its exposure can be watched
    if (QWindow* handle = window->windowHandle())
        handle->installEventFilter(new RefitOnExposure(window));
}

}  // namespace qf
