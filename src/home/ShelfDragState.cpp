/*
 * Turns a drag entering a row into the reorder to make and changes only the placeholder; an early
 * return leaves the bar where it stood.
 */
#include "ShelfDragState.h"

#include <algorithm>

namespace qf {

std::optional<ShelfDragState::Move> ShelfDragState::enter(const Uuid& destination, const std::vector<Uuid>& order)
{
    if (!m_dragged || *m_dragged == destination)
        return std::nullopt;
    const auto from = std::find(order.begin(), order.end(), *m_dragged);
    const auto to = std::find(order.begin(), order.end(), destination);
    if (from == order.end() || to == order.end())
        return std::nullopt;
    // With order A, B, C, dragging A onto C gives after C, and dragging C onto A gives before A.
    const auto edge = from < to ? ShelfDropPlaceholder::Edge::after : ShelfDropPlaceholder::Edge::before;
    m_placeholder = ShelfDropPlaceholder{edge, destination};
    return Move{*m_dragged, destination};
}

}  // namespace qf
