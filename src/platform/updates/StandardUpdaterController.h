#pragma once

#include "platform/updates/UpdateAlert.h"
#include "platform/updates/Updater.h"

#include <QObject>

#include <memory>

namespace qf {

class Settings;

// Owns the updater and shows what its checks find. Without a user driver of the caller's
// it uses the standard dialog.
class StandardUpdaterController : public QObject {
    Q_OBJECT

public:
    StandardUpdaterController(bool startingUpdater, const UpdaterDelegate* updaterDelegate,
                              UpdateUserDriver* userDriverDelegate, UpdaterConfiguration configuration,
                              QString currentVersion, Settings& defaults, QObject* parent = nullptr);
    ~StandardUpdaterController() override;

    Updater& updater() { return *m_updater; }
    const Updater& updater() const { return *m_updater; }
    UpdateUserDriver& userDriver() { return m_userDriver ? *m_userDriver : *m_standardDriver; }

    void startUpdater() { m_updater->start(); }
    // A user-initiated check; its result is always shown.
    void checkForUpdates() { m_updater->checkForUpdates(); }

private:
    std::unique_ptr<StandardUserDriver> m_standardDriver;
    UpdateUserDriver* m_userDriver;
    std::unique_ptr<Updater> m_updater;
};

}  // namespace qf
