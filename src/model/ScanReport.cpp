/*
 * Maps each scan phase to a fixed English line, with the two counts filled in for indexing only.
 */
#include "ScanReport.h"

namespace qf {

QString ScanPhase::statusText() const
{
    switch (m_kind) {
    case Kind::idle:
        return {};
    case Kind::scanning:
        return QStringLiteral("Scanning PDFs\u2026");
    case Kind::indexing:
        return QStringLiteral("Indexing \u00B7 %1 / %2").arg(m_processed).arg(m_total);
    case Kind::reconciling:
        return QStringLiteral("Reconciling library\u2026");
    case Kind::complete:
        return QStringLiteral("Indexing complete");
    }
    // Reached only if m_kind holds none of the listed kinds; without a default case, compilers can
    // warn when a new kind is not handled above.
    return {};
}

}  // namespace qf
