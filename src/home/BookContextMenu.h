#pragma once

#include "HomeMenus.h"
#include "model/Book.h"
#include "model/Shelf.h"
#include "workspace/WorkspaceViewModel.h"

#include <optional>
#include <unordered_set>
#include <vector>

class QMenu;

namespace qf {

// The one menu of a book, wherever a book is shown: the home grid and the shelf books list.
namespace BookContextMenu {

struct Inputs {
    Book book;
    std::vector<Shelf> shelves;
    std::unordered_set<Uuid> bookShelves;  // the shelves that hold the book
    std::optional<Uuid> activeShelfID;
    bool canShowInFileManager = false;
};

struct Actions {
    std::function<void()> rename;
    std::function<void()> showInFileManager;
    std::function<void(const Shelf&)> toggleMembership;
    std::function<void()> newShelf;
    std::function<void(const Shelf&)> moveFromActiveShelf;
    std::function<void()> removeFromActiveShelf;
    std::function<void(WorkspaceViewModel::BookMaintenanceKind)> clearReadingData;
    std::function<void()> removeFromLibrary;
};

// "Using Quirefold title override", "Using PDF metadata title" or "Using filename fallback title".
QString titleSourceNote(const Book& book);

std::vector<MenuItem> items(const Inputs& inputs, const Actions& actions);

// The menu for a book, read from and acting on the workspace.
Inputs inputs(const WorkspaceViewModel& model, const Book& book);
Actions actions(WorkspaceViewModel& model, const Book& book);
std::vector<MenuItem> items(WorkspaceViewModel& model, const Book& book);

}  // namespace BookContextMenu
}  // namespace qf
