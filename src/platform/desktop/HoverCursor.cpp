/*
 * Drives the application's override cursor from one widget's events: the modifier filters them,
 * and Enter, Leave and Hide lead to a push or pop that m_isActive keeps paired.
 */
#include "platform/desktop/HoverCursor.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace qf {

HoverCursorModifier::HoverCursorModifier(QWidget* widget, QCursor cursor) : QObject(widget), m_cursor(std::move(cursor))
{
    widget->setAttribute(Qt::WA_Hover);
    widget->installEventFilter(this);
}

HoverCursorModifier::~HoverCursorModifier()
{
    // The override outlives the widget, so destruction during a hover has to pop it.
    hoverEnded();
}

void HoverCursorModifier::hoverBegan()
{
    if (m_isActive)
        return;
    QGuiApplication::setOverrideCursor(m_cursor);
    m_isActive = true;
}

void HoverCursorModifier::hoverEnded()
{
    if (!m_isActive)
        return;
    // Without an application object there is no cursor stack left to pop.
    if (qGuiApp)
        QGuiApplication::restoreOverrideCursor();
    m_isActive = false;
}

bool HoverCursorModifier::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
        hoverBegan();
        break;
    case QEvent::Leave:
    case QEvent::Hide:  // removed from display: the same as hover ending
        hoverEnded();
        break;
    default:
        break;
    }
    // The filter only observes; the widget still handles the event.
    return false;
}

HoverCursorModifier* hoverCursor(QWidget* widget, const QCursor& cursor)
{
    return new HoverCursorModifier(widget, cursor);
}

}  // namespace qf
