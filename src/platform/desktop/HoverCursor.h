#pragma once

#include <QCursor>
#include <QObject>

class QWidget;

namespace qf {

// Shows a cursor while the pointer is over a widget: pushes it on the application's cursor
// stack when hovering begins and pops it when hovering ends or the widget leaves the screen.
// It holds at most one entry on the stack and pops only what it pushed.
class HoverCursorModifier : public QObject {
    Q_OBJECT

public:
    HoverCursorModifier(QWidget* widget, QCursor cursor);
    ~HoverCursorModifier() override;

    const QCursor& cursor() const { return m_cursor; }
    bool isActive() const { return m_isActive; }

    void hoverBegan();
    void hoverEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCursor m_cursor;
    bool m_isActive = false;
};

// Attaches a HoverCursorModifier (owned by the widget) and returns it.
HoverCursorModifier* hoverCursor(QWidget* widget, const QCursor& cursor);

}  // namespace qf
