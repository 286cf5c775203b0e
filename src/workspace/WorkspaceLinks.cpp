/*
 * Puts local links to bookmarks and annotations on the clipboard, follows such links back to a
 * page, and merges pairs of duplicate books. Copying picks a link source, has the store create an
 * alias for it and the target, and hands the resulting URL to the clipboard. Opening goes the
 * other way: the URL is parsed, held back while no library is ready, resolved to a destination and
 * checked against a fresh snapshot before the book opens. The store steps are chained with
 * whenFinished, and their final results are used only while the library generation taken at the
 * start still holds.
 */
#include "workspace/WorkspaceViewModel.h"

#include "store/LibraryStore.h"
#include "workspace/CacheOrder.h"
#include "workspace/StoreContinuation.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace qf {

namespace {

// Serves as the message shown and as a marker: resolveDuplicate compares an error with this text
// to tell a merge that did nothing from other failures. Both uses need the same wording, hence one
// constant.
constexpr auto notMergedMessage = "These copies could not be merged because one of them is no longer in the library.";

}  // namespace

// --- Local links ------------------------------------------------------------------------------

std::optional<LocalLink::Source> WorkspaceViewModel::linkSource(const Book& book) const
{
    // The source was chosen when openBook ran; without it or the library's identifier there is
    // nothing to build a link from.
    if (!m_libraryID || !m_readerLinkSource)
        return std::nullopt;
    if (m_readerLinkSource->isAllBooks())
        return LocalLink::Source::allBooks();
    // A shelf source counts only while the book is still on that shelf. resolveLocalLink refuses a
    // link to a shelf the book has left, so none is offered here.
    const auto entry = m_memberships.find(book.id);
    if (entry == m_memberships.end() || !entry->second.contains(*m_readerLinkSource->shelfID()))
        return std::nullopt;
    return m_readerLinkSource;
}

bool WorkspaceViewModel::canCopyLocalLink(const Book& book) const
{
    return linkSource(book).has_value();
}

void WorkspaceViewModel::copyLocalLinkToPage(const Book& book, std::int64_t page)
{
    const std::optional<LocalLink::Source> source = linkSource(book);
    const StorePtr store = m_store;
    if (!source || !store || forgetVanishedLibrary())
        return;
    const Uuid generation = m_libraryGeneration;
    // The alias needs a bookmark to point at, so the store is first asked for one on this page and
    // the alias is requested with the identifier it returns.
    whenFinished(store->ensureBookmark(book.id, page), this,
                 [this, store, generation, bookID = book.id, source = *source](StoreOutcome<PageBookmark> ensured) {
        if (generation != m_libraryGeneration)
            return;
        if (!ensured.succeeded())
            return setErrorMessage(ensured.error);
        const PageBookmark& bookmark = *ensured.value;
        std::vector<PageBookmark> list;
        // The work is done on a copy, which writeBookmarks puts back together with the edit note
        // and the signal. A book without a cached list starts from an empty one.
        if (const auto cached = m_bookmarks.find(bookID); cached != m_bookmarks.end())
            list = cached->second;
        const bool known =
            std::any_of(list.begin(), list.end(), [&](const PageBookmark& b) { return b.id == bookmark.id; });
        // The store may hand back a bookmark that is already listed. Inserting it again would show
        // it twice.
        if (!known) {
            insertInOrder(list, bookmark);
            writeBookmarks(bookID, std::move(list));
        }
        whenFinished(store->createLocalLinkAlias(source, LocalLink::Target::bookmark(bookmark.id)), this,
                     [this, generation](StoreOutcome<LocalLink> alias) {
            // Checked again, because the library can be replaced between the two steps as well.
            if (generation != m_libraryGeneration)
                return;
            if (!alias.succeeded())
                return setErrorMessage(alias.error);
            copyLocalLinkToClipboard(*alias.value);
        });
    });
}

void WorkspaceViewModel::copyLocalLinkToBookmark(const PageBookmark& bookmark, const Book& book)
{
    const std::optional<LocalLink::Source> source = linkSource(book);
    // The source was worked out for this book. A bookmark of another book would give a link whose
    // shelf and target do not belong together.
    if (!source || bookmark.bookID != book.id)
        return;
    copyLinkToTarget(*source, LocalLink::Target::bookmark(bookmark.id));
}

void WorkspaceViewModel::copyLocalLinkToAnnotation(const ReaderAnnotation& annotation, const Book& book)
{
    const std::optional<LocalLink::Source> source = linkSource(book);
    // Same rule as for bookmarks: source and target must concern one book.
    if (!source || annotation.bookID != book.id)
        return;
    copyLinkToTarget(*source, LocalLink::Target::annotation(annotation.id));
}

void WorkspaceViewModel::copyLinkToTarget(const LocalLink::Source& source, const LocalLink::Target& target)
{
    const StorePtr store = m_store;
    if (!store || forgetVanishedLibrary())
        return;
    // The target already has its identifier, so one store call is enough here, unlike
    // copyLocalLinkToPage, which first has to make sure of a bookmark.
    const Uuid generation = m_libraryGeneration;
    whenFinished(store->createLocalLinkAlias(source, target), this,
                 [this, store, generation](StoreOutcome<LocalLink> alias) {
        if (generation != m_libraryGeneration)
            return;
        if (!alias.succeeded())
            return setErrorMessage(alias.error);
        copyLocalLinkToClipboard(*alias.value);
    });
}

void WorkspaceViewModel::copyLocalLinkToClipboard(const LocalLink& link)
{
    const std::optional<QString> url = link.url();
    // The clipboard is not touched when the link yields no URL. That case and a refusal by the
    // clipboard share one message.
    if (!url || !m_clipboard->setPlainText(*url))
        setErrorMessage(QStringLiteral("The local link could not be copied to the clipboard."));
}

void WorkspaceViewModel::openLocalLink(const LocalLink& link)
{
    // While a library opens, the link waits for it (or, when it is refused, for the one in place).
    if (!m_store || m_isOpeningLibrary) {
        setPendingLocalLink(link);
        return;
    }
    resolveLocalLink(link, m_store);
}

void WorkspaceViewModel::openLocalLink(const QString& url)
{
    // An optional, because the link is built inside the try block and used after it.
    std::optional<LocalLink> link;
    try {
        link.emplace(LocalLink::parse(url));
    } catch (const LocalLink::ParseError& error) {
        setErrorMessage(error.description());
        return;
    }
    openLocalLink(*link);
}

void WorkspaceViewModel::resolveLocalLink(const LocalLink& link, const StorePtr& store)
{
    if (!store)
        return;
    const Uuid generation = m_libraryGeneration;

    // With the destination known: check it against a fresh snapshot and open the book there.
    auto openDestination = [this, store, generation](const LocalLink::Destination& destination) {
        // Both serials are read before the snapshot is asked for and travel with it to
        // applySnapshotReadAt. If edits is 7 here and m_editSerial is 9 on arrival, edits 8 and 9
        // were made after the request and the snapshot may lack them.
        const std::uint64_t resetSerial = m_resetSerial;
        const std::uint64_t edits = m_editSerial;
        // Asks for the link's own shelf, not the active one, since the workspace moves there only
        // after the checks have passed.
        whenFinished(store->snapshot(destination.source.shelfID(), readerBookID()), this,
                     [this, store, generation, destination, resetSerial, edits](StoreOutcome<LibrarySnapshot> outcome) {
            if (generation != m_libraryGeneration)
                return;
            if (!outcome.succeeded())
                return setErrorMessage(outcome.error);
            // A reference into outcome, good until outcome.take() below gives the snapshot away.
            const LibrarySnapshot& snapshot = *outcome.value;
            // The destination carries its library's identifier, so a link made elsewhere is
            // refused before its shelf or book is looked for.
            if (snapshot.libraryID != destination.libraryID)
                return setErrorMessage(QStringLiteral("This local link belongs to a different Quirefold library."));
            // A link to all books has no shelf identifier and skips both the shelf and the
            // membership check.
            if (const std::optional<Uuid> shelfID = destination.source.shelfID()) {
                const bool shelfExists = std::any_of(snapshot.shelves.begin(), snapshot.shelves.end(),
                                                     [&](const Shelf& shelf) { return shelf.id == *shelfID; });
                if (!shelfExists)
                    return setErrorMessage(QStringLiteral("The shelf for this local link no longer exists."));
                const auto membership = snapshot.memberships.find(destination.bookID);
                if (membership == snapshot.memberships.end() || !membership->second.contains(*shelfID))
                    return setErrorMessage(QStringLiteral("This book is no longer in the linked shelf."));
            }
            const auto book = std::find_if(snapshot.books.begin(), snapshot.books.end(),
                                           [&](const Book& b) { return b.id == destination.bookID; });
            if (book == snapshot.books.end())
                return setErrorMessage(QStringLiteral("This book no longer exists."));
            if (book->availability == BookAvailability::unavailable)
                return setErrorMessage(QStringLiteral("The PDF for this local link is no longer available."));

            // The destination names a mark and not a page. The page comes from the snapshot's copy
            // of that mark and stays empty if the mark was deleted.
            std::optional<std::int64_t> page;
            if (destination.target.kind == LocalLink::Target::Kind::bookmark) {
                if (const auto list = snapshot.bookmarks.find(book->id); list != snapshot.bookmarks.end())
                    for (const PageBookmark& bookmark : list->second)
                        if (bookmark.id == destination.target.id) {
                            page = bookmark.pageIndex;
                            break;
                        }
            } else if (const auto list = snapshot.annotations.find(book->id); list != snapshot.annotations.end()) {
                for (const ReaderAnnotation& annotation : list->second)
                    if (annotation.id == destination.target.id) {
                        page = annotation.pageIndex;
                        break;
                    }
            }
            // This is the last check. Up to here nothing but the error message has been touched,
            // so a refused link leaves the screen and shelf as they were.
            if (!page)
                return setErrorMessage(
                    QStringLiteral("The bookmarked page or highlight for this local link no longer exists."));

            // Copied now, because book points into the snapshot that is handed over below.
            const Book target = *book;
            if (const std::optional<Uuid> shelfID = destination.source.shelfID()) {
                setActiveShelfID(*shelfID);
                setHomeSource(HomeLibrarySource::shelf(*shelfID));
            } else {
                setActiveShelfID(std::nullopt);
                setHomeSource(HomeLibrarySource::all());
            }
            applySnapshotReadAt(outcome.take(), resetSerial, edits);
            // Comes last, since it starts from the cached reading state, and openBook reads the
            // active shelf and the memberships to choose the next link source.
            openBookAtPage(target, *page);
        });
    };

    // A legacy link holds its whole destination and needs no alias lookup.
    if (const std::optional<LocalLink::Destination> destination = link.route.legacyDestination())
        return openDestination(*destination);
    const QString alias = link.route.aliasText().value_or(QString());
    // openDestination is captured by value, because this function may have returned before the
    // answer arrives.
    whenFinished(store->resolveLocalLinkAlias(alias), this,
                 [this, generation, openDestination](StoreOutcome<std::optional<LocalLink::Destination>> outcome) {
        if (generation != m_libraryGeneration)
            return;
        if (!outcome.succeeded())
            return setErrorMessage(outcome.error);
        // The lookup itself can succeed and still find nothing for the alias; that gets its own
        // message.
        if (!*outcome.value)
            return setErrorMessage(QStringLiteral("This local link no longer exists."));
        openDestination(**outcome.value);
    });
}

// --- Duplicates -------------------------------------------------------------------------------

void WorkspaceViewModel::checkContentDuplicate(const Book& book, const QString& filePath)
{
    const StorePtr store = m_store;
    if (!store || forgetVanishedLibrary())
        return;
    const Uuid generation = m_libraryGeneration;
    whenFinished(store->detectContentDuplicate(book, filePath), this,
                 [this, store, generation](StoreOutcome<std::optional<DuplicateCandidate>> outcome) {
        // As in presentDuplicateCandidate, a failure or an empty answer passes without a message,
        // and an answer for a replaced library is ignored.
        if (generation != m_libraryGeneration || !outcome.succeeded() || !*outcome.value)
            return;
        setDuplicateCandidate(**outcome.value);
    });
}

void WorkspaceViewModel::resolveDuplicate(const Uuid& keeping, const Uuid& titleFrom, const Uuid& authorFrom)
{
    const StorePtr store = m_store;
    if (!store || !m_duplicateCandidate || forgetVanishedLibrary())
        return;
    // The candidate is copied, so all later steps work on the same pair even if
    // m_duplicateCandidate changes in the meantime.
    const DuplicateCandidate candidate = *m_duplicateCandidate;
    const auto isOfPair = [&](const Uuid& id) { return id == candidate.firstBookID || id == candidate.secondBookID; };
    // The store leaves everything as it was for a book outside the pair; that is no merge.
    if (!isOfPair(keeping) || !isOfPair(titleFrom) || !isOfPair(authorFrom)) {
        setErrorMessage(
            QStringLiteral("These copies could not be merged: the chosen book is not one of the two copies."));
        return;
    }
    // keeping is known to be one of the pair, so the other one goes: for the pair A and B, keeping
    // B merges A away.
    const Uuid mergedAway = keeping == candidate.firstBookID ? candidate.secondBookID : candidate.firstBookID;
    const Uuid generation = m_libraryGeneration;
    // The sheet shows each copy's display title as listed here: that text is what the user chose.
    std::optional<QString> shownTitle;
    // If the title's book is not in the current list, shownTitle stays empty and is passed to the
    // store that way.
    for (const Book& book : m_books)
        if (book.id == titleFrom) {
            shownTitle = book.displayTitle();
            break;
        }

    // The store merges nothing, and reports nothing, when a copy has left the library: both
    // copies are looked for first, and the merged-away one must be gone afterwards.
    const auto listed = [](const LibrarySnapshot& snapshot, const Uuid& id) {
        return std::any_of(snapshot.books.begin(), snapshot.books.end(),
                           [&](const Book& book) { return book.id == id; });
    };
    // Single end of all paths, for success and failure alike. It is shared because both notMerged
    // and the last continuation hold on to it.
    const auto finishMerge = std::make_shared<std::function<void(StoreOutcome<LibrarySnapshot>)>>(
        [this, store, generation, mergedAway, listed](StoreOutcome<LibrarySnapshot> outcome) {
        if (generation != m_libraryGeneration)
            return;
        const QString notMerged = QString::fromUtf8(notMergedMessage);
        // Calls that succeed do not prove a merge: if the merged-away copy is still in the closing
        // snapshot, nothing was merged. A failed outcome counts as the same case when its text is
        // the marker message.
        const bool nothingMerged =
            outcome.succeeded() ? listed(*outcome.value, mergedAway) : outcome.error == notMerged;
        if (!outcome.succeeded() || nothingMerged) {
            setErrorMessage(nothingMerged ? notMerged : outcome.error);
            // The library in memory may still name a copy that is gone.
            if (nothingMerged && m_store)
                reloadSnapshot(m_store);
            releaseOffMainThread(std::move(outcome));
            return;
        }

        // The merged-away copy leaves the list and the memberships at once, without waiting for
        // the reload further down.
        BookList remaining = m_books;
        std::erase_if(remaining, [&](const Book& book) { return book.id == mergedAway; });
        setBooks(std::move(remaining));
        m_memberships.erase(mergedAway);
        emit membershipsChanged();
        // The reader cannot stay on a copy that no longer exists.
        if (m_screen.isReader() && m_screen.book()->id == mergedAway)
            showLibrary();
        // Cleared after a successful merge alone; the failure branch above returns with the
        // candidate still set, so the choice can be made again.
        setDuplicateCandidate(std::nullopt);
        if (m_store)
            reloadSnapshot(m_store);
        releaseOffMainThread(std::move(outcome));
    });
    const auto notMerged = [finishMerge](QString error) {
        // Wraps the text as a failed outcome, so early failures also pass the generation check and
        // the reload in finishMerge.
        StoreOutcome<LibrarySnapshot> outcome;
        outcome.error = std::move(error);
        (*finishMerge)(std::move(outcome));
    };
    // Each step is asked for on the main thread once the one before has ended (see whenFinished).
    whenFinished(store->snapshot(std::nullopt), this,
                 [this, store, candidate, keeping, titleFrom, authorFrom, shownTitle, listed, finishMerge,
                  notMerged](StoreOutcome<LibrarySnapshot> before) {
        if (!before.succeeded())
            return notMerged(before.error);
        // Worked out before the snapshot is released on the next line.
        const bool bothListed =
            listed(*before.value, candidate.firstBookID) && listed(*before.value, candidate.secondBookID);
        releaseOffMainThread(std::move(before));
        if (!bothListed)
            return notMerged(QString::fromUtf8(notMergedMessage));
        QFuture<void> resolved;
        try {
            resolved = store->resolveDuplicate(candidate, keeping, titleFrom, authorFrom, shownTitle);
        } catch (...) {
            return notMerged(describeError(std::current_exception()));
        }
        whenFinished(resolved, this, [this, store, finishMerge, notMerged](StoreOutcome<void> done) {
            if (!done.succeeded())
                return notMerged(done.error);
            // The closing snapshot comes from the store that was asked to merge and not from
            // m_store, so the check concerns the right library.
            whenFinished(store->snapshot(std::nullopt), this,
                         [finishMerge](StoreOutcome<LibrarySnapshot> after) { (*finishMerge)(std::move(after)); });
        });
    });
}

}  // namespace qf
