#include "CenteredHomeSearchField.h"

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
    option->state &= ~QStyle::State_HasFocus;
}

void CenteredHomeSearchField::update(const QString& value)
{
    if (text() == value)
        return;
    const QSignalBlocker block(this);
    setText(value);
}

}  // namespace qf
