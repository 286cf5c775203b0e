/*
 * Translates a scan phase into the texts, numbers and flags that the one-line status shows. Idle
 * and complete phases return the default state, which is hidden.
 */
#include "ScanStatusState.h"

namespace qf {

ScanStatusState ScanStatusState::forPhase(const ScanPhase& phase)
{
    ScanStatusState state;
    switch (phase.kind()) {
    case ScanPhase::Kind::idle:
    case ScanPhase::Kind::complete:
        return state;
    case ScanPhase::Kind::scanning:
        state.title = QStringLiteral("Scanning PDFs\u2026");
        break;
    case ScanPhase::Kind::indexing:
        state.title = QStringLiteral("Indexing");
        // Without a known total there is no fraction to draw, so the spinner is shown instead of
        // the bar and no count is set.
        state.showsProgress = phase.total() > 0;
        break;
    case ScanPhase::Kind::reconciling:
        state.title = QStringLiteral("Reconciling library\u2026");
        break;
    }
    state.shown = true;
    state.accessibilityLabel = phase.statusText();
    state.accessibilityValue = QStringLiteral("In progress");
    if (state.showsProgress) {
        state.processed = double(phase.processed());
        state.total = double(phase.total());
        state.count = QStringLiteral("%1 / %2").arg(phase.processed()).arg(phase.total());
    }
    // Indexing 3 of 40 reads "3 of 40 PDFs" here and "3 / 40" in the visible count; other phases
    // keep "In progress".
    if (phase.kind() == ScanPhase::Kind::indexing && phase.total() >= 1)
        state.accessibilityValue = QStringLiteral("%1 of %2 PDFs").arg(phase.processed()).arg(phase.total());
    return state;
}

}  // namespace qf
