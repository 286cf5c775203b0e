/*
 * Shows the home screen: a search field above a stack of five pages, of which HomeState::content
 * picks one. Signals from the workspace model do little work themselves; they set dirty flags or
 * queue replaced books and schedule a rebuild. rebuildNow then works in a fixed order: the book
 * index, the filtered results, the shelf sections, and last the page and its contents. Each step
 * runs only if its flag asks for it, and sets the flags of the steps that depend on it. User input
 * goes to the model first and comes back to the view as a signal.
 */
#include "HomeView.h"

#include "BookContextMenu.h"
#include "CenteredHomeSearchField.h"
#include "CoverImageCache.h"
#include "HomeBookGrid.h"
#include "HomeStyle.h"
#include "iconviews/IconRendering.h"
#include "LibraryScanStatus.h"
#include "model/AppIcon.h"
#include "platform/ui/StyledLabel.h"
#include "workspace/WorkspaceViewModel.h"

#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qf {

namespace {

// A template icon drawn in the text colour.
class TintedIcon : public QWidget {
public:
    TintedIcon(IconImage image, int size, QWidget* parent)
        : QWidget(parent)
        , m_image(std::move(image))
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The icon is rendered at device pixels and drawn into the logical rectangle, which keeps
        // it sharp on scaled screens: size 32 at a ratio of 1.5 gives a 48 pixel image. The tint
        // is read from the palette at each paint, so no coloured copy can go stale.
        const double dpr = devicePixelRatioF();
        p.drawImage(QRectF(rect()), renderIcon(m_image, QSize(int(width() * dpr), int(height() * dpr)),
                                                   HomeStyle::secondaryText(palette())));
    }

private:
    IconImage m_image;
};

}  // namespace

// Builds only the title and message page. The onboarding page is made by setState the first time
// it is needed, and the texts stay empty until then as well.
HomeEmptyState::HomeEmptyState(WorkspaceViewModel& model, const HomeOnboardingViews& views, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_views(views)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    m_unavailable = new QWidget(m_pages);
    auto* column = new QVBoxLayout(m_unavailable);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(8);
    m_icon = new TintedIcon(AppIcon(AppIcon::library).image(), 32, m_unavailable);
    m_title = new StyledLabel({}, HomeStyle::font(HomeStyle::Text::title2, QFont::Bold), QuirefoldPalette::TextLevel::primary,
                              m_unavailable);
    m_title->setAlignment(Qt::AlignCenter);
    m_message = new StyledLabel({}, HomeStyle::font(HomeStyle::Text::body), QuirefoldPalette::TextLevel::secondary,
                                m_unavailable);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_scan = new HomeScanProgress({}, m_unavailable);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(m_title);
    column->addWidget(m_message);
    column->addSpacing(8);
    // The actions have a layout of their own so that setState can append the folder button later
    // and have it land below the scan progress.
    m_actions = new QVBoxLayout;
    m_actions->setAlignment(Qt::AlignHCenter);
    m_actions->addWidget(m_scan, 0, Qt::AlignHCenter);
    column->addLayout(m_actions);
    m_pages->addWidget(m_unavailable);
    m_scan->hide();
}

// Brings the page in line with `state`. With onboarding it returns early and leaves the title page
// as it was, which does no harm because a later call without onboarding sets every part of that
// page again.
void HomeEmptyState::setState(const HomeState::EmptyState& state)
{
    m_state = state;
    if (state.showsOnboarding) {
        if (!m_onboarding) {
            // A caller may leave this factory empty, in which case a blank widget stands in for
            // the page. The page is built once and kept, and adding it to the stack gives it its
            // parent.
            m_onboarding = m_views.emptyLibraryState ? m_views.emptyLibraryState(m_model) : new QWidget;
            m_pages->addWidget(m_onboarding);
        }
        m_pages->setCurrentWidget(m_onboarding);
        return;
    }
    m_pages->setCurrentWidget(m_unavailable);
    // The title is empty when the library holds books but their list is not loaded yet; hiding the
    // icon then leaves the page blank instead of showing a picture with no words.
    m_icon->setVisible(!state.title.isEmpty());
    m_title->setText(state.title);
    m_message->setText(state.message);
    // A wrapping label asks for a narrow column of its own; the message keeps one line up to
    // a reading width.
    m_message->setMinimumWidth(std::min(m_message->fontMetrics().horizontalAdvance(state.message) + 2, 420));
    m_scan->setReport(m_model.scanReport());
    m_scan->setVisible(state.showsScanProgress);
    // Testing access here as well is what allows the branch below to dereference it.
    const bool wantsFolder = state.showsFolderButton && m_model.access().has_value();
    if (wantsFolder && !m_folderButton) {
        const QString folder = m_model.access()->rootURL() + QStringLiteral("/library");
        // The factory can be empty or return null; there is then no button, and the next call that
        // wants one tries again.
        if (m_views.libraryFolderRevealButton)
            m_folderButton = m_views.libraryFolderRevealButton(folder);
        if (m_folderButton)
            m_actions->addWidget(m_folderButton, 0, Qt::AlignHCenter);
    } else if (!wantsFolder && m_folderButton) {
        delete m_folderButton;
    }
}

// Lays out the welcome page once. Only the scan progress changes afterwards: its report follows
// the model through the connection at the end, while its visibility is decided by
// setShowsScanProgress.
HomeLibrarySetup::HomeLibrarySetup(WorkspaceViewModel& model, const HomeOnboardingViews& views, QWidget* parent)
    : CenteredColumnPage(contentWidth, parent)
{
    QWidget* page = column();
    QVBoxLayout* stack = columnLayout();
    stack->setSpacing(28);
    auto* header = new QVBoxLayout;
    header->setSpacing(10);
    auto* welcome = new StyledLabel(QStringLiteral("Welcome to Quirefold"), HomeStyle::fixedFont(34, QFont::DemiBold),
                                    QuirefoldPalette::TextLevel::primary, page);
    welcome->setAlignment(Qt::AlignCenter);
    auto* subtitle = new StyledLabel(QStringLiteral("Create a private home for your books, or reconnect a library you already use."),
                                     HomeStyle::font(HomeStyle::Text::title3), QuirefoldPalette::TextLevel::secondary, page);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    header->addWidget(welcome);
    header->addWidget(subtitle);
    stack->addLayout(header);
    m_scan = new HomeScanProgress({}, page);
    m_scan->hide();
    stack->addWidget(m_scan, 0, Qt::AlignHCenter);
    if (views.onboardingActions) {
        // The factory itself is optional and so is the widget it returns; without either, the note
        // follows directly after the scan progress.
        if (QWidget* actions = views.onboardingActions(model, false)) {
            actions->setParent(page);
            stack->addWidget(actions);
        }
    }
    auto* note = new StyledLabel(QStringLiteral("Stored locally. Quirefold never changes your files."),
                                 HomeStyle::font(HomeStyle::Text::footnote), QuirefoldPalette::TextLevel::secondary, page);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    stack->addWidget(note);
    connect(&model, &WorkspaceViewModel::scanReportChanged, this, [this, &model] { m_scan->setReport(model.scanReport()); });
}

// The caller's wish is not enough: the status must also have something to show. That depends on
// the report last set, so call setReport first, as rebuildNow does.
void HomeLibrarySetup::setShowsScanProgress(bool shows)
{
    m_scan->setVisible(shows && m_scan->status()->state().shown);
}

// Builds all the pages up front, connects the model and ends with a first rebuild. With no cover
// cache given, the shared one is used.
HomeView::HomeView(WorkspaceViewModel& model, HomeOnboardingViews views, CoverImageCache* covers, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_views(std::move(views))
    , m_covers(covers ? *covers : CoverImageCache::shared())
{
    setObjectName(QStringLiteral("home"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The toolbar strip: the search field centred, 320 points wide, on no background.
    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("home.search"));
    auto* toolbarRow = new QHBoxLayout(toolbar);
    toolbarRow->setContentsMargins(8, 8, 8, 8);
    m_search = new CenteredHomeSearchField(toolbar);
    m_search->setFixedWidth(320);
    toolbarRow->addStretch(1);
    toolbarRow->addWidget(m_search);
    toolbarRow->addStretch(1);
    outer->addWidget(toolbar);

    m_stack = new QStackedWidget(this);
    m_nothing = new QWidget(m_stack);
    m_waiting = new QWidget(m_stack);
    m_waiting->setObjectName(QStringLiteral("home.waiting"));
    // The text takes the page's width, wrapping only a long folder name: a wrapped label
    // centred on its own would be squeezed to a narrow column.
    auto* waitingColumn = new QVBoxLayout(m_waiting);
    waitingColumn->setAlignment(Qt::AlignVCenter);
    waitingColumn->setContentsMargins(48, 0, 48, 0);
    m_waitingText = new StyledLabel({}, HomeStyle::font(HomeStyle::Text::body), QuirefoldPalette::TextLevel::secondary,
                                    m_waiting);
    m_waitingText->setObjectName(QStringLiteral("home.waiting.text"));
    m_waitingText->setAlignment(Qt::AlignCenter);
    m_waitingText->setWordWrap(true);
    // The text contains a folder name, and plain text keeps characters in it from being read as
    // markup.
    m_waitingText->setTextFormat(Qt::PlainText);
    waitingColumn->addWidget(m_waitingText);
    m_setup = new HomeLibrarySetup(model, m_views, m_stack);
    m_grid = new HomeBookGrid(m_covers, m_stack);
    // Made a child of the grid's viewport because rebuildNow hands it to the grid as the widget at
    // its top.
    m_gridScan = new HomeScanProgress({}, m_grid->viewport());
    m_gridScan->hide();
    m_empty = new HomeEmptyState(model, m_views, m_stack);
    // The first page added becomes the current one, so the blank page stands until the rebuild at
    // the end of this constructor chooses another.
    m_stack->addWidget(m_nothing);
    m_stack->addWidget(m_waiting);
    m_stack->addWidget(m_setup);
    m_stack->addWidget(m_grid);
    m_stack->addWidget(m_empty);
    outer->addWidget(m_stack, 1);

    // The field gets its text before its signal is connected, so filling it cannot write back to
    // the model.
    m_search->update(model.homeSearchQuery());
    connect(m_search, &CenteredHomeSearchField::textEditedByUser, this,
            [this](const QString& text) { m_model.setHomeSearchQuery(text); });
    // An edit by the user takes this way too: the field sets the model's query, and the model's
    // signal marks the list for filtering. A query set from elsewhere is therefore handled in the
    // same way.
    connect(&model, &WorkspaceViewModel::homeSearchQueryChanged, this, [this] {
        m_search->update(m_model.homeSearchQuery());
        m_listDirty = true;
        scheduleStateRebuild();
    });
    connect(m_grid, &HomeBookGrid::bookActivated, this, [this](const Book& book) { m_model.openBook(book); });
    connect(m_grid, &HomeBookGrid::contextMenuRequested, this, &HomeView::showContextMenu);

    // What changes the listed books; the other signals only change which page shows and its texts.
    connect(&model, &WorkspaceViewModel::accessChanged, this, [this] {
        m_booksDirty = true;
        scheduleStateRebuild();
    });
    for (auto signal : {&WorkspaceViewModel::shelvesChanged, &WorkspaceViewModel::membershipsChanged})
        connect(&model, signal, this, [this] {
            // Shelves affect only how the results are grouped, not which books match, so this flag
            // leads to new sections without filtering again.
            m_shelvesDirty = true;
            scheduleStateRebuild();
        });
    // Preparing covers replaces one book at a time for as long as it runs: only that book is
    // looked at again, not the whole list.
    connect(&model, &WorkspaceViewModel::bookReplaced, this, [this](const Book& book) {
        // Nothing is scheduled here. The code counts on booksChanged following, where the flag
        // shows that the change was only a replacement.
        m_replaced.push_back(book);
        m_changeIsReplacement = true;
        // Preparing a book writes its cover anew.
        if (m_model.access())
            m_covers.reload(CoverKey{m_model.access()->rootURL(), book.fingerprint});
    });
    connect(&model, &WorkspaceViewModel::booksChanged, this, [this] {
        // Reading the flag also clears it, so the next booksChanged with no replacement before it
        // reloads the whole list. On this path m_booksDirty stays unset and the queued books are
        // applied in place.
        if (std::exchange(m_changeIsReplacement, false))
            return scheduleRebuild();
        m_booksDirty = true;
        // A cover written or replaced since it was read is read again.
        m_covers.revalidate();
        scheduleStateRebuild();
    });
    for (auto signal : {&WorkspaceViewModel::isLibraryLoadingChanged, &WorkspaceViewModel::libraryWaitChanged,
                        &WorkspaceViewModel::isLibraryRootInvalidChanged, &WorkspaceViewModel::scanReportChanged,
                        &WorkspaceViewModel::manualRescanFeedbackChanged, &WorkspaceViewModel::importProgressChanged,
                        &WorkspaceViewModel::libraryBookCountChanged, &WorkspaceViewModel::homeSourceChanged,
                        &WorkspaceViewModel::activeShelfIDChanged})
        connect(&model, signal, this, &HomeView::scheduleStateRebuild);
    // Covers the reader wrote while the home was away.
    m_covers.revalidate();
    // Runs at once instead of being scheduled, so the right page is in place before the view is
    // first shown.
    rebuildNow();
}

// Filters the model's full list on each call, using neither the view's index nor its dirty flags;
// rebuildNow takes its results from m_index instead.
std::vector<Book> HomeView::searchResults(const WorkspaceViewModel& model)
{
    // The grid always lists the workspace's list as loaded; the source only words the empty state.
    return HomeLists::filteredBooks(model.books(), false, model.readingStates(), model.homeSearchQuery());
}

// Takes a snapshot of the model for the HomeState functions, which then need no model. Several
// optionals are reduced to whether they hold a value. The result count is passed in because the
// caller already has the filtered list.
HomeInputs HomeView::inputs(const WorkspaceViewModel& model, std::size_t resultCount)
{
    HomeInputs in;
    in.isLibraryLoading = model.isLibraryLoading();
    in.hasLibrary = model.access().has_value();
    in.isLibraryRootInvalid = model.isLibraryRootInvalid();
    in.libraryWait = model.libraryWait();
    in.resultCount = resultCount;
    in.phase = model.scanReport().phase;
    in.hasManualRescanFeedback = model.manualRescanFeedback().has_value();
    in.importRunning = model.importProgress().has_value();
    in.libraryBookCount = model.libraryBookCount();
    in.recentlyRead = model.homeSource().kind() == HomeLibrarySource::Kind::recentlyRead;
    in.hasActiveShelf = model.activeShelfID().has_value();
    in.searchQuery = model.homeSearchQuery();
    return in;
}

// Does all pending work in order of dependence: books, filter, sections, page. The order matters
// because each stage can set flags that the following ones read.
void HomeView::rebuildNow()
{
    m_rebuild.cancel();
    // If the whole list is to be read again, the queued replacements are skipped, since the
    // model's list already has them. A replacement that cannot be placed falls back to the same
    // full reload.
    if (!m_booksDirty && !applyReplacements())
        m_booksDirty = true;
    m_replaced.clear();
    if (m_booksDirty) {
        // This call takes the shelves and memberships along with the books, which is why the shelf
        // flag is cleared too.
        m_index.setLibrary(m_model.books(), m_model.shelves(), m_model.memberships());
        m_booksDirty = false;
        m_shelvesDirty = false;
        m_listDirty = true;
        m_gridBooksDirty = true;
    } else if (m_shelvesDirty) {
        m_index.setShelves(m_model.shelves(), m_model.memberships());
        m_shelvesDirty = false;
        m_sectionsDirty = true;
    }
    // A scan reports progress many times a second: the list is filtered again only when it changed.
    if (m_listDirty) {
        // A new result list means new sections, and its count may change the page, for example
        // from the grid to the empty state when a query stops matching; hence both flags below.
        m_results = m_index.filtered(m_model.homeSearchQuery());
        m_listDirty = false;
        m_sectionsDirty = true;
        m_stateDirty = true;
    }
    // Books replaced where they stand are in the grid already.
    if (!m_stateDirty && !(m_content == HomeContent::grid && (m_sectionsDirty || m_gridBooksDirty)))
        return;
    // Reached when the page may have changed, or when the grid is on show and its books or
    // sections are out of date.
    m_stateDirty = false;
    const HomeInputs in = inputs(m_model, m_results.size());
    // Kept in a member because the early return above compares it on the next run.
    m_content = HomeState::content(in);
    switch (m_content) {
    case HomeContent::nothing:
        m_stack->setCurrentWidget(m_nothing);
        break;
    case HomeContent::waiting:
        m_waitingText->setText(HomeState::waitingText(in));
        m_stack->setCurrentWidget(m_waiting);
        break;
    case HomeContent::setup:
        // The report goes in before the visibility, which setShowsScanProgress derives partly from
        // it.
        m_setup->scanProgress()->setReport(m_model.scanReport());
        m_setup->setShowsScanProgress(HomeState::showsScanProgress(in));
        m_stack->setCurrentWidget(m_setup);
        break;
    case HomeContent::grid: {
        const bool showsScan = HomeState::showsScanProgress(in);
        m_gridScan->setReport(m_model.scanReport());
        m_gridScan->setVisible(showsScan);
        m_grid->setTopWidget(showsScan ? m_gridScan : nullptr);
        // New books replace the grid's whole content, while a change of filter or shelves only
        // passes new sections over the books it has. If neither flag is set, as after a mere scan
        // report, the grid's content is left alone.
        if (m_gridBooksDirty) {
            std::optional<QString> root;
            if (m_model.access())
                root = m_model.access()->rootURL();
            m_grid->setContent(m_model.books(), m_index.sections(m_results), std::move(root));
        } else if (m_sectionsDirty) {
            m_grid->setSections(m_index.sections(m_results));
        }
        // Both flags are cleared only on this page. A change that arrives while another page is
        // showing stays pending until the grid is next shown.
        m_gridBooksDirty = false;
        m_sectionsDirty = false;
        m_stack->setCurrentWidget(m_grid);
        break;
    }
    case HomeContent::emptyState:
        m_empty->setState(HomeState::emptyState(in));
        m_stack->setCurrentWidget(m_empty);
        break;
    }
}

// Puts each queued book at its place in the index and the grid, in the order of arrival, so the
// latest version of a book wins. It returns false at the first book the index does not know; those
// applied before it need no undoing, because the caller then reloads everything.
bool HomeView::applyReplacements()
{
    const QString query = m_model.homeSearchQuery();
    for (const Book& book : m_replaced) {
        const auto place = m_index.placeOf(book.id);
        if (!place)
            return false;
        // The search needs m_results to hold places in ascending order. The old listing must be
        // compared with the new match: with results 0, 2, 5 and a new title at place 2 that no
        // longer fits the query, the book was listed but does not match, so the list is filtered
        // again.
        const bool listed = std::binary_search(m_results.begin(), m_results.end(), *place);
        m_index.replaceBook(*place, book);
        if (listed != m_index.matches(*place, query))
            m_listDirty = true;
        // The place is valid in the grid only while the grid holds the same list as the index.
        // With its books out of date it is skipped, and setContent later passes it the whole list.
        if (!m_gridBooksDirty)
            m_grid->replaceBook(*place, book);
    }
    return true;
}

void HomeView::showContextMenu(const Book& book, const QPoint& globalPosition)
{
    // The items are built from the model at each request, so the menu reflects the book's state at
    // that moment.
    presentMenu(BookContextMenu::items(m_model, book), globalPosition, this);
}

}  // namespace qf
