#pragma once

#include <QString>

#include <optional>

namespace qf {

class UpdaterModel;

struct UpdateSwitchState {
    QString title;
    bool isOn = false;
    bool operator==(const UpdateSwitchState&) const = default;
};

struct UpdateButtonState {
    QString title;
    bool isEnabled = false;
    bool operator==(const UpdateButtonState&) const = default;
};

// The "Updates" settings section: absent while updates are not configured.
struct UpdatesSectionState {
    QString header;
    UpdateSwitchState automaticChecks;
    std::optional<UpdateSwitchState> betaUpdates;  // only when the beta channel is offered
    UpdateButtonState checkButton;
    bool operator==(const UpdatesSectionState&) const = default;
};

std::optional<UpdatesSectionState> updatesSectionState(const UpdaterModel& model, bool offersBetaChannel);

// The stand-alone "Check for Updates…" item, disabled for good without a controller.
UpdateButtonState checkForUpdatesButtonState(const UpdaterModel& model);

}  // namespace qf
