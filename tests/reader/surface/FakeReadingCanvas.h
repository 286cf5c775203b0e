/*
 * Implements IReadingCanvas in memory, so code that drives a canvas can be tested without drawing.
 * A test sets public fields to choose what the queries return, calls scrollTo() or
 * reportActivity() to raise events, then reads the counters and recorded arguments. The scrolling
 * and goTo calls share one current page and top position, which currentPage() and topPosition()
 * report while documentPresent is true. Only scrollTo() and setScaleFactor() call the view-changed
 * handler; the goTo calls move the view silently.
 */
#pragma once

#include "pdf/PdfDocument.h"
#include "pdf/PdfTextSearch.h"
#include "reader/surface/IReadingCanvas.h"
#include "reader/surface/PageTheme.h"
#include "support/PaletteTestSupport.h"

#include <QObject>

#include <vector>

namespace qf::test {

// A canvas without pixels: pages are rectangles, positions are (page, fraction), and every
// call the coordinator or the bridge makes is recorded.
class FakeReadingCanvas : public QObject, public IReadingCanvas {
public:
    // The point is in page space, with y growing towards the top of the page. Equality goes
    // through QPointF, which compares approximately.
    struct Destination {
        int page = 0;
        QPointF point;
        bool operator==(const Destination&) const = default;
    };
    // The fraction is measured upwards: 1.0 is the top edge of the page and 0 the bottom. Equality
    // on the double is exact, so expected values must be computed the same way or be exactly
    // representable.
    struct PageFraction {
        int page = 0;
        double fraction = 0;
        bool operator==(const PageFraction&) const = default;
    };
    struct Prefetch {
        int around = 0;
        int radius = 0;
        double scale = 0;
        bool operator==(const Prefetch&) const = default;
    };
    struct EditorRequest {
        ReaderAnnotationKind kind;
        ReaderAnnotationColor color;
        bool operator==(const EditorRequest&) const = default;
    };

    // Each page starts as a 612 by 792 box at the origin. Tests may replace entries in pageRects
    // afterwards, since sizes are read from it on each call.
    explicit FakeReadingCanvas(int pages = 10)
    {
        for (int i = 0; i < pages; ++i)
            pageRects.push_back(QRectF(0, 0, 612, 792));
    }

    // The test's controls.
    std::vector<QRectF> pageRects;
    // Independent of shownDocument: setDocument() does not change this flag, and clearing it hides
    // the pages, current page and top position without erasing them.
    bool documentPresent = true;
    QSize viewport{800, 600};
    bool inWindow = true;
    bool activeWindow = true;
    bool lightAppearance = true;
    double backing = 2.0;
    std::optional<PageTheme> theme;  // absent: the document is not themed
    std::function<std::unique_ptr<PdfDocument>()> opener;

    // Moves the view as scrolling would and reports it like the real canvas.
    void scrollTo(int page, std::optional<double> fraction)
    {
        // Page and position are stored before the handler runs, so a handler that queries the
        // canvas sees the new place. An absent fraction is passed on as a top position that knows
        // only its page.
        m_current = page;
        m_top = CanvasTopPosition{page, fraction};
        if (m_viewChanged)
            m_viewChanged();
    }
    void reportActivity()
    {
        if (m_activityChanged)
            m_activityChanged();
    }
    // Changes the top position alone: the current page stays as it was and no handler is called.
    // Passing nullopt makes topPosition() absent while a document is still present.
    void setTopPosition(std::optional<CanvasTopPosition> top) { m_top = top; }
    // True while a non-empty view-changed handler is installed; setting an empty one makes it
    // false again.
    bool observed() const { return bool(m_viewChanged); }

    // What was asked of the canvas.
    int displayModeWrites = 0;
    // The write counters go up on every call, even when the value is unchanged, so a test can
    // detect redundant updates.
    int bookmarkedPageWrites = 0;
    int annotationWrites = 0;
    int bookmarkRecordWrites = 0;
    int documentWrites = 0;
    int scaleWrites = 0;
    int layoutPasses = 0;
    int clearSelections = 0;
    int focusRequests = 0;
    int backgroundPasses = 0;
    int themeWrites = 0;
    QSet<int> bookmarkedPages;
    QHash<int, PageBookmark> bookmarkRecords;
    QHash<Uuid, ReaderAnnotation> records;
    ReadingCanvasCallbacks callbacks;
    bool markupEnabled = false;
    ReaderAnnotationKind markupKind = ReaderAnnotationKind::highlight;
    ReaderAnnotationColor markupColor = ReaderAnnotationColor::yellow;
    std::vector<int> pageVisits;
    std::vector<Destination> destinations;
    std::vector<PageFraction> fractions;
    std::vector<PdfMatch> shownMatches;
    std::vector<Prefetch> prefetches;
    std::vector<EditorRequest> editorRequests;
    // Stays empty until the first write, which separates "never set" from any real colour.
    std::optional<QColor> pageBackground;
    std::optional<QColor> deskColor;
    std::shared_ptr<ThemedPDFDocument> shownDocument;
    bool autoScales = true;

    // IReadingCanvas
    QObject* canvasObject() override { return this; }
    Uuid bookID() const override { return m_bookID; }
    void setBookID(const Uuid& bookID) override { m_bookID = bookID; }
    void setBookmarkedPages(const QSet<int>& pages) override
    {
        ++bookmarkedPageWrites;
        bookmarkedPages = pages;
    }
    void setBookmarkRecords(const QHash<int, PageBookmark>& value) override
    {
        ++bookmarkRecordWrites;
        bookmarkRecords = value;
    }
    void setAnnotationRecords(const QHash<Uuid, ReaderAnnotation>& value) override
    {
        ++annotationWrites;
        records = value;
    }
    QHash<Uuid, ReaderAnnotation> annotationRecords() const override { return records; }
    void setCallbacks(ReadingCanvasCallbacks value) override { callbacks = std::move(value); }
    void setMarkup(bool enabled, ReaderAnnotationKind kind, ReaderAnnotationColor color) override
    {
        markupEnabled = enabled;
        markupKind = kind;
        markupColor = color;
    }
    std::shared_ptr<ThemedPDFDocument> document() const override { return shownDocument; }
    void setDocument(std::shared_ptr<ThemedPDFDocument> value) override
    {
        ++documentWrites;
        // Every write starts a new generation, including one with the same or a null document. The
        // count begins at 1, so the first setDocument() makes it 2.
        ++m_generation;
        shownDocument = std::move(value);
    }
    bool hasDocument() const override { return documentPresent; }
    int pageCount() const override { return documentPresent ? int(pageRects.size()) : 0; }
    std::uint64_t documentGeneration() const override { return m_generation; }
    std::function<std::unique_ptr<PdfDocument>()> documentOpener() const override { return opener; }
    void setDisplayMode(ReaderDisplayMode mode) override
    {
        ++displayModeWrites;
        m_mode = mode;
    }
    ReaderDisplayMode displayMode() const override { return m_mode; }
    QSize viewportSize() const override { return viewport; }
    bool isInWindow() const override { return inWindow; }
    double backingScale() const override { return backing; }
    double scaleFactor() const override { return m_scale; }
    void setScaleFactor(double scale) override
    {
        ++scaleWrites;
        m_scale = scale;
        // The handler is called even if the scale did not change, after the new value is stored. A
        // handler that sets the scale unconditionally would therefore recurse without end.
        if (m_viewChanged)
            m_viewChanged();
    }
    void setAutoScales(bool value) override { autoScales = value; }
    void layoutNow() override { ++layoutPasses; }
    std::optional<int> currentPage() const override { return documentPresent ? m_current : std::nullopt; }
    std::optional<CanvasTopPosition> topPosition() const override { return documentPresent ? m_top : std::nullopt; }
    // Lands at the top of the page, fraction 1.0. The page number is stored without a range check
    // or a look at documentPresent.
    void goToPage(int page) override
    {
        pageVisits.push_back(page);
        m_current = page;
        m_top = CanvasTopPosition{page, 1.0};
    }
    void goToDestination(int page, QPointF point) override
    {
        destinations.push_back({page, point});
        // at() throws for a page outside pageRects. The request has already been recorded by then,
        // but the current page and top position keep their old values.
        const QRectF bounds = pageRects.at(std::size_t(page));
        m_current = page;
        // Turns the page-space y into a fraction of the height. On a default page y = 594 gives
        // 594 / 792 = 0.75, and y = 792 gives 1.0.
        m_top = CanvasTopPosition{page, (point.y() - bounds.top()) / bounds.height()};
    }
    void goToPageFraction(int page, double fraction) override
    {
        fractions.push_back({page, fraction});
        m_current = page;
        // The fraction is kept as given, without clamping to 0..1.
        m_top = CanvasTopPosition{page, fraction};
    }
    // Unrotated pages: the top-left corner is (minX, maxY) of the page-space box.
    std::optional<QPointF> pageTopLeft(int page) const override
    {
        if (!documentPresent || page < 0 || page >= int(pageRects.size()))
            return std::nullopt;
        const QRectF& bounds = pageRects[std::size_t(page)];
        // QRectF calls its larger y "bottom", which is the upper edge when y grows upwards. A
        // default page gives (0, 792).
        return QPointF(bounds.left(), bounds.bottom());
    }
    std::optional<PageTheme> documentTheme() const override { return theme; }
    void setDocumentTheme(const PageTheme& value) override
    {
        ++themeWrites;
        theme = value;
    }
    void setPageBackground(const QColor& color) override { pageBackground = color; }
    void setDeskColor(const QColor& color) override { deskColor = color; }
    QPalette canvasPalette() const override { return lightAppearance ? QPalette() : test::darkPalette(); }
    void applyPageBackgrounds() override { ++backgroundPasses; }
    void prefetchPages(int around, int radius, double scale) override { prefetches.push_back({around, radius, scale}); }
    void showMatch(const PdfMatch& match) override { shownMatches.push_back(match); }
    void clearSelection() override { ++clearSelections; }
    void presentEditorForSelection(ReaderAnnotationKind kind, ReaderAnnotationColor color) override
    {
        // Only the request is recorded; markupKind and markupColor are left alone.
        editorRequests.push_back({kind, color});
    }
    void focusCanvas() override { ++focusRequests; }
    bool isInActiveWindow() const override { return activeWindow; }
    // Holds one handler at a time, so a later call replaces the earlier listener.
    void setViewChangedHandler(std::function<void()> handler) override { m_viewChanged = std::move(handler); }
    void setActivityChangedHandler(std::function<void()> handler) override { m_activityChanged = std::move(handler); }

private:
    Uuid m_bookID;
    ReaderDisplayMode m_mode = ReaderDisplayMode::continuousScroll;
    double m_scale = 1.0;
    std::optional<int> m_current = 0;
    // Starts at the top of the first page, matching m_current, so a new canvas reports a position
    // before any navigation.
    std::optional<CanvasTopPosition> m_top = CanvasTopPosition{0, 1.0};
    std::uint64_t m_generation = 1;
    std::function<void()> m_viewChanged;
    std::function<void()> m_activityChanged;
};

}  // namespace qf::test
