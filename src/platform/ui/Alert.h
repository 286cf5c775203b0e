#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QPushButton;
class QWidget;

namespace qf {

// What an alert says. The heading is the question or the news, in bold; the message explains it.
// An alert with only a message (an error) shows it as its main text. The window title is the
// application's name unless given: never the heading again.
struct AlertText {
    QString heading;
    QString message;
    QString windowTitle;
    QMessageBox::Icon icon = QMessageBox::Warning;
};

// Every alert and confirmation of the application: plain text (texts may come from data or from
// a server), wide enough for its title bar and for the message to read in a few lines. Add the
// buttons with addAlertButton and addCancelButton; change nothing else on it.
QMessageBox* makeAlert(const AlertText& text, QWidget* parent);

// A plain button of that role. A press runs `action`, then closes the alert.
QPushButton* addAlertButton(QMessageBox* alert, const QString& title, QMessageBox::ButtonRole role,
                            std::function<void()> action = {});

// The one kind of Cancel: a plain button with the given title, which Escape and closing the
// window press too.
QPushButton* addCancelButton(QMessageBox* alert, const QString& title = QStringLiteral("Cancel"));

// An error that needs no answer, with an OK button, opened over `parent`'s window (shown on its
// own without one); it deletes itself once closed.
void openErrorAlert(const QString& message, QWidget* parent);

// Widths between which an alert's text column is laid out.
namespace AlertWidth {
constexpr int minimum = 380;
constexpr int maximum = 500;
}  // namespace AlertWidth

}  // namespace qf
