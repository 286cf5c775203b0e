#include "CenteredHomeSearchField.h"

namespace qf {

CenteredHomeSearchField::CenteredHomeSearchField(QWidget* parent)
    : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("Search"));
    setAccessibleName(QStringLiteral("Search"));
    setClearButtonEnabled(true);
    // No focus ring.
    setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& value) {
        // Typing, deleting and the clear button all reach the binding at once.
        if (!signalsBlocked())
            emit textEditedByUser(value);
    });
}

void CenteredHomeSearchField::update(const QString& value)
{
    if (text() == value)
        return;
    const QSignalBlocker block(this);
    setText(value);
}

}  // namespace qf
