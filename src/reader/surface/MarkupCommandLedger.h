#pragma once

#include "model/Uuid.h"

#include <QSet>

#include <memory>

namespace qf {

// The markup commands already acted on, by id. It outlives any one bridge, so a command
// still stored in the reader's state is not acted on again by a bridge made for the next
// book.
class MarkupCommandLedger {
public:
    // True the first time an id is seen; false ever after.
    bool consume(const Uuid& id) { return !m_consumed.contains(id) && (m_consumed.insert(id), true); }
    bool isConsumed(const Uuid& id) const { return m_consumed.contains(id); }

    // The one ledger of the process, used by bridges that are given none.
    static std::shared_ptr<MarkupCommandLedger> shared()
    {
        static const auto ledger = std::make_shared<MarkupCommandLedger>();
        return ledger;
    }

private:
    QSet<Uuid> m_consumed;
};

}  // namespace qf
