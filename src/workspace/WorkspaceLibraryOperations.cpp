// The open library's shelves and books as the workspace shows them and has its store change them.

#include "workspace/WorkspaceViewModel.h"

#include "store/LibraryStore.h"
#include "workspace/StoreContinuation.h"

#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace qf {

// --- Store runner and library operations -------------------------------------------------------

void WorkspaceViewModel::runStoreOperation(bool reloadAfter, StoreOperation operation)
{
    // Shared path for store edits: the operation gets the store and returns a future, and a
    // failure, whether thrown or delivered through that future, ends in the error message. Without
    // a store or an operation, or when the library is found to have vanished, nothing runs.
    const StorePtr store = m_store;
    if (!store || !operation || forgetVanishedLibrary())
        return;
    QFuture<void> written;
    // An operation can throw before it has a future to return. whenFinished would not see that
    // failure, so it is reported here.
    try {
        written = operation(store);
    } catch (...) {
        setErrorMessage(describeError(std::current_exception()));
        return;
    }
    whenFinished(written, this, [this, store, reloadAfter](StoreOutcome<void> outcome) {
        if (!outcome.succeeded())
            return setErrorMessage(outcome.error);
        // The reload reads m_store rather than the captured store: after a close there is nothing
        // to reload, and after a change of library the one in place is read.
        if (reloadAfter && m_store)
            reloadSnapshot(m_store);
    });
}

void WorkspaceViewModel::showLibrary()
{
    // The screen, link source and shelf are all set before the reload is asked for, so the reload
    // finds the home state and not the shelf just left.
    setScreen(Screen::home());
    setReaderLinkSource(std::nullopt);
    setActiveShelfID(std::nullopt);
    setHomeSource(HomeLibrarySource::all());
    if (m_store)
        reloadSnapshot(m_store);
}

void WorkspaceViewModel::selectShelf(const std::optional<Uuid>& shelfID)
{
    setActiveShelfID(shelfID);
    // The active shelf and the home source have to agree: an identifier selects that shelf in
    // both, and none means all books in both.
    setHomeSource(shelfID ? HomeLibrarySource::shelf(*shelfID) : HomeLibrarySource::all());
    if (m_store)
        reloadSnapshot(m_store);
}

void WorkspaceViewModel::openBook(const Book& book)
{
    // The screen stays as it is for these two. A book that needs a password passes and opens in
    // the reader.
    if (book.availability == BookAvailability::unavailable || book.availability == BookAvailability::trashed)
        return;
    // Links copied from the reader later take the source chosen here. It is the active shelf when
    // the membership map lists the book on it, and all books otherwise, also when the map has no
    // entry for the book.
    bool onActiveShelf = false;
    if (m_activeShelfID) {
        const auto entry = m_memberships.find(book.id);
        onActiveShelf = entry != m_memberships.end() && entry->second.contains(*m_activeShelfID);
    }
    setReaderLinkSource(onActiveShelf ? LocalLink::Source::shelf(*m_activeShelfID) : LocalLink::Source::allBooks());
    setScreen(Screen::reader(book));
    presentDuplicateCandidate(book);
}

void WorkspaceViewModel::presentDuplicateCandidate(const Book& book)
{
    const StorePtr store = m_store;
    if (!store)
        return;
    const Uuid generation = m_libraryGeneration;
    whenFinished(store->duplicateCandidate(book.id), this,
                 [this, store, generation](StoreOutcome<std::optional<DuplicateCandidate>> outcome) {
        // An answer for a library that has since been replaced is dropped. A failed lookup stays
        // silent too, because opening the book does not depend on it.
        if (generation != m_libraryGeneration || !outcome.succeeded() || !*outcome.value)
            return;
        setDuplicateCandidate(**outcome.value);
    });
}

bool WorkspaceViewModel::canShowInFinder(const Book& book) const
{
    // Without file access there is no path to show. A file that needs a password can still be
    // shown in its folder, since showing it does not open it.
    return m_access
           && (book.availability == BookAvailability::available
               || book.availability == BookAvailability::passwordRequired);
}

std::optional<QString> WorkspaceViewModel::filePath(const Book& book) const
{
    if (!m_access)
        return std::nullopt;
    return m_access->fileURL(book.relativePath);
}

void WorkspaceViewModel::showInFinder(const Book& book)
{
    if (!canShowInFinder(book))
        return;
    // canShowInFinder has already required m_access, so it can be dereferenced here.
    m_fileRevealer->reveal(m_access->fileURL(book.relativePath), revealFailed());
}

void WorkspaceViewModel::revealInFileManager(const QString& path)
{
    m_fileRevealer->reveal(path, revealFailed());
}

FileRevealer::Failed WorkspaceViewModel::revealFailed()
{
    // The callback may run after this object is gone. The QPointer is null by then and the failure
    // is dropped.
    return [self = QPointer<WorkspaceViewModel>(this)](const QString& folder) {
        if (self)
            self->setErrorMessage(revealFailureMessage(folder));
    };
}

void WorkspaceViewModel::toggleShelfMembership(const Book& book, const Shelf& shelf)
{
    if (!m_store)
        return;
    // Copies of the identifiers are captured, because the operation's work may outlast the
    // caller's book and shelf. Memory is not changed here, so the reload brings in the new
    // membership.
    runStoreOperation(true, [bookID = book.id, shelfID = shelf.id](const StorePtr& store) {
        return store->toggleMembership(bookID, shelfID);
    });
}

void WorkspaceViewModel::moveBookFromActiveShelf(const Book& book, const Shelf& target)
{
    if (!m_activeShelfID)
        return;
    // The source shelf is fixed now; selecting another shelf while the store works does not change
    // where the book is taken from.
    runStoreOperation(true, [bookID = book.id, from = *m_activeShelfID, to = target.id](const StorePtr& store) {
        return store->moveBookBetweenShelves(bookID, from, to);
    });
}

void WorkspaceViewModel::removeBookFromActiveShelf(const Book& book)
{
    if (!m_activeShelfID)
        return;
    runStoreOperation(true, [bookID = book.id, shelfID = *m_activeShelfID](const StorePtr& store) {
        return store->removeFromShelf(bookID, shelfID);
    });
}

bool WorkspaceViewModel::moveBook(const Uuid& draggedID, const Uuid& targetID)
{
    // An order belongs to a shelf, so without an active one there is nothing to rearrange. False
    // tells the caller that no order changed.
    if (!m_activeShelfID || draggedID == targetID)
        return false;
    const auto indexOf = [this](const Uuid& id) {
        return std::find_if(m_books.begin(), m_books.end(), [&](const Book& book) { return book.id == id; });
    };
    const auto dragged = indexOf(draggedID);
    const auto target = indexOf(targetID);
    if (dragged == m_books.end() || target == m_books.end())
        return false;

    BookList reordered = m_books;
    const auto i = dragged - m_books.begin();
    const auto j = target - m_books.begin();
    // The dragged book takes the target's place and the books between shift by one. In A B C D E,
    // dragging B (1) onto D (3) gives A C D B E, and dragging D onto B gives A D B C E.
    if (i < j)
        std::rotate(reordered.begin() + i, reordered.begin() + i + 1, reordered.begin() + j + 1);
    else
        std::rotate(reordered.begin() + j, reordered.begin() + i, reordered.begin() + i + 1);
    std::vector<Uuid> order;
    order.reserve(reordered.size());
    for (const Book& book : reordered)
        order.push_back(book.id);
    setBooks(std::move(reordered));
    // The edit gets a fresh serial, so it can be told apart from a snapshot that was asked for
    // while m_editSerial was still lower.
    m_shelfOrderEdit = std::pair{++m_editSerial, *m_activeShelfID};

    // No reload is needed, as the list in memory already has the order being written.
    runStoreOperation(false, [shelfID = *m_activeShelfID, order = std::move(order)](const StorePtr& store) {
        return store->reorderShelf(shelfID, order);
    });
    // True means the list was rearranged and the write was passed on; a failure of the write shows
    // up later as an error message.
    return true;
}

void WorkspaceViewModel::createShelf(const QString& name, const QString& iconName, const QString& description)
{
    // The waiting book is taken and cleared before anything can fail, so it cannot end up on a
    // later shelf by accident.
    const std::optional<Book> waiting = m_bookForNewShelf;
    setBookForNewShelf(std::nullopt);
    std::optional<Uuid> waitingID;
    if (waiting)
        waitingID = waiting->id;
    if (!waitingID) {
        runStoreOperation(true, [name, iconName, description](const StorePtr& store) {
            return store->createShelf(name, iconName, description);
        });
        return;
    }
    // With a waiting book there are three steps, namely create the shelf, find it and add the
    // book, and the reload has to wait for the last of them. That is why runStoreOperation is not
    // used on this path.
    const StorePtr store = m_store;
    if (!store || forgetVanishedLibrary())
        return;
    QFuture<void> created;
    try {
        created = store->createShelf(name, iconName, description);
    } catch (...) {
        setErrorMessage(describeError(std::current_exception()));
        return;
    }
    // Each step is asked for on the main thread once the one before has ended (see whenFinished).
    const auto ended = [this](StoreOutcome<void> outcome) {
        // Common end of the chain: a failed step shows its message, and success reloads the
        // library in place.
        if (!outcome.succeeded())
            return setErrorMessage(outcome.error);
        if (m_store)
            reloadSnapshot(m_store);
    };
    whenFinished(created, this, [this, store, bookID = *waitingID, ended](StoreOutcome<void> outcome) {
        if (!outcome.succeeded())
            return ended(std::move(outcome));
        // The new shelf is the one with the highest sort order; the book goes on it.
        whenFinished(store->snapshot(std::nullopt), this,
                     [this, store, bookID, ended](StoreOutcome<LibrarySnapshot> snapshot) {
            if (!snapshot.succeeded())
                return ended({snapshot.error});
            // With sort orders 4, 7 and 5 the loop ends on 7. Among equal orders the first one met
            // stays.
            const Shelf* newest = nullptr;
            for (const Shelf& shelf : snapshot.value->shelves)
                if (!newest || shelf.sortOrder > newest->sortOrder)
                    newest = &shelf;
            // The identifier is copied out first, because newest points into the snapshot that the
            // next line gives away.
            const std::optional<Uuid> shelfID = newest ? std::optional(newest->id) : std::nullopt;
            releaseOffMainThread(std::move(snapshot));
            if (!shelfID)
                return ended({});
            QFuture<void> added;
            try {
                added = store->toggleMembership(bookID, *shelfID);
            } catch (...) {
                return ended({describeError(std::current_exception())});
            }
            whenFinished(added, this, ended);
        });
    });
}

void WorkspaceViewModel::updateShelf(const Shelf& shelf, const QString& name, const QString& iconName,
                                     const QString& description)
{
    if (!m_store)
        return;
    runStoreOperation(true, [id = shelf.id, name, iconName, description](const StorePtr& store) {
        return store->updateShelf(id, name, iconName, description);
    });
}

void WorkspaceViewModel::deleteShelf(const Shelf& shelf)
{
    // A shelf about to be deleted is left beforehand, so the reload does not start from a shelf
    // that is gone. With no active shelf the comparison is false.
    if (m_activeShelfID == shelf.id) {
        setActiveShelfID(std::nullopt);
        setHomeSource(HomeLibrarySource::all());
    }
    runStoreOperation(true, [id = shelf.id](const StorePtr& store) { return store->deleteShelf(id); });
}

void WorkspaceViewModel::setDisplayTitle(const Book& book, const std::optional<QString>& title)
{
    if (!m_store)
        return;
    runStoreOperation(true,
                      [title, id = book.id](const StorePtr& store) { return store->setTitleOverride(title, id); });
}

void WorkspaceViewModel::removeBook(const Book& book)
{
    // The reader leaves the book before its deletion is asked for. isReader is tested first
    // because the screen's book is dereferenced.
    if (m_screen.isReader() && m_screen.book()->id == book.id)
        showLibrary();
    runStoreOperation(true, [id = book.id](const StorePtr& store) { return store->deleteBook(id); });
}

void WorkspaceViewModel::updatePageCount(std::int64_t pageCount, const Uuid& bookID)
{
    // Zero or a negative count changes neither memory nor store.
    if (pageCount < 1)
        return;
    // Listed, or the reader's book off the listed shelf: its count is kept and written all the same.
    const auto it = std::find_if(m_books.begin(), m_books.end(), [&](const Book& book) { return book.id == bookID; });
    const bool listed = it != m_books.end();
    const bool read = m_readerBookRow && m_readerBookRow->id == bookID;
    // Stops when each copy held here already has this count, or when there is no copy at all. If
    // the list says 12 and the reader's row says 10, a report of 12 still goes on.
    if ((!listed || it->pageCount == pageCount) && (!read || m_readerBookRow->pageCount == pageCount))
        return;
    // The count is also kept apart from the rows, with its own serial, so it can be compared with
    // the moment a snapshot was asked for.
    m_pageCountEdits.insert_or_assign(bookID, std::pair{++m_editSerial, pageCount});
    if (read) {
        Book row = *m_readerBookRow;
        row.pageCount = pageCount;
        followReaderBook(row);
    }
    if (listed) {
        it->pageCount = pageCount;
        emit bookReplaced(*it);
        emit booksChanged();
    }
    const StorePtr store = m_store;
    if (!store || forgetVanishedLibrary())
        return;
    whenFinished(store->updatePageCount(pageCount, bookID), this, [this, store](StoreOutcome<void> outcome) {
        if (!outcome.succeeded())
            setErrorMessage(outcome.error);
    });
}

}  // namespace qf
