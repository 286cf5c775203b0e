#pragma once

#include "model/Shelf.h"
#include "model/Uuid.h"

#include <QString>

#include <optional>
#include <vector>

namespace qf {

// The shelf strip above the shelf books list: "All Books", the first shelves as tiles, the rest
// in "More Shelves", then "New Shelf".
struct ShelfStripTile {
    std::optional<Uuid> shelfID;  // none for "All Books"
    QString iconName;
    bool isActive = false;  // drawn in the accent colour, selected for assistive technology
    QString toolTip;
    QString accessibleName;
    QString accessibleDescription;
    bool operator==(const ShelfStripTile&) const = default;
};

struct ShelfStripMenuItem {
    Uuid shelfID;
    QString name;
    QString iconName;
    bool isChecked = false;
    bool operator==(const ShelfStripMenuItem&) const = default;
};

struct ShelfStripState {
    ShelfStripTile allBooks;
    std::vector<ShelfStripTile> tiles;
    std::vector<ShelfStripMenuItem> moreShelves;  // empty: no "More Shelves" button
    bool moreShelvesHighlighted = false;           // the active shelf is in the menu

    static constexpr int sidebarVisibleShelfLimit = 5;
    static ShelfStripState make(const std::vector<Shelf>& shelves, const std::optional<Uuid>& activeShelfID,
                                int visibleShelfLimit);
    bool operator==(const ShelfStripState&) const = default;
};

}  // namespace qf
