/*
 * Carries the reader screen's state into a canvas and its coordinator. Inputs are stored whole
 * first; makeView() then pushes them into a canvas just made, and update() pushes later ones into
 * the same canvas, setting the document again only when its URL differs. Both go from document and
 * theme through content to layout and position. The canvas is reached through a raw pointer
 * guarded by a QPointer, so work stops quietly once the canvas is destroyed. Work that has to wait
 * a turn goes to the scheduler and carries its own copies.
 */
#include "PDFReaderView.h"

#include "reader/surface/ContextPDFView.h"
#include "reader/surface/DocumentSearch.h"
#include "reader/surface/IReadingCanvas.h"
#include "reader/surface/ReaderColors.h"

#include <algorithm>
#include <cmath>

namespace qf {

using namespace std::chrono_literals;

namespace {

// A later bookmark on the same page replaces the earlier one, since insert() overwrites: of two on
// page 4, the second is kept.
QHash<int, PageBookmark> bookmarkRecords(const std::vector<PageBookmark>& bookmarks)
{
    QHash<int, PageBookmark> records;
    for (const PageBookmark& bookmark : bookmarks) {
        // The range is tested before the cast, so an index too large for int is dropped instead of
        // wrapping onto some other page.
        if (bookmark.pageIndex >= 0 && bookmark.pageIndex <= std::numeric_limits<int>::max())
            records.insert(int(bookmark.pageIndex), bookmark);
    }
    return records;
}

}  // namespace

PDFReaderView::CanvasFactory PDFReaderView::readingCanvas(QWidget* parent)
{
    QPointer<QWidget> owner(parent);
    // The parent is looked up at call time: if it has been destroyed by then, the canvas is made
    // without a parent, not with a dangling one.
    return [owner](const Uuid& bookID) -> IReadingCanvas* { return new ContextPDFView(bookID, owner.data()); };
}

PDFReaderView::PDFReaderView(Inputs inputs, CanvasFactory makeCanvas, Services services)
    : m_inputs(std::move(inputs)), m_makeCanvas(std::move(makeCanvas)), m_services(std::move(services))
{
    if (!m_services.scheduler)
        m_services.scheduler = ReaderScheduler::mainThread();
    if (!m_services.markupLedger)
        m_services.markupLedger = MarkupCommandLedger::shared();
    // The state and coverage callbacks are handed over here, and update() does not pass new ones
    // on, so the first ones must serve as long as the coordinator lives.
    m_coordinator = std::make_unique<PDFReaderCoordinator>(
        m_inputs.bookID, m_inputs.onStateChange, m_inputs.onPageCovered, m_services.scheduler,
        m_services.makeSearch ? m_services.makeSearch() : nullptr);
}

PDFReaderView::~PDFReaderView()
{
    // A bridge dropped without being taken down still reports where the reader stood.
    if (view())
        dismantle();
}

IReadingCanvas* PDFReaderView::view() const
{
    // The QPointer empties itself when the canvas object is destroyed, which m_view cannot do; go
    // through this method before using the canvas.
    return m_viewObject ? m_view : nullptr;
}

QColor PDFReaderView::pageBackground(const PageTheme& theme)
{
    switch (theme.mode) {
    case PageThemeMode::off:
        return QColor(Qt::white);
    case PageThemeMode::lightnessInvert:
        return QColor(Qt::black);
    case PageThemeMode::monochrome:
        return paperColor(theme.palette).toColor();
    }
    return QColor(Qt::white);
}

std::optional<QColor> PDFReaderView::darkDeskColor(const PageTheme& theme)
{
    switch (theme.mode) {
    case PageThemeMode::off:
        return std::nullopt;
    case PageThemeMode::lightnessInvert:
        return QColor(Qt::black);
    case PageThemeMode::monochrome:
        if (isDark(theme.palette))
            return paperColor(theme.palette).toColor();
        return std::nullopt;
    }
    return std::nullopt;
}

void PDFReaderView::pushCallbacksAndMarkup(IReadingCanvas* view)
{
    ReadingCanvasCallbacks callbacks;
    // Wrapped only when set: a lambda around an empty function would look like a usable action and
    // throw when called. The lambda also widens the canvas's int page to 64 bits.
    if (auto toggle = m_inputs.onToggleBookmark)
        callbacks.onToggleBookmark = [toggle](int page) { toggle(page); };
    if (auto copyPage = m_inputs.onCopyLocalLinkToPage)
        callbacks.onCopyLocalLinkToPage = [copyPage](int page) { copyPage(page); };
    callbacks.onCreateAnnotation = m_inputs.onCreateAnnotation;
    callbacks.onPresentEditor = m_inputs.onPresentEditor;
    callbacks.onUpdateAnnotationStyle = m_inputs.onUpdateAnnotationStyle;
    callbacks.onDeleteAnnotation = m_inputs.onDeleteAnnotation;
    callbacks.onCopyLocalLinkToAnnotation = m_inputs.onCopyLocalLinkToAnnotation;
    view->setCallbacks(std::move(callbacks));
    view->setMarkup(m_inputs.markupModeEnabled, m_inputs.markupKind, m_inputs.markupColor);
}

IReadingCanvas* PDFReaderView::makeView()
{
    IReadingCanvas* view = m_makeCanvas ? m_makeCanvas(m_inputs.bookID) : nullptr;
    if (!view)
        return nullptr;
    m_view = view;
    m_viewObject = view->canvasObject();
    view->setBookID(m_inputs.bookID);
    view->setAutoScales(false);
    view->setDeskColor(readerDeskColor(view->canvasPalette()));
    view->setDocument(m_inputs.document);
    applyPageTheme(view);
    view->setBookmarkRecords(bookmarkRecords(m_inputs.bookmarks));
    pushCallbacksAndMarkup(view);
    // Recorded so that the first update() with the same URL does not set the document again.
    m_coordinator->loadedURL = m_inputs.url;
    m_coordinator->attach(view);
    m_coordinator->applyContent(m_inputs.displayMode, m_inputs.bookmarks, m_inputs.annotations, view);
    m_coordinator->applyInitialLayout(m_inputs.state, view, m_inputs.onInitialZoom);
    m_coordinator->restorePosition(m_inputs.state, view);
    return view;
}

void PDFReaderView::update(Inputs inputs)
{
    // Stored even when there is no canvas, so a later makeView() starts from the newest inputs.
    m_inputs = std::move(inputs);
    IReadingCanvas* view = this->view();
    if (!view)
        return;
    PDFReaderCoordinator& coordinator = *m_coordinator;

    // 1. Book.
    if (view->bookID() != m_inputs.bookID) {
        view->setBookID(m_inputs.bookID);
        coordinator.rebind(m_inputs.bookID);
        // The former book's annotations are emptied here; the new book's follow with
        // applyContent() below.
        view->setAnnotationRecords({});
    }

    // 2. Document.
    const bool documentIsNew = coordinator.loadedURL != m_inputs.url;
    if (documentIsNew) {
        view->setDocument(m_inputs.document);
        coordinator.loadedURL = m_inputs.url;
        coordinator.resetSearch();
        coordinator.setHasAppliedInitialLayout(false);
    }

    // 3, 4. Theme, records, callbacks and markup settings.
    applyPageTheme(view);
    view->setBookmarkRecords(bookmarkRecords(m_inputs.bookmarks));
    pushCallbacksAndMarkup(view);

    // 5. Markup command: once per id, also across bridges made anew.
    if (const auto& command = m_inputs.markupCommand; command && coordinator.lastMarkupCommandID != command->id) {
        // Noted before the ledger is asked, so a command the ledger refuses is not put to it again
        // on the next update.
        coordinator.lastMarkupCommandID = command->id;
        if (m_services.markupLedger->consume(command->id)) {
            // The call runs a turn later, when the canvas may be gone and m_inputs replaced. The
            // raw pointer is used only while the guard is set, and the command is copied.
            QPointer<QObject> viewObject = m_viewObject;
            const MarkupCommand copy = *command;
            m_services.scheduler->schedule(0ms, [viewObject, view, copy] {
                if (viewObject)
                    view->presentEditorForSelection(copy.kind, copy.color);
            });
        }
    }

    // 6. Display mode and content.
    const bool modeChanged = coordinator.displayMode() != m_inputs.displayMode;
    // A new layout goes back to where the reader stands now: the saved state follows the view
    // only after a quiet period, and a page turned or a zoom made just before would be undone.
    const std::optional<ReadingState> standing =
        modeChanged && !documentIsNew ? coordinator.captureState(view) : std::nullopt;
    // The mode comparison and the capture above must precede this call, which hands the
    // coordinator the new mode.
    coordinator.applyContent(m_inputs.displayMode, m_inputs.bookmarks, m_inputs.annotations, view);

    // 7. Zoom, once the user governs it.
    if (!m_inputs.usesInitialLayout) {
        view->setAutoScales(false);
        // Zoom has a floor of 0.25 and is turned into device scale: on a backing scale of 2, a
        // zoom of 1.5 gives 3.0 and a zoom of 0.1 gives 0.5.
        const double target = std::max(m_inputs.zoom, 0.25) * view->backingScale();
        // NaN passes through std::max, because its comparison is false, and is stopped here.
        // Differences up to 0.01 count as rounding and do not touch the canvas.
        if (std::isfinite(target) && std::abs(view->scaleFactor() - target) > 0.01)
            view->setScaleFactor(target);
    }

    // 8, 9. Layout and position for a new document or mode.
    if (documentIsNew || modeChanged) {
        // Nothing was captured for a new document, so that case uses the saved state from the
        // inputs.
        const ReadingState& place = standing ? *standing : m_inputs.state;
        coordinator.applyInitialLayout(place, view, m_inputs.onInitialZoom);
        coordinator.restorePosition(place, view);
        view->focusCanvas();
    }

    // 10. Target page.
    if (m_inputs.targetPage.get) {
        if (const auto page = m_inputs.targetPage.get()) {
            // Navigation follows the restored position, so a requested page wins over the saved
            // place.
            coordinator.navigate(*page, view);
            const TargetPageBinding binding = m_inputs.targetPage;
            const std::int64_t requested = *page;
            // Cleared a turn later, and only if the request is unchanged: when page 12 was shown
            // but 30 has been asked for meanwhile, 30 stays. The binding is copied because the
            // task may outlive the bridge.
            m_services.scheduler->schedule(0ms, [binding, requested] {
                if (binding.get && binding.set && binding.get() == requested)
                    binding.set(std::nullopt);
            });
        }
    }

    // 11. Search.
    coordinator.search(m_inputs.searchQuery, m_inputs.searchStep);
}

// The state is flushed while the coordinator is still attached. With the canvas already destroyed
// there is nothing to read, so only the detaching is done.
void PDFReaderView::dismantle()
{
    if (IReadingCanvas* view = this->view())
        m_coordinator->flushState(view);
    m_coordinator->detach();
    m_view = nullptr;
    m_viewObject.clear();
}

void PDFReaderView::applyPageTheme(IReadingCanvas* view)
{
    if (!view)
        return;
    // Done even when the theme is unchanged, because the desk colour also depends on the canvas
    // palette.
    applyViewBackground(view);
    const auto current = view->documentTheme();
    if (!current || *current == m_inputs.pageTheme)
        return;
    view->setDocumentTheme(m_inputs.pageTheme);
    view->setPageBackground(pageBackground(m_inputs.pageTheme));
    view->applyPageBackgrounds();
    // Prefetching comes last, after the canvas has been given the new theme.
    m_coordinator->prefetchThemedPages(view);
}

void PDFReaderView::applyViewBackground(IReadingCanvas* view)
{
    if (!view)
        return;
    const QPalette palette = view->canvasPalette();
    const auto dark = darkDeskColor(m_inputs.pageTheme);
    // A dark theme colours the desk only under a light palette: lightness inversion gives black
    // there, while a dark palette keeps the usual desk colour.
    view->setDeskColor(dark && !isDarkPalette(palette) ? *dark : readerDeskColor(palette));
}

}  // namespace qf
