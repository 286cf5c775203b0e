/*
 * Joins an updater to whatever presents its results: each finished check goes to the caller's
 * driver, or to an owned standard one when none was given.
 */
#include "platform/updates/StandardUpdaterController.h"

namespace qf {

// A caller's driver is not owned and must outlive the checks. The updater is the last member, so
// it is destroyed before the standard driver its results go to.
StandardUpdaterController::StandardUpdaterController(bool startingUpdater, const UpdaterDelegate* updaterDelegate,
                                                     UpdateUserDriver* userDriverDelegate,
                                                     UpdaterConfiguration configuration, QString currentVersion,
                                                     Settings& defaults, QObject* parent)
    : QObject(parent)
    , m_standardDriver(userDriverDelegate ? nullptr : std::make_unique<StandardUserDriver>())
    , m_userDriver(userDriverDelegate)
    , m_updater(std::make_unique<Updater>(std::move(configuration), std::move(currentVersion), defaults,
                                          updaterDelegate))
{
    connect(m_updater.get(), &Updater::checkFinished, this,
            [this](const UpdateCheckResult& result, bool userInitiated) {
                userDriver().showCheckResult(result, userInitiated, m_updater->currentVersion());
            });
    // Started only after the connection is made, so no result can arrive unheard.
    if (startingUpdater)
        m_updater->start();
}

StandardUpdaterController::~StandardUpdaterController() = default;

}  // namespace qf
