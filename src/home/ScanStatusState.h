#pragma once

#include "model/ScanReport.h"

#include <QString>

#include <optional>

namespace qf {

// What the one-line scan status shows for a phase.
struct ScanStatusState {
    bool shown = false;
    bool showsProgress = false;  // a determinate bar instead of the spinner
    double processed = 0;
    double total = 0;
    QString title;
    std::optional<QString> count;  // "3 / 40"
    QString accessibilityLabel;
    QString accessibilityValue;

    static ScanStatusState forPhase(const ScanPhase& phase);
    bool operator==(const ScanStatusState&) const = default;
};

}  // namespace qf
