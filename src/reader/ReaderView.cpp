#include "ReaderView.h"
#include "ReaderViewInternal.h"

#include "home/ShelfBooksSidebar.h"
#include "model/AppNotification.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Settings.h"
#include "platform/desktop/ColorSchemeService.h"
#include "platform/desktop/ScreenBoundedMinimum.h"
#include "reader/OutlineCache.h"
#include "reader/ReaderSidebar.h"
#include "reader/ReaderSidebarMenu.h"
#include "reader/surface/PageThemeSettings.h"
#include "workspace/WorkspaceViewModel.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qf {

ReaderView::ReaderView(WorkspaceViewModel& model, Book book, QWidget* parent, Loader loader)
    : QWidget(parent)
    , m_model(&model)
    , m_book(std::move(book))
    , m_titleBarBook(ReaderScreenState::titleBarBook(m_book, model.currentRow(m_book.id)))
    , m_loader(loader ? std::move(loader) : Loader(&loadDocumentData))
{
    // Before the load starts: the load reads the book's outline for it.
    m_outlines = new OutlineCache(this);
    // The file is read and opened while the screen is built.
    m_loadStarted = startLoad();
    // The screen's minimum, bounded by a smaller screen so that the window still fits it.
    new ScreenBoundedMinimum(this, QSize(1060, 560));
    m_presenter = new ReaderSidebarMenuPresenter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolbar();
    layout->addWidget(m_toolbar);
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);
    m_sidebar = new ReaderSidebar(model, m_book, m_outlines, m_split);
    m_sidebar->setMinimumWidth(500);
    m_sidebar->setMaximumWidth(580);
    // The shelf's covers are decoded once the first page shows (or the wait for it ends), so
    // that their decoding does not take turns with the page's render.
    if (m_loadStarted) {
        m_sidebar->books()->list()->holdCoverDecoding(true);
        QTimer::singleShot(afterFirstPageWaitMs, this, [this] { releaseSidebarCovers(); });
    }
    m_split->addWidget(m_sidebar);
    buildDetail();
    m_split->addWidget(m_detail);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({540, 800});
    layout->addWidget(m_split, 1);

    ReaderViewModel* reader = model.reader();
    for (auto signal : {&WorkspaceViewModel::readingStatesChanged, &WorkspaceViewModel::bookmarksChanged,
                        &WorkspaceViewModel::annotationsChanged, &WorkspaceViewModel::readingCoverageChanged,
                        &WorkspaceViewModel::membershipsChanged, &WorkspaceViewModel::libraryIDChanged,
                        &WorkspaceViewModel::readerLinkSourceChanged})
        connect(&model, signal, this, &ReaderView::scheduleUpdate);
    for (auto signal : {&ReaderViewModel::displayModeChanged, &ReaderViewModel::isHighlightModeEnabledChanged,
                        &ReaderViewModel::selectedMarkupKindChanged, &ReaderViewModel::selectedMarkupColorChanged,
                        &ReaderViewModel::markupCommandChanged, &ReaderViewModel::targetPageChanged,
                        &ReaderViewModel::searchQueryChanged, &ReaderViewModel::searchStepChanged,
                        &ReaderViewModel::zoomChanged, &ReaderViewModel::sidebarVisibilityChanged,
                        &ReaderViewModel::searchFocusRequestChanged})
        connect(reader, signal, this, &ReaderView::scheduleUpdate);
    // The kept copy of a merge takes the chosen title, a new display title shows at once, and
    // the page count comes once the book is prepared.
    const auto followTitleBarBook = [this] {
        const Book row = ReaderScreenState::titleBarBook(m_titleBarBook, m_model->currentRow(m_book.id));
        if (row == m_titleBarBook)
            return;
        m_titleBarBook = row;
        emit titleChanged();
    };
    connect(&model, &WorkspaceViewModel::booksChanged, this, followTitleBarBook);
    connect(&model, &WorkspaceViewModel::readerBookRowChanged, this, followTitleBarBook);
    // A new library location means another file: the load starts again.
    connect(&model, &WorkspaceViewModel::accessChanged, this, [this] { loadDocument(); });
    // Another screen takes the window: this one goes away later, and the state the reader
    // shares (the display mode, the target page) now belongs to the next screen.
    connect(&model, &WorkspaceViewModel::screenChanged, this, [this] {
        if (m_model && !isShownScreen())
            retire();
    });
    connect(&Settings::standard(), &Settings::changed, this, [this](const QString& key) {
        if (PageThemeSettings::isPageThemeKey(key))
            scheduleUpdate();
    });
    connect(&ColorSchemeService::instance(), &ColorSchemeService::effectiveSchemeChanged, this,
            &ReaderView::scheduleUpdate);

    NotificationCenter::standard().observe(AppNotification::selectReaderDisplayMode, this,
                                           [this](const QVariant& object) { handleDisplayMode(object); });
    NotificationCenter::standard().observe(AppNotification::readerMenuCommand, this,
                                           [this](const QVariant& object) { handleMenuCommand(object); });

    applySavedReadingState();
    loadDocument();
    updateNow();
}

// The reader model is shared by every reader screen; a screen going away clears the ready flag
// only when it was the one that set it, so a screen opened meanwhile keeps its state.
namespace {
const char* const readyOwnerProperty = "quirefoldReadyOwner";
}

void ReaderView::setDocumentReady(bool ready)
{
    if (!m_model)
        return;
    ReaderViewModel* reader = m_model->reader();
    const auto self = QVariant::fromValue(reinterpret_cast<quintptr>(this));
    if (ready) {
        reader->setProperty(readyOwnerProperty, self);
        reader->setDocumentReady(true);
    } else if (reader->property(readyOwnerProperty) == self || !reader->property(readyOwnerProperty).isValid()) {
        reader->setProperty(readyOwnerProperty, QVariant());
        reader->setDocumentReady(false);
    }
}

bool ReaderView::isShownScreen() const
{
    const WorkspaceViewModel::Screen& screen = m_model->screen();
    return screen.isReader() && screen.book() && screen.book()->id == m_book.id;
}

void ReaderView::retire()
{
    if (m_retired)
        return;
    m_retired = true;
    // The last position is reported as it stands, before anything of the next screen arrives.
    if (m_bridge)
        m_bridge->dismantle();
    NotificationCenter::standard().removeObservers(this);
    if (m_model) {
        disconnect(m_model, nullptr, this, nullptr);
        disconnect(m_model->reader(), nullptr, this, nullptr);
    }
    disconnect(&Settings::standard(), nullptr, this, nullptr);
    disconnect(&ColorSchemeService::instance(), nullptr, this, nullptr);
    // A book closed (or replaced by another) while it opens: its engine reads end.
    stopLoad();
    setDocumentReady(false);
    publishShownPage(-1);
}

void ReaderView::publishShownPage(int pageIndex)
{
    if (!m_model)
        return;
    ReaderViewModel* reader = m_model->reader();
    if (pageIndex >= 0 && !m_retired) {
        reader->setShownPage(ReaderShownPage{m_book.id, pageIndex});
    } else if (const auto& shown = reader->shownPage(); shown && shown->bookID == m_book.id) {
        reader->setShownPage(std::nullopt);
    }
}

ReaderView::~ReaderView()
{
    stopLoad();
    // The duplicate check waits for the first page; a reader left before that makes it now, or
    // a copy opened only briefly would never be compared and its sheet never offered.
    if (m_document && m_model && m_afterFirstPageGeneration != m_loadGeneration)
        if (const auto path = bookPath())
            m_model->checkContentDuplicate(m_book, *path);
    NotificationCenter::standard().removeObservers(this);
    setDocumentReady(false);
    publishShownPage(-1);
    if (m_bridge)
        m_bridge->dismantle();
}

std::optional<QString> ReaderView::bookPath() const
{
    return m_model ? m_model->filePath(m_book) : std::nullopt;
}

ReadingState ReaderView::currentReadingState() const
{
    if (m_model) {
        const auto& states = m_model->readingStates();
        if (const auto it = states.find(m_book.id); it != states.end())
            return it->second;
    }
    return ReadingState(m_book.id);
}

bool ReaderView::isDarkScheme() const
{
    return ColorSchemeService::instance().effectiveScheme() == QuirefoldPalette::Appearance::dark;
}

PageTheme ReaderView::effectivePageTheme() const
{
    const auto stored = PageThemeSettings::read(Settings::standard());
    return ReaderScreenState::effectivePageTheme(stored.mode, stored.palette, stored.followsSystem, isDarkScheme());
}

QString ReaderView::navigationTitle() const
{
    return m_titleBarBook.displayTitle();
}

QString ReaderView::navigationSubtitle() const
{
    std::optional<ReadingState> saved;
    if (m_model) {
        const auto& states = m_model->readingStates();
        if (const auto it = states.find(m_book.id); it != states.end())
            saved = it->second;
    }
    return ReaderScreenState::navigationSubtitle(m_titleBarBook, saved);
}

ReaderScreenState::DetailPane ReaderView::detailPane() const
{
    const bool access = m_model && m_model->access().has_value();
    if (m_loadError && m_loadError->locked)
        return ReaderScreenState::DetailPane::passwordRequired;
    return ReaderScreenState::detailPane(m_book.availability, m_document != nullptr, access, m_loadError.has_value());
}

void ReaderView::applySavedReadingState()
{
    if (!m_model)
        return;
    const ReadingState state = currentReadingState();
    m_model->reader()->setDisplayMode(state.displayMode);
    m_zoom = ReaderScreenState::restoredZoom(state.zoomScale);
    m_model->reader()->setZoom(m_zoom);
    m_usesInitialLayout = true;
}

void ReaderView::scheduleUpdate()
{
    if (m_updateQueued || m_retired)
        return;
    m_updateQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_updateQueued = false;
        updateNow();
    });
}

void ReaderView::updateNow()
{
    if (!m_model || m_retired)
        return;
    m_sidebar->setVisible(m_model->reader()->sidebarVisibility() == ReaderSidebarVisibility::all);
    updateDetail();
    updateToolbar();
    updateReaderPane();
    emit titleChanged();
}

void ReaderView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        scheduleUpdate();
}

void ReaderView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Only the screen that made the document ready takes it back.
    if (!event->spontaneous())
        setDocumentReady(false);
}

void ReaderView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous() && m_document && !m_retired)
        setDocumentReady(true);
}

}  // namespace qf
