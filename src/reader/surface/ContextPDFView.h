#pragma once

// First: its qHash must be declared before Qt's hash templates, as in the coordinator, which
// fills the annotation records this view looks up.
#include "model/Uuid.h"

#include "CanvasMenu.h"
#include "IReadingCanvas.h"
#include "PageLayout.h"
#include "PageTheme.h"
#include "ThemedPDFDocument.h"

#include "model/ReaderAnnotation.h"
#include "model/ReadingState.h"
#include "pdf/PdfTextSearch.h"
#include "pdf/TextPage.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace qf {

// The reading canvas: our own view of a book's pages, in place of a platform PDF view.
//
// Layout: see PageLayout (continuous scroll, single page, two pages as a book with the cover
// alone; 2-point page-break margins in view units; vertical direction).
//
// Scale: scaleFactor() counts device pixels per PDF point; the reader's zoom is
// scaleFactor() / backingScale() (the device pixel ratio), so zoom 1 shows one logical pixel
// per point on every screen. There is no zoom by Ctrl+wheel or pinch: zoom goes through the
// reader.
//
// Current page: the page under the point one pixel below the top centre of the viewport,
// else the most visible page; it stays while scrolling within a page. Next and previous page
// step by a spread in two-page mode. Going to a destination puts its point at the top of the
// viewport, centred horizontally where the page is wider than the viewport.
//
// Paint order per page: the desk colour behind everything, the page's two shadows (opacity
// 0.06, radius 3, offset 0.5 down; opacity 0.03, radius 8, offset 2 down; in a darkened
// paper colour on light paper, black on dark), the paper (the page background), the page's
// bitmap, the application's annotations, then the selection. Bitmaps are rendered on worker
// threads only (ThemedPDFDocument); while a page waits for its bitmap it shows the paper,
// then the nearest size already held, stretched, never an empty hole or another page.
//
// Annotations: the application's annotations are an overlay drawn from the records, never
// written into the PDF. With the theme off they are multiplied in their colours at their
// alphas; with a theme on, highlights are screened at 0.45 on dark paper and multiplied at
// full strength on light paper. Hit testing takes the topmost (last drawn) first.
//
// Text: selection by press and drag, double-click (a word) and Shift-click (extend), in
// reading order across pages; copy; an I-beam over text and a pointing hand over links;
// internal links navigate, web links (http, https, mailto) open in the desktop's browser.
class ContextPDFView : public QAbstractScrollArea, public IReadingCanvas {
    Q_OBJECT
public:
    explicit ContextPDFView(const Uuid& bookID, QWidget* parent = nullptr);
    ~ContextPDFView() override;

    // --- IReadingCanvas ------------------------------------------------------------------
    QObject* canvasObject() override { return this; }
    Uuid bookID() const override { return m_bookID; }
    void setBookID(const Uuid& bookID) override { m_bookID = bookID; }
    void setBookmarkedPages(const QSet<int>& pages) override;
    void setBookmarkRecords(const QHash<int, PageBookmark>& records) override { m_bookmarkRecords = records; }
    void setAnnotationRecords(const QHash<Uuid, ReaderAnnotation>& records) override;
    QHash<Uuid, ReaderAnnotation> annotationRecords() const override { return m_annotationRecords; }
    void setCallbacks(ReadingCanvasCallbacks callbacks) override { m_callbacks = std::move(callbacks); }
    void setMarkup(bool enabled, ReaderAnnotationKind kind, ReaderAnnotationColor color) override;

    std::shared_ptr<ThemedPDFDocument> document() const override { return m_document; }
    void setDocument(std::shared_ptr<ThemedPDFDocument> document) override;
    bool hasDocument() const override { return m_document != nullptr; }
    int pageCount() const override { return m_document ? m_document->pageCount() : 0; }
    std::uint64_t documentGeneration() const override { return m_documentGeneration; }
    std::function<std::unique_ptr<PdfDocument>()> documentOpener() const override;

    void setDisplayMode(ReaderDisplayMode mode) override;
    ReaderDisplayMode displayMode() const override { return m_mode; }
    QSize viewportSize() const override;
    bool isInWindow() const override;
    double backingScale() const override;
    double scaleFactor() const override { return m_scale; }
    void setScaleFactor(double scale) override;
    void setAutoScales(bool autoScales) override;
    void layoutNow() override;

    std::optional<int> currentPage() const override;
    std::optional<CanvasTopPosition> topPosition() const override;
    void goToPage(int pageIndex) override;
    void goToDestination(int pageIndex, QPointF pagePoint) override;
    void goToPageFraction(int pageIndex, double fractionFromBottom) override;
    std::optional<QPointF> pageTopLeft(int pageIndex) const override;

    std::optional<PageTheme> documentTheme() const override;
    void setDocumentTheme(const PageTheme& theme) override;
    void setPageBackground(const QColor& color) override;
    void setDeskColor(const QColor& color) override;
    QPalette canvasPalette() const override { return palette(); }
    void applyPageBackgrounds() override;
    void prefetchPages(int aroundPage, int radius, double pixelScale) override;

    void showMatch(const PdfMatch& match) override;
    void clearSelection() override;
    void presentEditorForSelection(ReaderAnnotationKind kind, ReaderAnnotationColor color) override;
    void focusCanvas() override;
    // A render asked for elsewhere (the reader's first page, started while the document was
    // still on its way) brought this page's bitmap: it is shown as if the canvas had asked.
    void pageRendered(int pageIndex);
    // Whether a paint has shown a page's bitmap since the document was set (benchmarks).
    bool hasPaintedPage() const { return m_hasPaintedPage; }
    bool isInActiveWindow() const override;
    void setViewChangedHandler(std::function<void()> handler) override { m_viewChanged = std::move(handler); }
    void setActivityChangedHandler(std::function<void()> handler) override { m_activityChanged = std::move(handler); }

    // --- Canvas behaviour ----------------------------------------------------------------
    void goToNextPage();
    void goToPreviousPage();

    // One line of the selection on one page: its bounds and text in page space.
    struct SelectionLine {
        int pageIndex = 0;
        QRectF bounds;  // page space
        QString text;
    };
    std::vector<SelectionLine> selectionsByLine() const;
    bool hasSelection() const;
    QString selectedText() const;
    void copySelection() const;
    // Selects the whole text of a page range by characters (first page's caret .. last
    // page's caret); used by tests and by the search.
    void selectText(int fromPage, int fromCaret, int toPage, int toCaret);

    // Markup mode: a finished selection becomes one annotation per page, every line of the
    // selection marked.
    void createAnnotationsFromSelection(ReaderAnnotationKind kind, ReaderAnnotationColor color);
    // The editor draft for a new annotation from the selection's first line, or none.
    std::optional<ReaderItemEditorDraft> makeAnnotationDraftFromSelection(ReaderAnnotationKind kind,
                                                                        ReaderAnnotationColor color);

    // The context menu for a point of the viewport, built but not shown (the caller owns it).
    QMenu* contextMenuAt(QPoint viewportPos);
    // The menu's items for a point of the viewport; records the context page, point and
    // annotation as the menu's actions use them.
    std::vector<CanvasMenuItem> contextMenuItemsAt(QPoint viewportPos);
    int contextPageIndex() const { return m_contextPageIndex; }
    std::optional<Uuid> contextAnnotationID() const { return m_contextAnnotationID; }
    void triggerMenuItem(const CanvasMenuItem& item);

    // The application's annotation at a point of a page (page space), topmost first.
    std::optional<ReaderAnnotation> annotationRecordAt(int pageIndex, QPointF pagePoint) const;
    // The open note preview's annotation, if any.
    std::optional<Uuid> previewedAnnotationID() const { return m_previewedAnnotationID; }

    // Geometry helpers: page rects in viewport coordinates and page-space conversion.
    std::optional<QRectF> pageRectInViewport(int pageIndex) const;
    QPointF viewportPointFor(int pageIndex, QPointF pagePoint) const;
    std::optional<std::pair<int, QPointF>> pagePointAt(QPoint viewportPos, bool nearest = true) const;
    const PageLayout& layout() const { return m_layout; }

signals:
    // Emitted on the main thread when a page bitmap arrives (tests and benchmarks wait on it).
    void pageBitmapArrived(int pageIndex);
    // Emitted once per document, just after the first paint that shows a page's bitmap, so
    // that work the first page need not wait for can follow it.
    void firstPagePainted();
    // The current page changed (-1: none), at once, while positions are reported to the
    // owner only after a quiet period.
    void shownPageChanged(int pageIndex);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct TextPoint {
        int page = 0;
        int caret = 0;
        auto operator<=>(const TextPoint&) const = default;
    };

    // Where the viewport's centre stands across the current page: a fraction of its width; 0 or 1
    // while the view shows that edge of a page wider than itself.
    struct AcrossPosition {
        int pageIndex = 0;
        double centreFraction = 0.5;
    };
    std::optional<AcrossPosition> acrossPosition() const;
    // Scrolls across so that the page shows (see horizontalOffsetShowing).
    void showAcross(int pageIndex, double centreFraction);
    std::optional<int> offsetShowing(int pageIndex, double centreFraction) const;
    // Scrolls down to a place on a page (see goToPageFraction) and leaves the view across as it
    // is: where it stands across the page is handed back, for the caller to show in one move.
    std::optional<double> scrollDownToPageFraction(int pageIndex, double fractionFromBottom);
    // Lays the pages out again; with `keepPosition` the page in view stays in view, else the
    // view stands across where `across` asks when given (it moves across in one step either way).
    void relayout(bool keepPosition = true, std::optional<AcrossPosition> across = std::nullopt);
    // The scroll ranges of the layout; the sideways offset, when given, is set with its range in
    // one move (a range that shrank past the old offset would first pull the view to its end).
    void updateScrollBars(std::optional<int> acrossOffset = std::nullopt);
    QPointF scrollOffset() const;
    void viewChanged();
    void scheduleRenders();
    void requestRenders();
    // The first page of a document is rendered and painted alone: renders running beside it
    // share the engine's locks (allocation, glyphs) and the cores, and would each slow it down.
    // The others follow its first paint, or a wait when it fails or lags.
    void firstPageShown();
    double pixelScale() const;
    // True when the page's exact bitmap was drawn.
    bool drawPage(QPainter& painter, int pageIndex, const QRectF& rect);
    void drawShadows(QPainter& painter, const QRectF& rect);
    void drawAnnotations(QPainter& painter, int pageIndex, const QRectF& rect);
    void drawSelection(QPainter& painter, int pageIndex, const QRectF& rect);
    QTransform pageToViewport(int pageIndex) const;
    std::vector<const ReaderAnnotation*> annotationsOnPage(int pageIndex) const;
    const TextPage* textPage(int pageIndex) const;
    std::optional<TextPoint> caretAt(QPoint viewportPos) const;
    std::optional<PdfLink> linkAt(QPoint viewportPos) const;
    void activateLink(const PdfLink& link);
    void updateHover(QPoint viewportPos);
    void showNotePreview(const ReaderAnnotation& record, const QRectF& viewportRect);
    void closeNotePreview();
    void presentBookmarkEditor();
    void applySelectionStyle(const QString& styleID);
    void setPagedPage(int pageIndex);
    int stepTarget(int direction) const;

    Uuid m_bookID;
    std::shared_ptr<ThemedPDFDocument> m_document;
    std::uint64_t m_documentGeneration = 0;
    std::shared_ptr<ThemedPageKeys> m_keys = std::make_shared<ThemedPageKeys>();
    ReaderDisplayMode m_mode = ReaderDisplayMode::continuousScroll;
    double m_scale = 0;  // 0 until set: the backing scale
    int m_pagedPage = 0;
    PageLayout m_layout;
    std::vector<QSizeF> m_pageSizes;
    QColor m_pageBackground = Qt::white;
    QColor m_desk;
    bool m_autoScales = false;

    QSet<int> m_bookmarkedPages;
    QHash<int, PageBookmark> m_bookmarkRecords;
    QHash<Uuid, ReaderAnnotation> m_annotationRecords;
    std::vector<Uuid> m_annotationOrder;  // draw order: by creation, then id
    ReadingCanvasCallbacks m_callbacks;
    bool m_markupModeEnabled = false;
    ReaderAnnotationKind m_markupKind = ReaderAnnotationKind::highlight;
    ReaderAnnotationColor m_markupColor = ReaderAnnotationColor::yellow;

    int m_contextPageIndex = 0;
    QPointF m_contextPagePoint;
    std::optional<Uuid> m_contextAnnotationID;
    QPointer<QWidget> m_notePreview;
    std::optional<Uuid> m_previewedAnnotationID;
    bool m_suppressesNativeAnnotationEditor = false;

    std::optional<TextPoint> m_anchor;
    std::optional<TextPoint> m_focus;
    bool m_selecting = false;
    QPoint m_pressPos;
    std::optional<PdfLink> m_pressedLink;
    mutable QHash<int, std::shared_ptr<TextPage>> m_textPages;
    mutable QHash<int, std::vector<PdfLink>> m_links;

    std::function<void()> m_viewChanged;
    std::function<void()> m_activityChanged;
    std::optional<int> m_lastReportedPage;
    QTimer m_renderTimer;
    bool m_hasShownPage = false;
    bool m_hasPaintedPage = false;
    QTimer m_firstPageWait;  // asks for the other pages when the first one fails or lags
    struct PrefetchArguments {
        int around;
        int radius;
        double scale;
    };
    std::optional<PrefetchArguments> m_heldPrefetch;
    bool m_bitmapUpdatePending = false;
};

}  // namespace qf
