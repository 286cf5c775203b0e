#include "platform/updates/UpdateAlert.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace qf {

std::optional<UpdateAlertContent> updateAlertContent(const UpdateCheckResult& result, bool userInitiated,
                                                     const QString& currentVersion)
{
    switch (result.kind) {
    case UpdateCheckResult::Kind::updateAvailable:
        if (!result.item)
            return std::nullopt;
        return UpdateAlertContent{QStringLiteral("Quirefold %1 is available.").arg(result.item->version),
                                  QStringLiteral("You have Quirefold %1.").arg(currentVersion),
                                  QStringLiteral("Open Download Page"), result.item->downloadPage,
                                  QStringLiteral("Close")};
    case UpdateCheckResult::Kind::upToDate:
        if (!userInitiated)
            return std::nullopt;
        return UpdateAlertContent{QStringLiteral("You’re up to date."),
                                  QStringLiteral("Quirefold %1 is the newest version available.").arg(currentVersion),
                                  std::nullopt, QUrl(), QStringLiteral("Close")};
    case UpdateCheckResult::Kind::failed:
        if (!userInitiated)
            return std::nullopt;
        return UpdateAlertContent{QStringLiteral("The update check failed."), result.message, std::nullopt, QUrl(),
                                  QStringLiteral("Close")};
    }
    return std::nullopt;
}

StandardUserDriver::~StandardUserDriver()
{
    delete m_alert.data();
}

void StandardUserDriver::showCheckResult(const UpdateCheckResult& result, bool userInitiated,
                                         const QString& currentVersion)
{
    const std::optional<UpdateAlertContent> content = updateAlertContent(result, userInitiated, currentVersion);
    if (!content)
        return;
    delete m_alert.data();

    auto* alert = new QMessageBox();
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowTitle(QStringLiteral("Software Update"));
    alert->setIcon(QMessageBox::Information);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(content->text);
    alert->setInformativeText(content->informativeText);
    // The reason of a failure can hold text from the server: never rich text.
    if (auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    if (content->openButtonTitle) {
        QPushButton* open = alert->addButton(*content->openButtonTitle, QMessageBox::AcceptRole);
        const QUrl page = content->downloadPage;
        QObject::connect(open, &QPushButton::clicked, alert, [page] { QDesktopServices::openUrl(page); });
        alert->setDefaultButton(open);
    }
    alert->addButton(content->closeButtonTitle, QMessageBox::RejectRole);
    m_alert = alert;
    alert->show();
}

}  // namespace qf
