#include "CenteredHomeSearchField.h"

#include <QFocusEvent>
#include <QStyleOptionFrame>

namespace qf {

CenteredHomeSearchField::CenteredHomeSearchField(QWidget* parent)
    : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("Search"));
    setAccessibleName(QStringLiteral("Search"));
    setClearButtonEnabled(true);
    // The style's own frame: it follows the window's palette, also when a page theme darkens it.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& value) {
        // Typing, deleting and the clear button all reach the binding at once.
        if (!signalsBlocked())
            emit textEditedByUser(value);
    });
}

void CenteredHomeSearchField::initStyleOption(QStyleOptionFrame* option) const
{
    QLineEdit::initStyleOption(option);
    if (!m_keyboardFocus)
        option->state &= ~QStyle::State_HasFocus;
}

void CenteredHomeSearchField::focusInEvent(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    // A window that comes back keeps the look the focus had.
    if (reason != Qt::ActiveWindowFocusReason)
        m_keyboardFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                          || reason == Qt::ShortcutFocusReason;
    QLineEdit::focusInEvent(event);
}

void CenteredHomeSearchField::focusOutEvent(QFocusEvent* event)
{
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        m_keyboardFocus = false;
    QLineEdit::focusOutEvent(event);
}

void CenteredHomeSearchField::update(const QString& value)
{
    if (text() == value)
        return;
    const QSignalBlocker block(this);
    setText(value);
}

}  // namespace qf
