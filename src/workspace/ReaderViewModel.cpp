/*
 * Holds the reader screen's state and tells listeners when it changes. Each setter hands its
 * member, the new value and a signal to assignIfChanged, so writing an equal value emits nothing.
 * One-time requests get round that silence by carrying a fresh random id, which makes two
 * otherwise identical requests differ. Claimed markup ids are remembered apart from the stored
 * command, so claiming one changes no property.
 */
#include "workspace/ReaderViewModel.h"

#include "workspace/ChangeRule.h"

#include <cmath>

namespace qf {

ReaderViewModel::ReaderViewModel(QObject* parent)
    : QObject(parent)
    , m_searchFocusRequest(Uuid::random())
{
}

ReaderViewModel::~ReaderViewModel() = default;

// A repeated jump needs a clear in between: writing 5 over 5 is silent, but 5, none, 5 notifies
// three times, and listeners must accept none.
void ReaderViewModel::setTargetPage(std::optional<qint64> page)
{
    assignIfChanged(m_targetPage, page, [this] { emit targetPageChanged(); });
}

// Book and index are compared together, so page 0 of another book counts as a change.
void ReaderViewModel::setShownPage(std::optional<ReaderShownPage> page)
{
    assignIfChanged(m_shownPage, page, [this] { emit shownPageChanged(); });
}

// Leaves the search step as it was; a new query does not reset the counter.
void ReaderViewModel::setSearchQuery(const QString& query)
{
    assignIfChanged(m_searchQuery, query, [this] { emit searchQueryChanged(); });
}

void ReaderViewModel::setSearchStep(qint64 step)
{
    assignIfChanged(m_searchStep, step, [this] { emit searchStepChanged(); });
}

void ReaderViewModel::setContentMode(ReaderContentMode mode)
{
    assignIfChanged(m_contentMode, mode, [this] { emit contentModeChanged(); });
}

void ReaderViewModel::setItemScope(ReaderItemScope scope)
{
    assignIfChanged(m_itemScope, scope, [this] { emit itemScopeChanged(); });
}

void ReaderViewModel::setSidebarVisibility(ReaderSidebarVisibility visibility)
{
    assignIfChanged(m_sidebarVisibility, visibility, [this] { emit sidebarVisibilityChanged(); });
}

// Goes through the setter so that the change is notified.
void ReaderViewModel::toggleSidebar()
{
    setSidebarVisibility(m_sidebarVisibility == ReaderSidebarVisibility::detailOnly
                             ? ReaderSidebarVisibility::all
                             : ReaderSidebarVisibility::detailOnly);
}

void ReaderViewModel::setSelectedMarkupKind(ReaderAnnotationKind kind)
{
    assignIfChanged(m_selectedMarkupKind, kind, [this] { emit selectedMarkupKindChanged(); });
}

void ReaderViewModel::setSelectedMarkupColor(ReaderAnnotationColor color)
{
    assignIfChanged(m_selectedMarkupColor, color, [this] { emit selectedMarkupColorChanged(); });
}

void ReaderViewModel::setHighlightModeEnabled(bool enabled)
{
    assignIfChanged(m_isHighlightModeEnabled, enabled, [this] { emit isHighlightModeEnabledChanged(); });
}

void ReaderViewModel::setMarkupCommand(std::optional<ReaderMarkupCommand> command)
{
    assignIfChanged(m_markupCommand, command, [this] { emit markupCommandChanged(); });
}

// The same kind and colour requested twice still notifies twice, since the ids differ.
void ReaderViewModel::requestMarkup(ReaderAnnotationKind kind, ReaderAnnotationColor color)
{
    setMarkupCommand(ReaderMarkupCommand::make(kind, color));
}

std::optional<ReaderMarkupCommand> ReaderViewModel::claimMarkupCommand()
{
    // The insert both tests and records the id: its second member is false when the id was already
    // claimed.
    if (!m_markupCommand || !m_claimedMarkupCommands.insert(m_markupCommand->id).second)
        return std::nullopt;
    return m_markupCommand;
}

void ReaderViewModel::setDisplayMode(ReaderDisplayMode mode)
{
    assignIfChanged(m_displayMode, mode, [this] { emit displayModeChanged(); });
}

// A refused value keeps the previous zoom and emits nothing.
void ReaderViewModel::setZoom(double zoom)
{
    // A zoom that is not a number would reach the page view and the saved reading state.
    if (!std::isfinite(zoom))
        return;
    assignIfChanged(m_zoom, zoom, [this] { emit zoomChanged(); });
}

void ReaderViewModel::setDocumentReady(bool ready)
{
    assignIfChanged(m_isDocumentReady, ready, [this] { emit isDocumentReadyChanged(); });
}

void ReaderViewModel::setSearchFocusRequest(const Uuid& token)
{
    assignIfChanged(m_searchFocusRequest, token, [this] { emit searchFocusRequestChanged(); });
}

void ReaderViewModel::requestSearchFocus()
{
    setSearchFocusRequest(Uuid::random());
}

}  // namespace qf
