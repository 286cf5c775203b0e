#pragma once

#include "platform/updates/Updater.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

#include <QMessageBox>

namespace qf {

// What the small dialog after a check says.
struct UpdateAlertContent {
    QString text;
    QString informativeText;
    std::optional<QString> openButtonTitle;  // with a newer version: opens `downloadPage`
    QUrl downloadPage;
    QString closeButtonTitle;

    bool operator==(const UpdateAlertContent&) const = default;
};

// The dialog for a check's result; absent when nothing is shown (a background check
// shows only a newer version).
std::optional<UpdateAlertContent> updateAlertContent(const UpdateCheckResult& result, bool userInitiated,
                                                     const QString& currentVersion);

// Shows what a check found.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;
    virtual void showCheckResult(const UpdateCheckResult& result, bool userInitiated, const QString& currentVersion) = 0;
};

// The standard presentation: one non-modal dialog at a time; a newer result replaces it.
// Its open button hands the download page to the desktop's browser; nothing is downloaded.
class StandardUserDriver : public UpdateUserDriver {
public:
    ~StandardUserDriver() override;
    void showCheckResult(const UpdateCheckResult& result, bool userInitiated, const QString& currentVersion) override;
    QMessageBox* currentAlert() const { return m_alert; }

private:
    QPointer<QMessageBox> m_alert;
};

}  // namespace qf
