#pragma once

#include "model/ReaderAnnotation.h"
#include "model/ReadingState.h"
#include "model/Uuid.h"
#include "reader/surface/MarkupCommandLedger.h"
#include "reader/surface/PDFReaderCoordinator.h"
#include "reader/surface/PageTheme.h"
#include "reader/surface/ReaderItemEditorDraft.h"
#include "reader/surface/ReaderScheduler.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qf {

class IReadingCanvas;
class ThemedPDFDocument;

// What a bridge runs on; tests give their own.
struct ReaderViewServices {
    std::shared_ptr<ReaderScheduler> scheduler = ReaderScheduler::mainThread();
    std::shared_ptr<MarkupCommandLedger> markupLedger = MarkupCommandLedger::shared();
    std::function<std::unique_ptr<DocumentSearch>()> makeSearch;  // empty: the default search
};

// The bridge between the reader screen and the reading canvas. The reader screen hands it
// its whole state on every change (update()); the bridge pushes that into the canvas and its
// one coordinator in a fixed order, doing the expensive steps (a new document, layout,
// position) only when what they depend on changed. Events go back only through the
// callbacks in the inputs. Main thread only.
class PDFReaderView {
public:
    // A request to mark the current selection; each id is acted on once.
    struct MarkupCommand {
        Uuid id;
        ReaderAnnotationKind kind = ReaderAnnotationKind::highlight;
        ReaderAnnotationColor color = ReaderAnnotationColor::yellow;
        bool operator==(const MarkupCommand&) const = default;
    };

    // The page the reader asks to show; the bridge clears it after navigating.
    struct TargetPageBinding {
        std::function<std::optional<std::int64_t>()> get;
        std::function<void(std::optional<std::int64_t>)> set;
    };

    struct Inputs {
        Uuid bookID;
        QString url;  // a different URL means a different document
        std::shared_ptr<ThemedPDFDocument> document;
        ReadingState state{Uuid()};
        ReaderDisplayMode displayMode = ReaderDisplayMode::continuousScroll;
        PageTheme pageTheme;
        std::vector<PageBookmark> bookmarks;
        std::vector<ReaderAnnotation> annotations;
        bool markupModeEnabled = false;
        ReaderAnnotationKind markupKind = ReaderAnnotationKind::highlight;
        ReaderAnnotationColor markupColor = ReaderAnnotationColor::yellow;
        std::optional<MarkupCommand> markupCommand;
        bool usesInitialLayout = true;  // the saved zoom governs; false once the user zoomed
        double zoom = 1.0;              // 1.0 is actual size
        TargetPageBinding targetPage;
        QString searchQuery;
        std::int64_t searchStep = 0;
        std::function<void(double)> onInitialZoom;
        PDFReaderCoordinator::StateCallback onStateChange;
        PDFReaderCoordinator::CoverageCallback onPageCovered;
        std::function<void(std::int64_t)> onToggleBookmark;
        std::function<void(std::int64_t)> onCopyLocalLinkToPage;  // empty: no local link for this book
        std::function<void(const ReaderAnnotation&)> onCreateAnnotation;
        std::function<void(const ReaderItemEditorDraft&)> onPresentEditor;
        std::function<void(const ReaderAnnotation&, ReaderAnnotationKind, ReaderAnnotationColor)>
            onUpdateAnnotationStyle;
        std::function<void(const ReaderAnnotation&)> onDeleteAnnotation;
        std::function<void(const ReaderAnnotation&)> onCopyLocalLinkToAnnotation;  // empty like the page link
    };

    // Makes the canvas for a book; the caller owns what it returns (a widget's parent).
    using CanvasFactory = std::function<IReadingCanvas*(const Uuid& bookID)>;
    // The reading canvas (ContextPDFView) as a child of the given widget.
    static CanvasFactory readingCanvas(QWidget* parent);

    using Services = ReaderViewServices;

    // Makes the coordinator.
    PDFReaderView(Inputs inputs, CanvasFactory makeCanvas, Services services = {});
    // Takes the canvas down first when that has not happened yet.
    ~PDFReaderView();
    PDFReaderView(const PDFReaderView&) = delete;
    PDFReaderView& operator=(const PDFReaderView&) = delete;

    // Creates and configures the canvas; null when the factory gives none.
    IReadingCanvas* makeView();
    // Brings the canvas and the coordinator up to date with new inputs.
    void update(Inputs inputs);
    // Reports the last position and detaches; the canvas may be destroyed afterwards.
    void dismantle();

    void applyPageTheme(IReadingCanvas* view);
    void applyViewBackground(IReadingCanvas* view);

    PDFReaderCoordinator& coordinator() { return *m_coordinator; }
    IReadingCanvas* view() const;

    // The colour pages get under a theme: white when off, black for lightness inversion,
    // the paper for paper and ink.
    static QColor pageBackground(const PageTheme& theme);
    // The theme's dark colour that replaces the desk in a light appearance, if any.
    static std::optional<QColor> darkDeskColor(const PageTheme& theme);

private:
    void pushCallbacksAndMarkup(IReadingCanvas* view);

    Inputs m_inputs;
    CanvasFactory m_makeCanvas;
    Services m_services;
    std::unique_ptr<PDFReaderCoordinator> m_coordinator;
    IReadingCanvas* m_view = nullptr;
    QPointer<QObject> m_viewObject;
};

}  // namespace qf
