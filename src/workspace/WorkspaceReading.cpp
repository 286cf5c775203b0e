/*
 * Keeps reading positions, covered pages, bookmarks and annotations in memory and has the store
 * write the changes. The usual path is to change the cached entry, emit its signal and then pass
 * the change to the store, so the views do not wait for the write. Edits to bookmarks and
 * annotations are noted per book. Resets are kept with a serial and a date, which lets later code
 * recognise positions and store answers that come from before a reset.
 */
#include "workspace/WorkspaceViewModel.h"

#include "model/Date.h"
#include "store/LibraryStore.h"
#include "workspace/CacheOrder.h"
#include "workspace/StoreContinuation.h"

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

// A position that is not a number would be stored and handed to the page view.
std::optional<double> finiteOrNone(std::optional<double> value)
{
    // isfinite refuses the infinities as well as NaN; they all become no position.
    if (value && !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// The cached copy of an annotation; none when its book's list or the annotation is not cached.
ReaderAnnotation* cachedAnnotation(WorkspaceViewModel::AnnotationMap& annotations, const ReaderAnnotation& annotation)
{
    const auto cached = annotations.find(annotation.bookID);
    if (cached == annotations.end())
        return nullptr;
    auto& list = cached->second;
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const ReaderAnnotation& a) { return a.id == annotation.id; });
    // The pointer leads into the cached list itself, so it holds only until that list gains or
    // loses entries or is replaced.
    return it != list.end() ? &*it : nullptr;
}

}  // namespace

bool WorkspaceViewModel::isMeaningfulReadingChange(const ReadingState& cached, const ReadingState& next)
{
    // Scroll position and date are not compared. A report that differs in these alone leaves the
    // cache and its signal untouched, though saveReadingState still sends it to the store.
    if (cached.pageIndex != next.pageIndex || cached.displayMode != next.displayMode)
        return true;
    // Gaining or losing a zoom counts as a change. After this test both have one or neither has.
    if (cached.zoomScale.has_value() != next.zoomScale.has_value())
        return true;
    // NaN differs from everything.
    return cached.zoomScale && !(*cached.zoomScale == *next.zoomScale);
}

void WorkspaceViewModel::writeReadingState(const ReadingState& state)
{
    m_readingStates.insert_or_assign(state.bookID, state);
    emit readingStatesChanged();
}

void WorkspaceViewModel::writeCoverage(const ReadingCoverage& coverage)
{
    m_readingCoverage.insert_or_assign(coverage.bookID(), coverage);
    emit readingCoverageChanged();
}

void WorkspaceViewModel::writeBookmarks(const Uuid& bookID, std::vector<PageBookmark> list)
{
    // The edit note goes with each change of the list; code that changes a cached list in place,
    // such as removeBookmark, has to make the note itself.
    noteBookmarksEdited(bookID);
    m_bookmarks.insert_or_assign(bookID, std::move(list));
    emit bookmarksChanged();
}

void WorkspaceViewModel::writeAnnotations(const Uuid& bookID, std::vector<ReaderAnnotation> list)
{
    noteAnnotationsEdited(bookID);
    m_annotations.insert_or_assign(bookID, std::move(list));
    emit annotationsChanged();
}

void WorkspaceViewModel::saveReadingState(const ReadingState& reported)
{
    // No page comes before the first; the store refuses a negative bookmark page the same way.
    if (reported.pageIndex < 0)
        return;
    // Looked up before anything is written, because the state in place is needed twice: to fill in
    // for an unusable zoom and to judge the change. With 1.25 cached, a reported zoom of NaN
    // becomes 1.25; with nothing cached it becomes none.
    const auto cached = m_readingStates.find(reported.bookID);
    ReadingState state = reported;
    state.scrollPosition = finiteOrNone(state.scrollPosition);
    // A zoom that is not a number tells nothing about the zoom: the one in place stays.
    if (state.zoomScale && !std::isfinite(*state.zoomScale))
        state.zoomScale = cached != m_readingStates.end() ? cached->second.zoomScale : std::nullopt;

    // A position taken before the book's progress was reset is stale.
    if (const auto reset = m_resets.find(state.bookID);
        reset != m_resets.end() && state.updatedAt < reset->second.second)
        return;

    // Reports older than the book's last reset have been dropped by now; one with exactly the
    // reset's date gets through.
    if (cached == m_readingStates.end() || isMeaningfulReadingChange(cached->second, state))
        writeReadingState(state);
    // Each accepted report is written, even when the cache was left alone, so the stored scroll
    // position keeps up.
    runStoreOperation(false, [state](const StorePtr& store) { return store->saveReadingState(state); });
}

void WorkspaceViewModel::setDisplayMode(ReaderDisplayMode mode, const Book& book)
{
    const auto cached = m_readingStates.find(book.id);
    ReadingState state = cached != m_readingStates.end() ? cached->second : ReadingState(book.id);
    state.displayMode = mode;
    // A fresh date is needed, or saveReadingState could take the cached one for a position from
    // before a reset.
    state.updatedAt = currentDate();
    saveReadingState(state);
}

void WorkspaceViewModel::openBookAtPage(const Book& book, std::int64_t page)
{
    const auto cached = m_readingStates.find(book.id);
    ReadingState state = cached != m_readingStates.end() ? cached->second : ReadingState(book.id);
    state.pageIndex = page;
    // The old scroll position belonged to the page being left and would be wrong on the new one.
    state.scrollPosition = std::nullopt;
    state.updatedAt = currentDate();
    saveReadingState(state);
    // Set before openBook switches the screen, so the reader has its target when it appears.
    m_reader->setTargetPage(page);
    openBook(book);
}

void WorkspaceViewModel::recordPageCovered(const Uuid& bookID, std::int64_t page, std::int64_t pageCount)
{
    // Pages count from zero: with a pageCount of 10, pages 0 to 9 pass and 10 is refused. A count
    // of zero refuses them all.
    if (page < 0 || page >= pageCount)
        return;
    const auto cached = m_readingCoverage.find(bookID);
    ReadingCoverage coverage = cached != m_readingCoverage.end() ? cached->second : ReadingCoverage(bookID, {});
    // A page already covered ends here, so scrolling back and forth does not write it again.
    if (coverage.contains(page))
        return;
    coverage.insert(page);
    writeCoverage(coverage);

    const StorePtr store = m_store;
    if (!store || forgetVanishedLibrary())
        return;
    // Taken before the request, to be compared with the serial of a later reset. If it is 3 here
    // and the book is then reset, that reset gets a serial of at least 4 and the answer is
    // dropped.
    const std::uint64_t resetSerial = m_resetSerial;
    const Uuid generation = m_libraryGeneration;
    whenFinished(store->recordPageCovered(bookID, page, pageCount), this,
                 [this, store, bookID, resetSerial, generation](StoreOutcome<ReadingCoverage> outcome) {
        if (generation != m_libraryGeneration)
            return;  // the book's library is no longer the one in place
        if (!outcome.succeeded())
            return setErrorMessage(outcome.error);
        // Written before a reset of the book: its pages are no longer read.
        if (const auto reset = m_resets.find(bookID); reset != m_resets.end() && reset->second.first > resetSerial)
            return;
        const auto current = m_readingCoverage.find(bookID);
        // Merged and not replaced: if page 5 was covered while the answer for page 4 was on its
        // way, replacing would lose page 5.
        ReadingCoverage merged = current != m_readingCoverage.end() ? current->second : ReadingCoverage(bookID, {});
        merged.merge(*outcome.value);
        writeCoverage(merged);
    });
}

void WorkspaceViewModel::toggleBookmark(const Book& book, std::int64_t page)
{
    // The store toggles nothing on a negative page; neither does the list in memory.
    if (page < 0)
        return;
    std::vector<PageBookmark> list;
    if (const auto cached = m_bookmarks.find(book.id); cached != m_bookmarks.end())
        list = cached->second;
    // Bookmarks are matched by page and not by identifier, so toggling a marked page removes its
    // bookmark.
    const auto existing = std::find_if(list.begin(), list.end(),
                                       [&](const PageBookmark& bookmark) { return bookmark.pageIndex == page; });
    // A new bookmark gets its identifier here and the store takes the same one, so that a
    // link copied to it before the next reload finds it.
    const Uuid newID = Uuid::random();
    const Date createdAt = currentDate();
    if (existing != list.end()) {
        list.erase(existing);
    } else {
        insertInOrder(list, PageBookmark{newID, book.id, page, std::nullopt, QString(), createdAt});
    }
    writeBookmarks(book.id, std::move(list));
    // The store toggles on its own data, so it gets the identifier and date in both cases,
    // although the list here uses them just when adding.
    runStoreOperation(false, [bookID = book.id, page, newID, createdAt](const StorePtr& store) {
        return store->toggleBookmark(bookID, page, newID, createdAt);
    });
}

void WorkspaceViewModel::saveBookmark(const Uuid& bookID, std::int64_t page, const QString& note)
{
    const QString trimmed = note.trimmed();
    // The store refuses a negative page with its error; the list in memory gets no bookmark for it.
    if (page < 0) {
        runStoreOperation(false, [bookID, page, trimmed](const StorePtr& store) {
            // The conversion gives the QFuture<void> that runStoreOperation expects.
            return QFuture<void>(store->saveBookmarkNote(bookID, page, trimmed));
        });
        return;
    }
    std::vector<PageBookmark> list;
    if (const auto cached = m_bookmarks.find(bookID); cached != m_bookmarks.end())
        list = cached->second;
    const auto existing = std::find_if(list.begin(), list.end(),
                                       [&](const PageBookmark& bookmark) { return bookmark.pageIndex == page; });
    if (existing != list.end()) {
        // An existing bookmark keeps its identifier and creation date; its note alone changes.
        existing->note = trimmed;
    } else {
        insertInOrder(list, PageBookmark{Uuid::random(), bookID, page, std::nullopt, trimmed, currentDate()});
    }
    writeBookmarks(bookID, std::move(list));
    // The identifier made above is not passed to the store, unlike in toggleBookmark. The reload
    // therefore brings in the bookmark as the store has it.
    runStoreOperation(true, [bookID, page, trimmed](const StorePtr& store) {
        return QFuture<void>(store->saveBookmarkNote(bookID, page, trimmed));
    });
}

void WorkspaceViewModel::removeBookmark(const Uuid& bookID, std::int64_t page)
{
    // Without a cached list there is nothing to change in memory, but the store is still asked to
    // remove the bookmark.
    if (const auto cached = m_bookmarks.find(bookID); cached != m_bookmarks.end()) {
        std::erase_if(cached->second, [&](const PageBookmark& bookmark) { return bookmark.pageIndex == page; });
        noteBookmarksEdited(bookID);
    }
    emit bookmarksChanged();
    runStoreOperation(true, [bookID, page](const StorePtr& store) { return store->removeBookmark(bookID, page); });
}

void WorkspaceViewModel::addAnnotation(const ReaderAnnotation& annotation)
{
    std::vector<ReaderAnnotation> list;
    if (const auto cached = m_annotations.find(annotation.bookID); cached != m_annotations.end())
        list = cached->second;
    // Inserted at its place in the list's order and not appended, so the list is in order before
    // the reload arrives.
    insertInOrder(list, annotation);
    writeAnnotations(annotation.bookID, std::move(list));
    runStoreOperation(true, [annotation](const StorePtr& store) { return store->addAnnotation(annotation); });
}

void WorkspaceViewModel::updateAnnotationNote(const ReaderAnnotation& annotation, const QString& note)
{
    // An annotation that is not cached is not changed in the store either; deleteAnnotation
    // differs in this.
    ReaderAnnotation* const cached = cachedAnnotation(m_annotations, annotation);
    if (!cached)
        return;
    cached->note = note.trimmed();
    cached->updatedAt = currentDate();
    noteAnnotationsEdited(annotation.bookID);
    emit annotationsChanged();
    runStoreOperation(
        false, [id = annotation.id, note](const StorePtr& store) { return store->updateAnnotationNote(id, note); });
}

void WorkspaceViewModel::updateAnnotationStyle(const ReaderAnnotation& annotation, ReaderAnnotationKind kind,
                                               ReaderAnnotationColor color)
{
    ReaderAnnotation* const cached = cachedAnnotation(m_annotations, annotation);
    if (!cached)
        return;
    // The colour in effect depends on the kind as well. It is worked out once, so that cache and
    // store get the same one.
    const ReaderAnnotationColor effective = effectiveColor(kind, color);
    cached->kind = kind;
    cached->color = effective;
    cached->updatedAt = currentDate();
    noteAnnotationsEdited(annotation.bookID);
    emit annotationsChanged();
    runStoreOperation(false, [id = annotation.id, kind, effective](const StorePtr& store) {
        return store->updateAnnotationStyle(id, kind, effective);
    });
}

void WorkspaceViewModel::deleteAnnotation(const ReaderAnnotation& annotation)
{
    if (const auto cached = m_annotations.find(annotation.bookID); cached != m_annotations.end()) {
        // The removal goes by identifier, so the given annotation may be an older copy with
        // another note or style.
        std::erase_if(cached->second, [&](const ReaderAnnotation& a) { return a.id == annotation.id; });
        noteAnnotationsEdited(annotation.bookID);
    }
    emit annotationsChanged();
    runStoreOperation(false, [id = annotation.id](const StorePtr& store) { return store->deleteAnnotation(id); });
}

void WorkspaceViewModel::resetProgress(const Book& book)
{
    const auto cached = m_readingStates.find(book.id);
    ReadingState state = cached != m_readingStates.end() ? cached->second : ReadingState(book.id);
    // The state starts from the cached one, so display mode and zoom survive the reset; page,
    // scroll position and date are replaced.
    state.pageIndex = 0;
    state.scrollPosition = std::nullopt;
    state.updatedAt = currentDate();
    // The serial lets recordPageCovered drop answers asked for before the reset, and the date lets
    // saveReadingState drop older positions. The state written next has the same date, so it does
    // not count as stale.
    m_resets.insert_or_assign(book.id, std::pair{++m_resetSerial, state.updatedAt});
    writeReadingState(state);
    // An empty coverage replaces the old one, so pages can be recorded as covered afresh.
    writeCoverage(ReadingCoverage(book.id, {}));
    runStoreOperation(false, [state](const StorePtr& store) { return store->resetProgress(state); });
}

void WorkspaceViewModel::clearBookmarks(const Book& book)
{
    // The book keeps an entry with an empty list, and the clearing is noted as an edit like any
    // other change.
    writeBookmarks(book.id, {});
    runStoreOperation(false, [id = book.id](const StorePtr& store) { return store->clearBookmarks(id); });
}

void WorkspaceViewModel::clearHighlights(const Book& book)
{
    // This empties the whole annotation list of the book, whatever the kind of each annotation.
    writeAnnotations(book.id, {});
    runStoreOperation(false, [id = book.id](const StorePtr& store) { return store->clearAnnotations(id); });
}

}  // namespace qf
