#pragma once

#include "model/ReaderAnnotation.h"
#include "model/ReadingState.h"
#include "model/Uuid.h"
#include "pdf/PdfTextSearch.h"
#include "reader/surface/ReaderScheduler.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qf {

class DocumentSearch;
class IReadingCanvas;

// The coordinator's waits.
struct ReaderCoordinatorTiming {
    std::chrono::milliseconds stateQuietPeriod{500};  // position reports after this much quiet
    std::chrono::milliseconds coverageDwell{1250};    // a page counts as read after this long
    std::chrono::milliseconds navigationRepeat{150};  // a navigation moves again after this
};

// The canvas's companion: configures its layout from the display mode, hands it the
// bookmarked pages and the annotations, applies the saved zoom and position once per
// document and mode, reports the reading position after a quiet period and the pages read
// after a dwell, keeps themed pages prefetched, navigates to pages and searches. It holds
// the canvas weakly and lives as long as its bridge. Main thread only.
class PDFReaderCoordinator : public QObject {
    Q_OBJECT

public:
    using StateCallback = std::function<void(const ReadingState&)>;
    using CoverageCallback = std::function<void(const Uuid& bookID, std::int64_t page, std::int64_t pageCount)>;

    PDFReaderCoordinator(const Uuid& bookID, StateCallback onStateChange, CoverageCallback onPageCovered,
                         std::shared_ptr<ReaderScheduler> scheduler = ReaderScheduler::mainThread(),
                         std::unique_ptr<DocumentSearch> search = {}, ReaderCoordinatorTiming timing = {});
    ~PDFReaderCoordinator() override;

    const Uuid& bookID() const { return m_bookID; }

    void attach(IReadingCanvas* view);
    void detach();
    void rebind(const Uuid& bookID);

    void applyContent(ReaderDisplayMode displayMode, const std::vector<PageBookmark>& bookmarks,
                      const std::vector<ReaderAnnotation>& annotations, IReadingCanvas* view);
    void applyAnnotations(const std::vector<ReaderAnnotation>& annotations, IReadingCanvas* view);
    void applyInitialLayout(const ReadingState& state, IReadingCanvas* view,
                            std::function<void(double)> onInitialZoom);
    void restorePosition(const ReadingState& state, IReadingCanvas* view);

    std::optional<ReadingState> captureState(IReadingCanvas* view) const;
    bool matchesLastEmitted(const ReadingState& state) const;
    void scheduleStateSave(IReadingCanvas* view);
    void flushState(IReadingCanvas* view);
    void scheduleCoverageVisit(std::int64_t page, std::int64_t pageCount);
    void prefetchThemedPages(IReadingCanvas* view);

    // The canvas's page, scale or visible area changed.
    void changed();
    // The application's or the window's activity changed.
    void activeStateChanged();

    // Navigation and search.
    void navigate(std::int64_t page, IReadingCanvas* view);
    void search(const QString& query, std::int64_t step);
    void showSelectedMatch(IReadingCanvas* view);

    // State the bridge reads and writes.
    std::optional<QString> loadedURL;
    std::optional<Uuid> lastMarkupCommandID;
    ReaderDisplayMode displayMode() const { return m_displayMode; }
    bool hasAppliedInitialLayout() const { return m_hasAppliedInitialLayout; }
    void setHasAppliedInitialLayout(bool applied) { m_hasAppliedInitialLayout = applied; }
    // Back to no query, so the next search runs afresh (a new document); the step stays.
    void resetSearch();

    // Read-outs.
    const QString& lastQuery() const { return m_lastQuery; }
    std::int64_t lastStep() const { return m_lastStep; }
    const std::vector<PdfMatch>& matches() const { return m_matches; }
    int selectedMatch() const { return m_selectedMatch; }
    bool isSearching() const;
    std::optional<std::int64_t> coverageCandidatePage() const { return m_coverageCandidatePage; }
    const std::optional<ReadingState>& lastEmittedState() const { return m_lastEmittedState; }

private:
    IReadingCanvas* liveView() const;
    QPointer<QObject> weakObject(IReadingCanvas* view) const;
    void performNavigation(std::int64_t page, IReadingCanvas* view, const Uuid& token);
    void goToPageTop(IReadingCanvas* view, int page);
    void receiveMatches(std::vector<PdfMatch> found);
    void searchFinished();

    Uuid m_bookID;
    StateCallback m_onStateChange;
    CoverageCallback m_onPageCovered;
    std::shared_ptr<ReaderScheduler> m_scheduler;
    std::unique_ptr<DocumentSearch> m_search;
    ReaderCoordinatorTiming m_timing;

    IReadingCanvas* m_view = nullptr;
    QPointer<QObject> m_viewObject;
    ReaderDisplayMode m_displayMode = ReaderDisplayMode::continuousScroll;

    QString m_lastQuery;
    std::int64_t m_lastStep = 0;
    std::vector<PdfMatch> m_matches;
    int m_selectedMatch = -1;
    // While the search still runs, a step past the matches found so far waits for the next
    // match (forwards) or for the last one (backwards).
    enum class PendingStep { none, nextFound, last };
    PendingStep m_pendingStep = PendingStep::none;
    std::uint64_t m_searchedDocument = 0;

    ScheduledTask m_pendingStateSave;
    std::optional<Uuid> m_pendingStateToken;
    ScheduledTask m_pendingCoverageVisit;
    std::optional<std::int64_t> m_coverageCandidatePage;
    std::optional<ReadingState> m_lastEmittedState;
    QHash<Uuid, double> m_appliedAnnotations;
    QSet<int> m_appliedBookmarks;
    std::optional<ReaderDisplayMode> m_configuredDisplayMode;
    bool m_hasAppliedInitialLayout = false;
    std::optional<Uuid> m_pendingNavigationToken;
    QList<QMetaObject::Connection> m_applicationConnections;
};

}  // namespace qf
