#pragma once

#include <QMargins>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;
class QWindow;

namespace qf {

// Keeps a widget's minimum size at the size it wants wherever its window's screen has room for
// it; on a smaller screen the minimum is the room there is, so that the window, frame included,
// still fits the screen's available area. Follows the window to another screen and changes of
// the available area (a panel that appears, a new resolution). Owned by the widget.
class ScreenBoundedMinimum : public QObject {
    Q_OBJECT

public:
    ScreenBoundedMinimum(QWidget* widget, const QSize& wanted);

    // The minimum for `wanted` on a screen whose available area is `available`, for a window
    // with `frame` around it that holds `surroundings` beside the widget (a menu bar, say).
    static QSize bounded(const QSize& wanted, const QRect& available, const QMargins& frame,
                         const QSize& surroundings);

    // Sets the widget's minimum from where its window is now.
    void update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();
    void watchScreen(QScreen* screen);

    QWidget* m_widget;
    QSize m_wanted;
    QPointer<QWidget> m_window;
    QPointer<QWindow> m_handle;
    QMetaObject::Connection m_screenChange;
    QMetaObject::Connection m_areaChange;
};

}  // namespace qf
