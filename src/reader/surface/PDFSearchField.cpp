#include "PDFSearchField.h"
#include "iconviews/IconRendering.h"

#include "model/AppIcon.h"

#include <QAction>
#include <QKeyEvent>
#include <QPointer>

namespace qf {

using namespace std::chrono_literals;

PDFSearchField::PDFSearchField(QWidget* parent, std::shared_ptr<ReaderScheduler> scheduler)
    : QLineEdit(parent), m_scheduler(scheduler ? std::move(scheduler) : ReaderScheduler::mainThread())
{
    setObjectName(QStringLiteral("pdfSearchField"));
    setPlaceholderText(tr("Search"));
    setClearButtonEnabled(true);
    addAction(iconFor(AppIcon(AppIcon::search).image(QString())), QLineEdit::LeadingPosition);
    connect(this, &QLineEdit::textEdited, this, [this] { m_chosen = true; });
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (onTextChange)
            onTextChange(text);
    });
}

void PDFSearchField::update(const QString& text, const Uuid& focusRequest)
{
    if (this->text() != text)
        setText(text);
    if (!m_focusRequest) {
        // The request standing when the field is made is an old one (Find in an earlier
        // screen): it is consumed without focusing, so an opened book's page keeps the keys.
        m_focusRequest = focusRequest;
    } else if (m_focusRequest != focusRequest) {
        // Honoured once, also when the field cannot take the focus yet.
        m_focusRequest = focusRequest;
        if (window() && window()->isVisible()) {
            m_chosen = true;
            setFocus(Qt::OtherFocusReason);
        }
    }
}

void PDFSearchField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (event->modifiers() & Qt::ShiftModifier) {
            if (onPrevious)
                onPrevious();
        } else if (onNext) {
            onNext();
        }
        event->accept();
        return;
    }
    // As a native search field does: Escape empties the field, and passes on when it is empty.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !text().isEmpty()) {
        clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void PDFSearchField::focusInEvent(QFocusEvent* event)
{
    // A click or a shortcut is the user's choice; the focus Qt hands on from a widget that
    // went away, or along the tab chain while a screen is being built, is not.
    if (event->reason() == Qt::MouseFocusReason || event->reason() == Qt::ShortcutFocusReason)
        m_chosen = true;
    QLineEdit::focusInEvent(event);
    reportFocus(true);
}

void PDFSearchField::focusOutEvent(QFocusEvent* event)
{
    // The focus comes back with the window or after a menu: the choice stays.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        m_chosen = false;
    QLineEdit::focusOutEvent(event);
    reportFocus(false);
}

void PDFSearchField::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    reportFocus(hasFocus());
}

void PDFSearchField::reportFocus(bool focused)
{
    QPointer<PDFSearchField> self(this);
    m_scheduler->schedule(0ms, [self, focused] {
        if (self && self->onFocusChange)
            self->onFocusChange(focused);
    });
}

}  // namespace qf
