/*
 * Builds the context menu of one book in separate steps. A snapshot of the workspace state and a
 * set of callbacks are gathered first, then turned into a list of entries by code that never
 * touches the workspace itself. The snapshot, the callbacks and the entries hold copies of the
 * book and shelves, so they do not depend on references into the model. The callbacks reach the
 * workspace only when an entry is run, and do nothing if it has gone by then.
 */
#include "BookContextMenu.h"

#include <QPointer>

namespace qf::BookContextMenu {

// The override is tested first, so it wins even when the book's own title came from the PDF. Every
// source other than pdf gets the filename note.
QString titleSourceNote(const Book& book)
{
    if (book.hasTitleOverride())
        return QStringLiteral("Using Quirefold title override");
    if (book.titleSource == Book::MetadataSource::pdf)
        return QStringLiteral("Using PDF metadata title");
    return QStringLiteral("Using filename fallback title");
}


// Reads only its two arguments, so the same inputs and actions give the same menu. A callback may
// be empty: those that need an argument are wrapped below only when they are set.
std::vector<MenuItem> items(const Inputs& in, const Actions& act)
{
    std::vector<MenuItem> menu;
    menu.push_back(MenuItem::command(QStringLiteral("Rename Display Title\u2026"), act.rename));
    menu.push_back(menuNote(titleSourceNote(in.book)));
    menu.push_back(MenuItem::command(QStringLiteral("Show in File Manager"), act.showInFileManager, in.canShowInFileManager));
    menu.push_back(MenuItem::separator());

    std::vector<MenuItem> add;
    for (const Shelf& shelf : in.shelves) {
        MenuItem toggle;
        toggle.title = shelf.name;
        // Membership is tested for each shelf on its own, so a book on two shelves shows two
        // checked entries.
        toggle.checked = in.bookShelves.contains(shelf.id);
        // A lambda around an empty std::function would itself count as set and throw
        // std::bad_function_call when run. The shelf is captured by value because the loop's
        // reference points into the caller's inputs, which may be gone when the entry is chosen.
        if (act.toggleMembership)
            toggle.action = [run = act.toggleMembership, shelf] { run(shelf); };
        add.push_back(std::move(toggle));
    }
    // With no shelves there is nothing to divide, and the submenu holds only the command for a new
    // one.
    if (!in.shelves.empty())
        add.push_back(MenuItem::separator());
    add.push_back(MenuItem::command(QStringLiteral("New Shelf\u2026"), act.newShelf));
    menu.push_back(MenuItem::submenu(QStringLiteral("Add to Shelf"), std::move(add)));

    // Moving and removing need a shelf to leave, so both appear only while one is active. With
    // shelves A, B and C and B active, the targets are A and C. With B alone there is no target,
    // yet the remove command stays.
    if (in.activeShelfID) {
        std::vector<MenuItem> move;
        for (const Shelf& shelf : in.shelves) {
            if (shelf.id == *in.activeShelfID)
                continue;
            std::function<void()> run;
            if (act.moveFromActiveShelf)
                run = [go = act.moveFromActiveShelf, shelf] { go(shelf); };
            move.push_back(MenuItem::command(shelf.name, run));
        }
        // An empty submenu offers nothing: it is left out.
        if (!move.empty())
            menu.push_back(MenuItem::submenu(QStringLiteral("Move from This Shelf to"), std::move(move)));
        menu.push_back(MenuItem::command(QStringLiteral("Remove from This Shelf"), act.removeFromActiveShelf));
    }
    menu.push_back(MenuItem::separator());

    using Kind = WorkspaceViewModel::BookMaintenanceKind;
    // This helper captures by reference, which is fine only because it is called within this
    // function. The inner lambda outlives the call, so it copies the callback and the kind.
    auto clear = [&](QString title, Kind kind) {
        std::function<void()> run;
        if (act.clearReadingData)
            run = [go = act.clearReadingData, kind] { go(kind); };
        return MenuItem::command(std::move(title), run);
    };
    menu.push_back(MenuItem::submenu(QStringLiteral("Clear Reading Data"),
                           {clear(QStringLiteral("Reset Progress\u2026"), Kind::resetProgress),
                            clear(QStringLiteral("Clear Bookmarks\u2026"), Kind::clearBookmarks),
                            clear(QStringLiteral("Clear Highlights\u2026"), Kind::clearHighlights)}));
    menu.push_back(MenuItem::separator());
    menu.push_back(MenuItem::command(QStringLiteral("Remove from Quirefold\u2026"), act.removeFromLibrary));
    return menu;
}

Inputs inputs(const WorkspaceViewModel& model, const Book& book)
{
    Inputs in;
    in.book = book;
    in.shelves = model.shelves();
    // A book without an entry in the memberships keeps the empty set, and no shelf is checked.
    if (auto it = model.memberships().find(book.id); it != model.memberships().end())
        in.bookShelves = it->second;
    in.activeShelfID = model.activeShelfID();
    in.canShowInFileManager = model.canShowInFinder(book);
    return in;
}

Actions actions(WorkspaceViewModel& model, const Book& book)
{
    // The menu may outlive neither the workspace nor act on a stale one.
    QPointer<WorkspaceViewModel> m(&model);
    Actions act;
    act.rename = [m, book] {
        if (m)
            m->setBookToRename(book);
    };
    act.showInFileManager = [m, book] {
        if (m)
            m->showInFinder(book);
    };
    act.toggleMembership = [m, book](const Shelf& shelf) {
        if (m)
            m->toggleShelfMembership(book, shelf);
    };
    act.newShelf = [m, book] {
        if (!m)
            return;
        // The book goes in before the flag, so whatever reacts to the flag finds the right book
        // already set.
        m->setBookForNewShelf(book);
        m->setShowNewShelf(true);
    };
    act.moveFromActiveShelf = [m, book](const Shelf& shelf) {
        if (m)
            m->moveBookFromActiveShelf(book, shelf);
    };
    act.removeFromActiveShelf = [m, book] {
        if (m)
            m->removeBookFromActiveShelf(book);
    };
    act.clearReadingData = [m, book](WorkspaceViewModel::BookMaintenanceKind kind) {
        if (m)
            m->setBookMaintenanceRequest(WorkspaceViewModel::BookMaintenanceRequest{book, kind});
    };
    act.removeFromLibrary = [m, book] {
        if (m)
            m->setBookToRemove(book);
    };
    return act;
}

std::vector<MenuItem> items(WorkspaceViewModel& model, const Book& book)
{
    return items(inputs(model, book), actions(model, book));
}

}  // namespace qf::BookContextMenu
