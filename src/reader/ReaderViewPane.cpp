// The reading pane, apart from the chrome around it: the surface fed from the models, and its map.

#include "ReaderView.h"
#include "ReaderViewInternal.h"

#include "reader/ReaderDocumentMap.h"
#include "reader/surface/ContextPDFView.h"
#include "workspace/WorkspaceViewModel.h"

#include <QLayout>
#include <QResizeEvent>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace qf {

// Builds a complete snapshot for the surface on each call. It dereferences m_model unchecked, so
// callers test it first, as updateReaderPane() does. The callbacks hold guarded pointers and do
// nothing once the model or the view is gone.
PDFReaderView::Inputs ReaderView::readerInputs()
{
    WorkspaceViewModel& model = *m_model;
    ReaderViewModel* reader = model.reader();
    QPointer<WorkspaceViewModel> ref(m_model);
    QPointer<ReaderView> self(this);
    // Callbacks that need the book capture this copy, so they act on the book as it was when the
    // snapshot was built, even if m_book changes later.
    const Book book = m_book;
    PDFReaderView::Inputs in;
    in.bookID = m_book.id;
    in.url = bookPath().value_or(QString());
    in.document = m_document;
    in.state = currentReadingState();
    in.displayMode = reader->displayMode();
    in.pageTheme = effectivePageTheme();
    in.bookmarks = bookmarksOf(model, m_book.id);
    in.annotations = annotationsOf(model, m_book.id);
    in.markupModeEnabled = reader->isHighlightModeEnabled();
    in.markupKind = reader->selectedMarkupKind();
    in.markupColor = reader->selectedMarkupColor();
    if (const auto& command = reader->markupCommand())
        in.markupCommand = PDFReaderView::MarkupCommand{command->id, command->kind, command->color};
    in.usesInitialLayout = m_usesInitialLayout;
    in.zoom = m_zoom;
    QPointer<ReaderViewModel> readerRef(reader);
    // Unlike the plain values around it, the target page is read through to the reader at the time
    // of the call. No reader and no target both give an empty result.
    in.targetPage.get = [readerRef]() -> std::optional<std::int64_t> {
        if (!readerRef || !readerRef->targetPage())
            return std::nullopt;
        return *readerRef->targetPage();
    };
    in.targetPage.set = [readerRef](std::optional<std::int64_t> page) {
        if (readerRef)
            readerRef->setTargetPage(page ? std::optional<qint64>(*page) : std::nullopt);
    };
    in.searchQuery = reader->searchQuery();
    in.searchStep = reader->searchStep();
    // Writes m_zoom directly: setZoom() would clear m_usesInitialLayout and start another update,
    // though the user has chosen no zoom. Only the toolbar needs the new figure.
    in.onInitialZoom = [self](double zoom) {
        if (!self)
            return;
        self->m_zoom = zoom;
        self->updateToolbar();
    };
    in.onStateChange = [ref](const ReadingState& state) {
        if (ref)
            ref->saveReadingState(state);
    };
    in.onPageCovered = [ref](const Uuid& bookID, std::int64_t page, std::int64_t count) {
        if (ref)
            ref->recordPageCovered(bookID, page, count);
    };
    in.onToggleBookmark = [ref, book](std::int64_t page) {
        if (ref)
            ref->toggleBookmark(book, page);
    };
    // Decided once per snapshot; when the book cannot be linked, both link callbacks stay empty.
    const bool canLink = model.canCopyLocalLink(m_book);
    if (canLink)
        in.onCopyLocalLinkToPage = [ref, book](std::int64_t page) {
            if (ref)
                ref->copyLocalLinkToPage(book, page);
        };
    in.onCreateAnnotation = [ref](const ReaderAnnotation& a) {
        if (ref)
            ref->addAnnotation(a);
    };
    in.onPresentEditor = [self](const ReaderItemEditorDraft& draft) {
        if (self)
            self->presentEditor(draft);
    };
    in.onUpdateAnnotationStyle = [ref](const ReaderAnnotation& a, ReaderAnnotationKind kind,
                                       ReaderAnnotationColor color) {
        if (ref)
            ref->updateAnnotationStyle(a, kind, color);
    };
    in.onDeleteAnnotation = [ref](const ReaderAnnotation& a) {
        if (ref)
            ref->deleteAnnotation(a);
    };
    if (canLink)
        in.onCopyLocalLinkToAnnotation = [ref, book](const ReaderAnnotation& a) {
            if (ref)
                ref->copyLocalLinkToAnnotation(a, book);
        };
    return in;
}

// Creates the surface and the map on the first call that has a model, a document and library
// access, then feeds both. Without any one of these it leaves the pane as it is.
void ReaderView::updateReaderPane()
{
    if (!m_model || !m_document || !m_model->access())
        return;
    // loadDocument() resets the bridge and deletes canvas and map, so this branch runs again for
    // the next document.
    if (!m_bridge) {
        // The factory also records the canvas in m_canvas, which is how the code after makeView()
        // reaches it. The pane is its parent.
        m_bridge = std::make_unique<PDFReaderView>(readerInputs(), [this](const Uuid& bookID) -> IReadingCanvas* {
            m_canvas = new ContextPDFView(bookID, m_pane);
            return m_canvas;
        });
        m_bridge->makeView();
        if (m_canvas) {
            connect(m_canvas, &ContextPDFView::shownPageChanged, this, &ReaderView::publishShownPage);
            m_pane->layout()->addWidget(m_canvas);
            m_canvas->show();
            // The signal reports only later changes, so the page already showing is published by
            // hand, with -1 for none.
            publishShownPage(m_canvas->currentPage().value_or(-1));
        }
        // Made after the canvas, the map stacks above it as the later sibling. It stays out of the
        // layout, so placeMap() must position it.
        m_map = new ReaderDocumentMap(m_pane);
        m_map->show();
        connect(m_map, &ReaderDocumentMap::navigate, this, [this](qint64 page) {
            if (m_model)
                m_model->reader()->setTargetPage(page);
        });
    }
    m_bridge->update(readerInputs());

    DocumentMapInput input;
    const auto& coverage = m_model->readingCoverage();
    const auto it = coverage.find(m_book.id);
    input.coverage = it == coverage.end() ? ReadingCoverage(m_book.id, {}) : it->second;
    // A missing page count or one below 1 becomes 0: an empty value and -3 both give 0, while 320
    // stays 320.
    input.totalPages = m_book.pageCount && *m_book.pageCount >= 1 ? *m_book.pageCount : 0;
    input.currentPageIndex = currentReadingState().pageIndex;
    input.bookmarks = bookmarksOf(*m_model, m_book.id);
    input.annotations = annotationsOf(*m_model, m_book.id);
    input.outlineEntries = m_outlineEntries;
    input.pageLabels = m_pageLabels;
    m_map->setInput(std::move(input));
    placeMap();
}

void ReaderView::placeMap()
{
    // The map is null before the first pane update and again after loadDocument() has cleared the
    // screen.
    if (m_map)
        m_map->placeOver(m_pane->rect());
}

void ReaderView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The layout may not have given the pane its new size yet, so the map is placed on the next
    // event-loop turn. With this view as context, the call is dropped if the view is destroyed
    // first.
    QTimer::singleShot(0, this, [this] { placeMap(); });
}

bool ReaderView::eventFilter(QObject* watched, QEvent* event)
{
    // Catches the pane changing size while the view itself does not. The event is only observed
    // and still goes on to the base class.
    if (watched == m_pane && event->type() == QEvent::Resize)
        placeMap();
    return QWidget::eventFilter(watched, event);
}

}  // namespace qf
