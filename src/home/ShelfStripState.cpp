/*
 * Splits an ordered shelf list into the parts of the strip: the "All Books" tile, a tile for each
 * shelf up to the limit, and menu entries for the rest. The result is plain data built in one pass
 * that keeps the input order.
 */
#include "ShelfStripState.h"

#include <algorithm>

namespace qf {

ShelfStripState ShelfStripState::make(const std::vector<Shelf>& shelves, const std::optional<Uuid>& activeShelfID,
                                      int visibleShelfLimit)
{
    ShelfStripState state;
    const QString allBooksHint = QStringLiteral("Every indexed PDF in your library.");
    state.allBooks = {std::nullopt, QStringLiteral("library-big"), !activeShelfID.has_value(),
                      QStringLiteral("All Books\n") + allBooksHint, QStringLiteral("All Books"), allBooksHint};
    // A negative limit counts as zero; cast directly, it would become a huge number and every
    // shelf would be a tile.
    const std::size_t limit = std::size_t(std::max(visibleShelfLimit, 0));
    for (std::size_t i = 0; i < shelves.size(); ++i) {
        const Shelf& shelf = shelves[i];
        // False for each shelf when no shelf is active. An active ID that matches no shelf leaves
        // everything inactive, "All Books" included.
        const bool active = activeShelfID == shelf.id;
        // With 7 shelves and a limit of 5, indexes 0 to 4 become tiles and 5 and 6 go to the menu.
        if (i < limit) {
            const QString tip = shelf.description.isEmpty() ? shelf.name : shelf.name + u'\n' + shelf.description;
            state.tiles.push_back({shelf.id, shelf.iconName, active, tip, shelf.name, shelf.description});
        } else {
            state.moreShelves.push_back({shelf.id, shelf.name, shelf.iconName, active});
            state.moreShelvesHighlighted = state.moreShelvesHighlighted || active;
        }
    }
    return state;
}

}  // namespace qf
