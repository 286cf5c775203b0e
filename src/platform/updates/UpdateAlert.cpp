/*
 * Turns the result of an update check into dialog texts, then into a message box. The wording and
 * the choice to stay silent sit in a function without widgets; the driver only builds and tracks
 * the box. At most one box is tracked, through a pointer that clears itself when the box is
 * deleted.
 */
#include "platform/updates/UpdateAlert.h"

#include "platform/ui/Alert.h"
#include "platform/ui/ExternalLink.h"

#include <QMessageBox>
#include <QPushButton>

namespace qf {

std::optional<UpdateAlertContent> updateAlertContent(const UpdateCheckResult& result, bool userInitiated,
                                                     const QString& currentVersion)
{
    switch (result.kind) {
    case UpdateCheckResult::Kind::updateAvailable:
        // A result marked as available but without an item has no version or page to show.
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
    // The box has no parent, so an open one must be deleted here. If it was closed already, the
    // pointer is null and the delete does nothing.
    delete m_alert.data();
}

void StandardUserDriver::showCheckResult(const UpdateCheckResult& result, bool userInitiated,
                                         const QString& currentVersion)
{
    const std::optional<UpdateAlertContent> content = updateAlertContent(result, userInitiated, currentVersion);
    if (!content)
        return;
    // Reached only with something to show, so a silent background result leaves an open dialog in
    // place.
    delete m_alert.data();

    QMessageBox* alert = makeAlert({content->text, content->informativeText, QStringLiteral("Software Update"),
                                    QMessageBox::Information},
                                   nullptr);
    // Closing deletes the box, which also resets m_alert.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    if (content->openButtonTitle) {
        // Copied for the lambda, since the content is gone by the time the button is clicked.
        const QUrl page = content->downloadPage;
        QPushButton* open = addAlertButton(alert, *content->openButtonTitle, QMessageBox::AcceptRole,
                                           [page] { openExternalLink(page, nullptr); });
        alert->setDefaultButton(open);
    }
    addCancelButton(alert, content->closeButtonTitle);
    m_alert = alert;
    // show returns at once, unlike exec, so the caller is not held up.
    alert->show();
}

}  // namespace qf
