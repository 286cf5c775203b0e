#pragma once

#include "HomeBookIndex.h"
#include "HomeSections.h"
#include "HomeState.h"
#include "HomeMenus.h"
#include "platform/ui/CenteredColumnPage.h"
#include "platform/ui/RebuildQueue.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace qf {

class CenteredHomeSearchField;
class CoverImageCache;
class HomeBookGrid;
class HomeScanProgress;
class StyledLabel;
class WorkspaceViewModel;

// The onboarding views of the application shell that the home pages embed. The shell fills
// them in; an empty one leaves its place empty.
struct HomeOnboardingViews {
    // The onboarding page of an open library without books.
    std::function<QWidget*(WorkspaceViewModel& model)> emptyLibraryState;
    // The create/open cards with the add-books content below them.
    std::function<QWidget*(WorkspaceViewModel& model, bool libraryReady)> onboardingActions;
    // A button revealing the folder, titled "Reveal Library Folder".
    std::function<QWidget*(const QString& folder)> libraryFolderRevealButton;
};

// Shown while a usable library lists nothing: the onboarding page, or why nothing is listed.
class HomeEmptyState : public QWidget {
    Q_OBJECT
public:
    explicit HomeEmptyState(WorkspaceViewModel& model, const HomeOnboardingViews& views, QWidget* parent = nullptr);
    void setState(const HomeState::EmptyState& state);
    const HomeState::EmptyState& state() const { return m_state; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    HomeScanProgress* scanProgress() const { return m_scan; }
    QWidget* folderButton() const { return m_folderButton; }
    QWidget* onboarding() const { return m_onboarding; }

private:
    WorkspaceViewModel& m_model;
    const HomeOnboardingViews& m_views;
    HomeState::EmptyState m_state;
    QStackedWidget* m_pages;
    QWidget* m_unavailable;
    QWidget* m_icon;
    QLabel* m_title;
    QLabel* m_message;
    HomeScanProgress* m_scan;
    QVBoxLayout* m_actions;
    QPointer<QWidget> m_folderButton;
    QPointer<QWidget> m_onboarding;
};

// The first-run page: welcome, create or open a library, and the files-stay-untouched note.
class HomeLibrarySetup : public CenteredColumnPage {
    Q_OBJECT
public:
    static constexpr int contentWidth = 560;

    explicit HomeLibrarySetup(WorkspaceViewModel& model, const HomeOnboardingViews& views, QWidget* parent = nullptr);
    void setShowsScanProgress(bool shows);
    HomeScanProgress* scanProgress() const { return m_scan; }

private:
    HomeScanProgress* m_scan;
};

// The library home screen: the search field in the toolbar strip, and below it nothing (while
// the saved library is restored), what an opening waits for, the setup page, the grid of shelf sections, or the empty state.
class HomeView : public QWidget {
    Q_OBJECT
public:
    explicit HomeView(WorkspaceViewModel& model, HomeOnboardingViews views = {},
                      CoverImageCache* covers = nullptr, QWidget* parent = nullptr);

    HomeContent content() const { return m_content; }
    CenteredHomeSearchField* searchField() const { return m_search; }
    HomeBookGrid* grid() const { return m_grid; }
    HomeEmptyState* emptyState() const { return m_empty; }
    HomeLibrarySetup* setupPage() const { return m_setup; }
    HomeScanProgress* gridScanProgress() const { return m_gridScan; }

    // The state the home shows, computed from the workspace.
    static HomeInputs inputs(const WorkspaceViewModel& model, std::size_t resultCount);
    static std::vector<Book> searchResults(const WorkspaceViewModel& model);

    // Builds now what a change scheduled for the next turn of the event loop.
    void rebuildNow();

    // The home's lists, kept between rebuilds.
    const HomeBookIndex& index() const { return m_index; }

private:
    void scheduleRebuild() { m_rebuild.schedule(); }
    void scheduleStateRebuild()
    {
        m_stateDirty = true;
        scheduleRebuild();
    }
    void showContextMenu(const Book& book, const QPoint& globalPosition);
    // Puts books replaced in place into the index and the grid; a book that now enters or leaves
    // the results makes the list dirty. False when a book is not in the index.
    bool applyReplacements();

    WorkspaceViewModel& m_model;
    HomeOnboardingViews m_views;
    CoverImageCache& m_covers;
    CenteredHomeSearchField* m_search;
    QStackedWidget* m_stack;
    QWidget* m_nothing;
    QWidget* m_waiting;  // one line: what the opening waits for
    StyledLabel* m_waitingText;
    HomeLibrarySetup* m_setup;
    HomeBookGrid* m_grid;
    HomeScanProgress* m_gridScan;
    HomeEmptyState* m_empty;
    HomeContent m_content = HomeContent::nothing;
    RebuildQueue m_rebuild{this, [this] { rebuildNow(); }};
    HomeBookIndex m_index;
    std::vector<HomeBookIndex::Place> m_results;  // ascending
    bool m_booksDirty = true;      // the workspace's list must be read again
    bool m_shelvesDirty = false;   // shelves or memberships changed
    bool m_listDirty = true;       // the search results must be computed again
    bool m_gridBooksDirty = true;  // the grid has not been given the current list
    bool m_sectionsDirty = true;   // the grid has not been given the current results
    bool m_stateDirty = true;      // which page shows, and its texts, must be decided again
    std::vector<Book> m_replaced;          // replaced in place since the last rebuild
    bool m_changeIsReplacement = false;    // the coming booksChanged only announces a replacement
};

}  // namespace qf
