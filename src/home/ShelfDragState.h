#pragma once

#include "model/Uuid.h"

#include <optional>
#include <vector>

namespace qf {

// Where the insertion bar of the shelf books list stands.
struct ShelfDropPlaceholder {
    enum class Edge { before, after };
    Edge edge = Edge::before;
    Uuid bookID;
    bool operator==(const ShelfDropPlaceholder&) const = default;
};

// The shelf books list's drag: which book is dragged and where the bar stands. The state is
// cleared at the end of every drag, dropped or not, so no row stays dimmed.
class ShelfDragState {
public:
    struct Move {
        Uuid dragged;
        Uuid destination;
        bool operator==(const Move&) const = default;
    };

    const std::optional<Uuid>& draggedBookID() const { return m_dragged; }
    const std::optional<ShelfDropPlaceholder>& placeholder() const { return m_placeholder; }
    bool isDragging() const { return m_dragged.has_value(); }

    void begin(const Uuid& bookID) { m_dragged = bookID; }

    // The drag entered the row of `destination`; `order` is the list's current order. Answers the
    // move to make (the caller hands it to the workspace) and sets the bar: after the destination
    // when moving down, before it when moving up. Nothing without a drag, on the dragged book's own
    // row, or when either book is not listed.
    std::optional<Move> enter(const Uuid& destination, const std::vector<Uuid>& order);

    void end()
    {
        m_dragged.reset();
        m_placeholder.reset();
    }

private:
    std::optional<Uuid> m_dragged;
    std::optional<ShelfDropPlaceholder> m_placeholder;
};

}  // namespace qf
