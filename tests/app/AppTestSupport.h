/*
 * Helpers shared by the app tests: one packs books and shelves into a library snapshot with a
 * fixed library ID, the others look up a menu item or an action by its exact text and give null
 * when nothing matches.
 */
#pragma once

#include "home/HomeTestSupport.h"
#include "workspace/WorkspaceTestSupport.h"
#include "model/AppShortcut.h"
#include "platform/ui/MenuItem.h"

#include <QAction>
#include <QMenu>

#include <vector>

namespace qf::test {

// A snapshot of the given books and shelves, nothing read yet.
inline LibrarySnapshot snapshotOf(std::vector<Book> books, std::vector<Shelf> shelves = {})
{
    LibrarySnapshot snapshot;
    snapshot.books = std::move(books);
    snapshot.shelves = std::move(shelves);
    snapshot.libraryID = LibraryID{numberedID(99, 0xC0)};
    return snapshot;
}

// Searches depth first, so a parent wins over its own children. The result points into items and
// is valid only while that vector is unchanged.
inline const MenuItem* findItem(const std::vector<MenuItem>& items, const QString& title)
{
    for (const MenuItem& item : items) {
        if (item.title == title)
            return &item;
        if (const MenuItem* inner = findItem(item.children, title))
            return inner;
    }
    return nullptr;
}

inline QAction* findAction(QWidget* root, const QString& text)
{
    for (QAction* action : root->findChildren<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

}  // namespace qf::test
