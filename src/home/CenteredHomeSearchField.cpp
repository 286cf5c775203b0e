#include "CenteredHomeSearchField.h"

namespace qf {

CenteredHomeSearchField::CenteredHomeSearchField(QWidget* parent)
    : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("Search"));
    setAccessibleName(QStringLiteral("Search"));
    setClearButtonEnabled(true);
    // No focus ring: the frame looks the same with and without focus.
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid palette(mid); border-radius: 6px; padding: 3px 6px;"
                                 " background: palette(base); }"));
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
