#pragma once

#include "model/ReaderAnnotation.h"
#include "model/ReadingState.h"
#include "model/Uuid.h"
#include "reader/surface/ReaderItemEditorDraft.h"

#include <QColor>
#include <QPalette>
#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace qf {

class PdfDocument;
class ThemedPDFDocument;
struct PageTheme;
struct PdfMatch;

// Where the top of the visible area stands: the page under the point one pixel below the
// top centre of the viewport (the nearest page when that point lies between pages), and the
// fraction of that page below the point, measured from the bottom edge of the page as shown,
// that is after its rotation (a page whose top edge is at the top of the viewport gives about
// 1; for an unrotated page this is the fraction along page-space y). The fraction is absent
// when the page has no height.
struct CanvasTopPosition {
    int pageIndex = 0;
    std::optional<double> fraction;

    bool operator==(const CanvasTopPosition&) const = default;
};

// What the canvas reports to its owner. Every callback may be empty; an empty one makes the
// action do nothing further (an empty onCopyLocalLinkToPage also hides its menu item).
struct ReadingCanvasCallbacks {
    std::function<void(int pageIndex)> onToggleBookmark;
    std::function<void(int pageIndex)> onCopyLocalLinkToPage;
    std::function<void(const ReaderAnnotation&)> onCreateAnnotation;
    std::function<void(const ReaderItemEditorDraft&)> onPresentEditor;
    // Stored for the owner; the canvas never calls it.
    std::function<void(const ReaderAnnotation&, ReaderAnnotationKind, ReaderAnnotationColor)> onUpdateAnnotationStyle;
    std::function<void(const ReaderAnnotation&)> onDeleteAnnotation;
    std::function<void(const ReaderAnnotation&)> onCopyLocalLinkToAnnotation;
};

// The reading canvas as the coordinator and the bridge see it, so that their logic runs
// against a fake in tests. Everything here is called on the main thread.
//
// Scale: scaleFactor() counts device pixels per PDF point; backingScale() is the device
// pixel ratio of the window's screen, else of the primary screen, else 1. The reader's zoom
// is scaleFactor() / backingScale(), so zoom 1 shows one logical pixel per point.
class IReadingCanvas {
public:
    virtual ~IReadingCanvas() = default;

    // The object behind the canvas; owners hold it weakly (QPointer) and stop using the
    // canvas once it is gone.
    virtual QObject* canvasObject() = 0;

    // Book and records.
    virtual Uuid bookID() const = 0;
    virtual void setBookID(const Uuid& bookID) = 0;
    virtual void setBookmarkedPages(const QSet<int>& pages) = 0;
    virtual void setBookmarkRecords(const QHash<int, PageBookmark>& records) = 0;
    // The application's annotations, drawn as an overlay from these records (never written
    // into the PDF); an empty map draws none.
    virtual void setAnnotationRecords(const QHash<Uuid, ReaderAnnotation>& records) = 0;
    virtual QHash<Uuid, ReaderAnnotation> annotationRecords() const = 0;
    virtual void setCallbacks(ReadingCanvasCallbacks callbacks) = 0;
    virtual void setMarkup(bool enabled, ReaderAnnotationKind kind, ReaderAnnotationColor color) = 0;

    // Document. documentGeneration() changes whenever setDocument() puts a document in, so
    // a deferred step can tell that the document was replaced meanwhile.
    virtual std::shared_ptr<ThemedPDFDocument> document() const = 0;
    virtual void setDocument(std::shared_ptr<ThemedPDFDocument> document) = 0;
    virtual bool hasDocument() const = 0;
    virtual int pageCount() const = 0;  // 0 without a document
    virtual std::uint64_t documentGeneration() const = 0;
    // A fresh engine instance of the shown document for one worker thread (the search);
    // null without a document or when it cannot be opened. Safe to call from any thread as
    // long as the returned opener is used, not the canvas.
    virtual std::function<std::unique_ptr<PdfDocument>()> documentOpener() const = 0;

    // Layout: continuousScroll = single page continuous (vertical); singlePage; twoPages =
    // two pages displayed as a book (the first page alone as the cover), not continuous.
    // Page breaks with 2-point margins at top and bottom (and left and right in twoPages),
    // page shadows on. Setting the mode it already has changes nothing.
    virtual void setDisplayMode(ReaderDisplayMode mode) = 0;
    virtual ReaderDisplayMode displayMode() const = 0;
    virtual QSize viewportSize() const = 0;  // logical pixels
    virtual bool isInWindow() const = 0;
    virtual double backingScale() const = 0;
    virtual double scaleFactor() const = 0;
    virtual void setScaleFactor(double scale) = 0;
    // Fit-to-width scaling; the reader keeps it off.
    virtual void setAutoScales(bool autoScales) = 0;
    // Lays the pages out now for the current size, so positions can be computed at once.
    virtual void layoutNow() = 0;

    // Position.
    virtual std::optional<int> currentPage() const = 0;
    virtual std::optional<CanvasTopPosition> topPosition() const = 0;
    virtual void goToPage(int pageIndex) = 0;
    // Puts the point (page space) at the top of the viewport, centred horizontally where
    // the page is wider than the viewport.
    virtual void goToDestination(int pageIndex, QPointF pagePoint) = 0;
    // The inverse of topPosition(): scrolls so that topPosition() gives this page and
    // fraction, as far as the layout allows.
    virtual void goToPageFraction(int pageIndex, double fractionFromBottom) = 0;
    // The top-left corner of the page as shown (after its rotation), in page space; absent for
    // a page the document does not have.
    virtual std::optional<QPointF> pageTopLeft(int pageIndex) const = 0;

    // Theme. documentTheme() is absent when the shown document is not themed.
    virtual std::optional<PageTheme> documentTheme() const = 0;
    virtual void setDocumentTheme(const PageTheme& theme) = 0;
    virtual void setPageBackground(const QColor& color) = 0;
    virtual void setDeskColor(const QColor& color) = 0;
    // The palette the canvas is drawn in: its appearance and the desk's under-page grey.
    virtual QPalette canvasPalette() const = 0;
    // Repaints the pages with the document's current theme.
    virtual void applyPageBackgrounds() = 0;
    // Renders themed pages around a page ahead of time, nearest first, at a pixel scale
    // (device pixels per point). The scale last drawn and the latest cache keys are the
    // canvas's own, so another view of the same document (thumbnails) never changes them.
    virtual void prefetchPages(int aroundPage, int radius, double pixelScale) = 0;

    // Search and selection.
    // Makes the match the current selection and scrolls it into view.
    virtual void showMatch(const PdfMatch& match) = 0;
    virtual void clearSelection() = 0;
    // The item editor for a new annotation made from the current selection; nothing
    // without a selection.
    virtual void presentEditorForSelection(ReaderAnnotationKind kind, ReaderAnnotationColor color) = 0;
    // On the next turn of the event loop, takes the keyboard focus unless a text field has it.
    virtual void focusCanvas() = 0;

    // Activity: the application is active and the canvas's window is the active window.
    virtual bool isInActiveWindow() const = 0;

    // One handler for changes of the current page, the scale and the visible area; one for
    // the canvas's window becoming or stopping being the active window. Empty handlers end
    // the reports.
    virtual void setViewChangedHandler(std::function<void()> handler) = 0;
    virtual void setActivityChangedHandler(std::function<void()> handler) = 0;
};

}  // namespace qf
