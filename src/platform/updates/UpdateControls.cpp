/*
 * Computes the titles and states of the update controls from the model, without creating widgets;
 * the results are snapshots and must be computed again when the model changes.
 */
#include "platform/updates/UpdateControls.h"

#include "platform/updates/UpdaterModel.h"

namespace qf {

namespace {
const QString kCheckTitle = QStringLiteral("Check for Updates\u2026");
}

std::optional<UpdatesSectionState> updatesSectionState(const UpdaterModel& model, bool offersBetaChannel)
{
    if (!model.controller())
        return std::nullopt;
    // Initialised by position, so the order must follow the struct's fields.
    UpdatesSectionState state{
        QStringLiteral("Updates"),
        {QStringLiteral("Check for updates automatically"), model.automaticallyChecksForUpdates()},
        std::nullopt,
        {kCheckTitle, model.canCheckForUpdates()},
    };
    if (offersBetaChannel)
        state.betaUpdates = UpdateSwitchState{QStringLiteral("Receive beta updates"), model.receiveBetaUpdates()};
    return state;
}

UpdateButtonState checkForUpdatesButtonState(const UpdaterModel& model)
{
    // A missing controller disables this button, whereas it removes the whole section above.
    return {kCheckTitle, model.controller() != nullptr && model.canCheckForUpdates()};
}

}  // namespace qf
