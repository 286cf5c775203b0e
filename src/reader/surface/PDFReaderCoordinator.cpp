/*
 * Keeps a reading canvas in step with the book's saved state and reports back what the reader
 * does. Canvas changes arrive through the handlers set on attaching; they start prefetching, a
 * delayed position report and a dwell timer for the page. Layout, position restoring and
 * navigation run later through the scheduler, so their steps check again that the coordinator,
 * canvas and document still fit before acting. Rebinding to another book sends the old book's
 * position first, then forgets what was applied. Search matches arrive in batches, and steps
 * through them may wait for the running search.
 */
#include "PDFReaderCoordinator.h"

#include "reader/surface/DocumentSearch.h"
#include "reader/surface/IReadingCanvas.h"
#include "reader/surface/PageTheme.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace qf {

using namespace std::chrono_literals;

namespace {

// Lower limit for a saved zoom, in the reader's zoom units and so before the backing scale is
// multiplied in.
constexpr double minimumZoom = 0.25;

}  // namespace

// A null scheduler or search is replaced by the default one, so the other methods use both without
// a null check.
PDFReaderCoordinator::PDFReaderCoordinator(const Uuid& bookID, StateCallback onStateChange,
                                           CoverageCallback onPageCovered, std::shared_ptr<ReaderScheduler> scheduler,
                                           std::unique_ptr<DocumentSearch> search, ReaderCoordinatorTiming timing)
    : m_bookID(bookID),
      m_onStateChange(std::move(onStateChange)),
      m_onPageCovered(std::move(onPageCovered)),
      m_scheduler(scheduler ? std::move(scheduler) : ReaderScheduler::mainThread()),
      m_search(search ? std::move(search) : std::make_unique<DocumentSearch>()),
      m_timing(timing)
{
    // The handlers can hold a plain this because the search object is owned here and goes away
    // with the coordinator.
    m_search->onMatches = [this](std::vector<PdfMatch> found) { receiveMatches(std::move(found)); };
    m_search->onFinished = [this] { searchFinished(); };
}

// Detaching first takes back the canvas handlers, which hold a plain this. A position report still
// in its quiet period is dropped here, not sent, so an owner that needs it must flush beforehand.
PDFReaderCoordinator::~PDFReaderCoordinator()
{
    detach();
    m_pendingStateSave.cancel();
}

// m_view is a plain pointer that does not notice the canvas being destroyed, whereas the QPointer
// beside it turns null. Going through this check is what keeps a dead canvas from being
// dereferenced.
IReadingCanvas* PDFReaderCoordinator::liveView() const
{
    return m_viewObject ? m_view : nullptr;
}

QPointer<QObject> PDFReaderCoordinator::weakObject(IReadingCanvas* view) const
{
    return QPointer<QObject>(view ? view->canvasObject() : nullptr);
}

// Any earlier canvas is released first, so two canvases never report to one coordinator, and
// attaching the same canvas again does not double the application connections. Passing null just
// detaches.
void PDFReaderCoordinator::attach(IReadingCanvas* view)
{
    detach();
    if (!view)
        return;
    m_view = view;
    m_viewObject = view->canvasObject();
    view->setViewChangedHandler([this] { changed(); });
    view->setActivityChangedHandler([this] { activeStateChanged(); });
    // The cast gives null when the application is not a GUI one, and then there is no application
    // state to follow.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_applicationConnections.append(
            connect(app, &QGuiApplication::applicationStateChanged, this, [this] { activeStateChanged(); }));
    }
    if (auto* app = QCoreApplication::instance())
        m_applicationConnections.append(connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            activeStateChanged();
        }));
}

// Can be called repeatedly or with no canvas attached. The dwell timer is stopped, but a pending
// position report goes on: it carries its own copy of the state and needs no canvas.
void PDFReaderCoordinator::detach()
{
    m_pendingCoverageVisit.cancel();
    m_pendingCoverageVisit = {};
    for (const auto& connection : std::as_const(m_applicationConnections))
        disconnect(connection);
    m_applicationConnections.clear();
    if (IReadingCanvas* view = liveView()) {
        view->setViewChangedHandler({});
        view->setActivityChangedHandler({});
    }
    m_view = nullptr;
    m_viewObject.clear();
}

void PDFReaderCoordinator::rebind(const Uuid& bookID)
{
    // The flush has to come before m_bookID and m_lastEmittedState change: captureState stamps the
    // position with the current m_bookID, so a later flush would file the old book's position
    // under the new one.
    if (bookID != m_bookID) {
        if (IReadingCanvas* view = liveView())
            flushState(view);
    }
    m_pendingCoverageVisit.cancel();
    m_pendingCoverageVisit = {};
    m_coverageCandidatePage.reset();
    m_bookID = bookID;
    m_lastEmittedState.reset();
    m_appliedAnnotations.clear();
    m_appliedBookmarks.clear();
    m_configuredDisplayMode.reset();
    m_hasAppliedInitialLayout = false;
    // With no token set, navigation steps still queued for the previous book fail their token
    // check and do nothing.
    m_pendingNavigationToken.reset();
}

void PDFReaderCoordinator::applyContent(ReaderDisplayMode displayMode, const std::vector<PageBookmark>& bookmarks,
                                        const std::vector<ReaderAnnotation>& annotations, IReadingCanvas* view)
{
    if (!view)
        return;
    // A changed mode also clears the initial layout flag, so the next applyInitialLayout sets the
    // zoom again for the new layout.
    if (!m_configuredDisplayMode || *m_configuredDisplayMode != displayMode) {
        m_hasAppliedInitialLayout = false;
        m_configuredDisplayMode = displayMode;
        view->setDisplayMode(displayMode);
    }
    m_displayMode = displayMode;

    QSet<int> pages;
    for (const PageBookmark& bookmark : bookmarks) {
        // The range is checked before narrowing to int, so an oversized index is skipped instead
        // of wrapping to some other page.
        if (bookmark.pageIndex >= 0 && bookmark.pageIndex <= std::numeric_limits<int>::max())
            pages.insert(int(bookmark.pageIndex));
    }
    if (pages != m_appliedBookmarks) {
        m_appliedBookmarks = pages;
        view->setBookmarkedPages(pages);
    }
    applyAnnotations(annotations, view);
}

void PDFReaderCoordinator::applyAnnotations(const std::vector<ReaderAnnotation>& annotations, IReadingCanvas* view)
{
    if (!view)
        return;
    // The signature maps each id to its updatedAt, and an equal signature means nothing is handed
    // over. An edited annotation therefore reaches the canvas only if its updatedAt changed too.
    // If an id occurs twice, the later record wins.
    QHash<Uuid, double> signature;
    QHash<Uuid, ReaderAnnotation> records;
    for (const ReaderAnnotation& annotation : annotations) {
        signature.insert(annotation.id, annotation.updatedAt);
        records.insert(annotation.id, annotation);
    }
    if (signature == m_appliedAnnotations)
        return;
    // Leaving before the signature is stored lets a later call with the same annotations get
    // through once there is a document.
    if (!view->hasDocument())
        return;
    m_appliedAnnotations = signature;
    // The canvas draws every record on its page and skips those on pages the document lacks;
    // the PDF's own annotations are the engine's and stay as they are.
    view->setAnnotationRecords(records);
}

// The flag is set only when the deferred step has really applied the scale. A step that finds no
// document, a page out of range or an empty viewport leaves it unset, so a later call can try
// again.
void PDFReaderCoordinator::applyInitialLayout(const ReadingState& state, IReadingCanvas* view,
                                              std::function<void(double)> onInitialZoom)
{
    if (m_hasAppliedInitialLayout || !view)
        return;
    QPointer<PDFReaderCoordinator> self(this);
    QPointer<QObject> viewObject = weakObject(view);
    m_scheduler->schedule(0ms, [self, viewObject, view, state, onInitialZoom = std::move(onInitialZoom)] {
        if (!self || !viewObject)
            return;
        if (!view->hasDocument() || state.pageIndex < 0 || state.pageIndex >= view->pageCount())
            return;
        const QSize size = view->viewportSize();
        if (size.width() <= 0 || size.height() <= 0)
            return;
        view->layoutNow();
        const double backing = view->backingScale();
        // With a backing scale of 2, a saved zoom of 0.1 is raised to 0.25 and gives scale 0.5;
        // without a saved zoom the scale is 2, which is reported as zoom 1.
        const double scale = state.zoomScale ? backing * std::max(minimumZoom, *state.zoomScale) : backing;
        view->setScaleFactor(scale);
        self->m_hasAppliedInitialLayout = true;
        if (onInitialZoom)
            onInitialZoom(scale / view->backingScale());
    });
}

void PDFReaderCoordinator::goToPageTop(IReadingCanvas* view, int page)
{
    if (m_displayMode == ReaderDisplayMode::continuousScroll) {
        // The top of the page as shown: a page turned by 90 degrees has its top on a side
        // of its page-space box. Its left corner: a page wider than the view shows from where
        // its lines start, not with its left margin cut off.
        if (const auto top = view->pageTopLeft(page)) {
            view->goToDestination(page, *top);
            return;
        }
    }
    view->goToPage(page);
}

void PDFReaderCoordinator::restorePosition(const ReadingState& state, IReadingCanvas* view)
{
    if (!view || !view->hasDocument() || state.pageIndex < 0 || state.pageIndex >= view->pageCount())
        return;
    const int page = int(state.pageIndex);
    // Remembered so that the deferred step does not move a document put in meanwhile to the old
    // one's position.
    const std::uint64_t generation = view->documentGeneration();
    QPointer<PDFReaderCoordinator> self(this);
    QPointer<QObject> viewObject = weakObject(view);
    m_scheduler->schedule(0ms, [self, viewObject, view, page, generation, state] {
        if (!self || !viewObject)
            return;
        if (!view->hasDocument() || page >= view->pageCount() || view->documentGeneration() != generation)
            return;
        // The saved position within the page is restored too, not only the page.
        const std::optional<double> fraction = state.scrollPosition;
        // A fraction of 1.2 is clamped to 1.0, the top of the page. NaN and infinity are not
        // clamped but treated like a missing fraction.
        if (fraction && std::isfinite(*fraction))
            view->goToPageFraction(page, std::clamp(*fraction, 0.0, 1.0));
        else
            self->goToPageTop(view, page);
        self->scheduleCoverageVisit(page, view->hasDocument() ? view->pageCount() : 0);
    });
}

// The top position is preferred because it carries the fraction within the page; the current page
// is the fallback and leaves the fraction absent. Nothing is returned when neither is known.
std::optional<ReadingState> PDFReaderCoordinator::captureState(IReadingCanvas* view) const
{
    if (!view || !view->hasDocument())
        return std::nullopt;
    int page = 0;
    std::optional<double> scrollPosition;
    if (const auto top = view->topPosition()) {
        page = top->pageIndex;
        scrollPosition = top->fraction;
    } else if (const auto current = view->currentPage()) {
        page = *current;
    } else {
        return std::nullopt;
    }
    const double backing = view->backingScale();
    const double zoom = view->scaleFactor() / (backing > 0 ? backing : 1.0);
    return ReadingState(m_bookID, page, scrollPosition, zoom, m_displayMode, currentDate());
}

bool PDFReaderCoordinator::matchesLastEmitted(const ReadingState& state) const
{
    if (!m_lastEmittedState)
        return false;
    const ReadingState& last = *m_lastEmittedState;
    return last.pageIndex == state.pageIndex
        && std::abs(last.scrollPosition.value_or(0) - state.scrollPosition.value_or(0)) < 0.001
        && std::abs(last.zoomScale.value_or(1) - state.zoomScale.value_or(1)) < 0.001
        && last.displayMode == state.displayMode;
}

void PDFReaderCoordinator::scheduleStateSave(IReadingCanvas* view)
{
    const auto state = captureState(view);
    if (!state)
        return;
    scheduleCoverageVisit(state->pageIndex, view->hasDocument() ? view->pageCount() : 0);
    // The old report is cancelled before the comparison, so scrolling away and back to the last
    // reported position within the quiet period reports nothing. Each further change restarts the
    // wait.
    m_pendingStateSave.cancel();
    m_pendingStateSave = {};
    m_pendingStateToken.reset();
    if (matchesLastEmitted(*state))
        return;
    const Uuid token = Uuid::random();
    m_pendingStateToken = token;
    QPointer<PDFReaderCoordinator> self(this);
    m_pendingStateSave = m_scheduler->schedule(m_timing.stateQuietPeriod, [self, token, state = *state] {
        if (!self || self->m_pendingStateToken != token)
            return;
        // Stored before the callback runs, so a call back into the coordinator already compares
        // against this state.
        self->m_lastEmittedState = state;
        self->m_pendingStateSave = {};
        self->m_pendingStateToken.reset();
        if (self->m_onStateChange)
            self->m_onStateChange(state);
    });
}

void PDFReaderCoordinator::flushState(IReadingCanvas* view)
{
    // The waiting report is replaced by a fresh capture; left in place, it would later send an
    // older position after this one.
    m_pendingStateSave.cancel();
    m_pendingStateSave = {};
    m_pendingStateToken.reset();
    const auto state = captureState(view);
    if (!state || matchesLastEmitted(*state))
        return;
    m_lastEmittedState = *state;
    if (m_onStateChange)
        m_onStateChange(*state);
}

void PDFReaderCoordinator::scheduleCoverageVisit(std::int64_t page, std::int64_t pageCount)
{
    if (page < 0 || page >= pageCount)
        return;
    // Moving within the same page does not restart its dwell, and the candidate stays set after
    // the report, so resting on a page reports it once. With the default 1250 ms, page 4 left
    // after 1000 ms is not reported, and page 5 is reported 1250 ms after it was reached.
    if (m_coverageCandidatePage == page)
        return;
    m_pendingCoverageVisit.cancel();
    m_coverageCandidatePage = page;
    QPointer<PDFReaderCoordinator> self(this);
    m_pendingCoverageVisit = m_scheduler->schedule(m_timing.coverageDwell, [self, page, pageCount] {
        if (!self || self->m_coverageCandidatePage != page)
            return;
        self->m_pendingCoverageVisit = {};
        if (self->m_onPageCovered)
            self->m_onPageCovered(self->m_bookID, page, pageCount);
    });
}

void PDFReaderCoordinator::prefetchThemedPages(IReadingCanvas* view)
{
    if (!view)
        return;
    const auto theme = view->documentTheme();
    if (!theme || !theme->isEnabled())
        return;
    const auto current = view->currentPage();
    if (!current)
        return;
    const int radius = m_displayMode == ReaderDisplayMode::twoPages ? 4 : 2;
    const double backing = view->backingScale();
    const double zoom = view->scaleFactor() / (backing > 0 ? backing : 1.0);
    // The pixel density the pages are drawn at; a canvas outside a window assumes 2.
    const double pixelScale = zoom * (view->isInWindow() ? backing : 2.0);
    view->prefetchPages(*current, radius, pixelScale);
}

void PDFReaderCoordinator::changed()
{
    IReadingCanvas* view = liveView();
    if (!view)
        return;
    prefetchThemedPages(view);
    scheduleStateSave(view);
}

void PDFReaderCoordinator::activeStateChanged()
{
    IReadingCanvas* view = liveView();
    if (!view)
        return;
    if (view->isInActiveWindow())
        return;
    flushState(view);
}

// Moves twice, on the next turn and again after the repeat delay, both under one token. A newer
// navigation replaces the token, so the older one's remaining moves are dropped.
void PDFReaderCoordinator::navigate(std::int64_t page, IReadingCanvas* view)
{
    const Uuid token = Uuid::random();
    m_pendingNavigationToken = token;
    performNavigation(page, view, token);
    QPointer<PDFReaderCoordinator> self(this);
    QPointer<QObject> viewObject = weakObject(view);
    m_scheduler->schedule(m_timing.navigationRepeat, [self, viewObject, view, page, token] {
        if (!self || !viewObject)
            return;
        self->performNavigation(page, view, token);
    });
}

void PDFReaderCoordinator::performNavigation(std::int64_t page, IReadingCanvas* view, const Uuid& token)
{
    QPointer<PDFReaderCoordinator> self(this);
    QPointer<QObject> viewObject = weakObject(view);
    m_scheduler->schedule(0ms, [self, viewObject, view, page, token] {
        if (!self || !viewObject || self->m_pendingNavigationToken != token)
            return;
        if (!view->hasDocument() || page < 0 || page >= view->pageCount())
            return;
        view->layoutNow();
        self->goToPageTop(view, int(page));
        self->scheduleCoverageVisit(page, view->pageCount());
    });
}

void PDFReaderCoordinator::resetSearch()
{
    m_search->cancel();
    m_lastQuery.clear();
    m_matches.clear();
    m_selectedMatch = -1;
    m_pendingStep = PendingStep::none;
}

bool PDFReaderCoordinator::isSearching() const
{
    return m_search->isRunning();
}

void PDFReaderCoordinator::search(const QString& query, std::int64_t step)
{
    IReadingCanvas* view = liveView();
    if (!view || !view->hasDocument())
        return;
    const QString trimmed = query.trimmed();
    // An unchanged query only steps: a larger step number goes forwards, a smaller one backwards,
    // by one match whatever the difference. With no matches yet, the step is not recorded either.
    if (trimmed == m_lastQuery) {
        if (m_matches.empty() || step == m_lastStep)
            return;
        const int count = int(m_matches.size());
        const bool running = m_search->isRunning();
        if (step > m_lastStep) {
            if (m_pendingStep == PendingStep::last) {
                m_pendingStep = PendingStep::none;
                m_selectedMatch = 0;
            } else if (m_selectedMatch + 1 < count) {
                m_selectedMatch += 1;
            } else if (running) {
                m_pendingStep = PendingStep::nextFound;
                // One past the last match found, the index the next match will get. With 3 matches
                // this is 3, and receiveMatches shows that match when the next batch arrives.
                m_selectedMatch = count;
            } else {
                m_selectedMatch = 0;
            }
        } else {
            if (m_pendingStep == PendingStep::nextFound) {
                m_pendingStep = PendingStep::none;
                m_selectedMatch = count - 1;
            } else if (m_selectedMatch > 0) {
                m_selectedMatch -= 1;
            } else if (running) {
                // The last match is not known while the search runs, so the selection stays on the
                // first until searchFinished. A step forwards before then calls the wait off.
                m_pendingStep = PendingStep::last;
            } else {
                m_selectedMatch = count - 1;
            }
        }
        m_lastStep = step;
        if (m_pendingStep == PendingStep::none)
            showSelectedMatch(view);
        return;
    }

    m_lastQuery = trimmed;
    m_lastStep = step;
    m_matches.clear();
    m_selectedMatch = -1;
    m_pendingStep = PendingStep::none;
    // An empty query stops the search; the selection index is already -1, so the call below clears
    // the canvas's selection.
    if (trimmed.isEmpty()) {
        m_search->cancel();
    } else {
        m_searchedDocument = view->documentGeneration();
        m_search->start(view->documentOpener(), m_searchedDocument, trimmed);
    }
    showSelectedMatch(view);
}

// The first matches select index 0 straight away, without waiting for the search to end. Later
// batches leave the selection alone unless a forward step is waiting for them.
void PDFReaderCoordinator::receiveMatches(std::vector<PdfMatch> found)
{
    const bool wasEmpty = m_matches.empty();
    const int before = int(m_matches.size());
    m_matches.insert(m_matches.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    IReadingCanvas* view = liveView();
    if (wasEmpty && !m_matches.empty()) {
        m_selectedMatch = 0;
        if (view)
            showSelectedMatch(view);
    } else if (m_pendingStep == PendingStep::nextFound && m_selectedMatch == before) {
        m_pendingStep = PendingStep::none;
        if (view)
            showSelectedMatch(view);
    }
}

void PDFReaderCoordinator::searchFinished()
{
    if (m_pendingStep == PendingStep::none)
        return;
    // Settles a step that was still waiting. With 5 matches, a backward wait ends on index 4, and
    // a forward wait, for which no further match came, wraps to index 0.
    m_selectedMatch = m_pendingStep == PendingStep::last ? int(m_matches.size()) - 1 : 0;
    m_pendingStep = PendingStep::none;
    if (IReadingCanvas* view = liveView())
        showSelectedMatch(view);
}

void PDFReaderCoordinator::showSelectedMatch(IReadingCanvas* view)
{
    if (!view)
        return;
    if (m_selectedMatch >= 0 && m_selectedMatch < int(m_matches.size()))
        view->showMatch(m_matches[std::size_t(m_selectedMatch)]);
    else
        view->clearSelection();
}

}  // namespace qf
