#include "platform/ui/Alert.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace qf {

namespace {

// The widest line of `text` set in `font`, as one line per paragraph.
int lineWidth(const QString& text, const QFont& font)
{
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

}  // namespace

QMessageBox* makeAlert(const AlertText& text, QWidget* parent)
{
    auto* alert = new QMessageBox(parent);
    // The icon first: setting it lays the box out anew.
    alert->setIcon(text.icon);
    alert->setTextFormat(Qt::PlainText);
    const QString windowTitle = text.windowTitle.isEmpty() ? QApplication::applicationName() : text.windowTitle;
    alert->setWindowTitle(windowTitle);
    auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (text.heading.isEmpty()) {
        alert->setText(text.message);
    } else {
        alert->setText(text.heading);
        alert->setInformativeText(text.message);
        if (auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            informative->setTextFormat(Qt::PlainText);
        if (label) {
            QFont bold = label->font();
            bold.setBold(true);
            label->setFont(bold);
        }
    }

    // The box sizes itself to its longest word; this gives the text a column to read in, and
    // the title bar room for the title beside the window's buttons.
    auto* grid = qobject_cast<QGridLayout*>(alert->layout());
    if (!grid || !label)
        return alert;
    const int textColumn = grid->columnCount() > 2 ? 2 : 1;
    const int textWidth = std::max(lineWidth(text.heading, label->font()), lineWidth(text.message, alert->font()));
    QFont titleFont = alert->font();
    titleFont.setBold(true);
    const int iconColumn = alert->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, alert) + 8;
    const int titleBar = lineWidth(windowTitle, titleFont) + 160;
    const int column = std::max(std::clamp(textWidth + 4, AlertWidth::minimum, AlertWidth::maximum), titleBar - iconColumn);
    grid->setColumnMinimumWidth(textColumn, column);
    return alert;
}

QPushButton* addAlertButton(QMessageBox* alert, const QString& title, QMessageBox::ButtonRole role,
                            std::function<void()> action)
{
    auto* button = new QPushButton(title, alert);
    // Connected before the box's own handler, which closes it.
    if (action)
        QObject::connect(button, &QPushButton::clicked, alert, [action = std::move(action)] { action(); });
    alert->addButton(button, role);
    return button;
}

QPushButton* addCancelButton(QMessageBox* alert, const QString& title)
{
    QPushButton* cancel = addAlertButton(alert, title, QMessageBox::RejectRole);
    alert->setEscapeButton(cancel);
    return cancel;
}

void openErrorAlert(const QString& message, QWidget* parent)
{
    QMessageBox* alert = makeAlert({{}, message, {}}, parent ? parent->window() : nullptr);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setDefaultButton(addCancelButton(alert, QStringLiteral("OK")));
    if (parent)
        alert->open();
    else
        alert->show();
}

}  // namespace qf
