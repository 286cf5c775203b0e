#pragma once

#include "model/EnumText.h"
#include "model/ReaderAnnotation.h"
#include "model/ReadingState.h"
#include "model/Uuid.h"
#include "workspace/HomeLibrarySource.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>

namespace qf {

// Whether the sidebar's bookmark and annotation lists show the current book's items or
// those of every book in WorkspaceViewModel::books().
enum class ReaderItemScope { book, shelf };

template <>
struct EnumCases<ReaderItemScope> {
    static constexpr std::array values{
        std::pair{ReaderItemScope::book, "book"},
        std::pair{ReaderItemScope::shelf, "shelf"},
    };
};

// Which columns of the reader's split view show.
enum class ReaderSidebarVisibility { all, detailOnly };

// A one-time request to mark the current text selection. Every request has a fresh id;
// the PDF view acts on each id once.
struct ReaderMarkupCommand {
    Uuid id;
    ReaderAnnotationKind kind = ReaderAnnotationKind::highlight;
    ReaderAnnotationColor color = ReaderAnnotationColor::yellow;

    static ReaderMarkupCommand make(ReaderAnnotationKind kind, ReaderAnnotationColor color)
    {
        return {Uuid::random(), kind, color};
    }

    bool operator==(const ReaderMarkupCommand&) const = default;
};

// A reader command sent from the menu bar as the object of the in-process notification
// "Quirefold.readerMenuCommand". Matched by case only; it has no equality.
class ReaderMenuCommand {
public:
    enum class Kind { markSelection, zoomOut, actualSize, zoomIn, editCurrentPageBookmark };

    static constexpr auto notificationName = "Quirefold.readerMenuCommand";

    static ReaderMenuCommand markSelection(ReaderAnnotationKind kind, ReaderAnnotationColor color)
    {
        return ReaderMenuCommand(Kind::markSelection, kind, color);
    }
    static ReaderMenuCommand zoomOut() { return ReaderMenuCommand(Kind::zoomOut); }
    static ReaderMenuCommand actualSize() { return ReaderMenuCommand(Kind::actualSize); }
    static ReaderMenuCommand zoomIn() { return ReaderMenuCommand(Kind::zoomIn); }
    static ReaderMenuCommand editCurrentPageBookmark() { return ReaderMenuCommand(Kind::editCurrentPageBookmark); }

    // The menu items: "Highlight…" (highlight, yellow), "Underline…" (underline, red),
    // "Strikethrough…" (strike-out, red), whatever colour the highlight tool holds.
    static ReaderMenuCommand highlightMenuItem()
    {
        return markSelection(ReaderAnnotationKind::highlight, ReaderAnnotationColor::yellow);
    }
    static ReaderMenuCommand underlineMenuItem()
    {
        return markSelection(ReaderAnnotationKind::underline, ReaderAnnotationColor::red);
    }
    static ReaderMenuCommand strikethroughMenuItem()
    {
        return markSelection(ReaderAnnotationKind::strikeOut, ReaderAnnotationColor::red);
    }

    Kind kind() const { return m_kind; }
    // Meaningful for markSelection only.
    ReaderAnnotationKind markupKind() const { return m_markupKind; }
    ReaderAnnotationColor markupColor() const { return m_markupColor; }

private:
    explicit ReaderMenuCommand(Kind kind, ReaderAnnotationKind markupKind = ReaderAnnotationKind::highlight,
                               ReaderAnnotationColor markupColor = ReaderAnnotationColor::yellow)
        : m_kind(kind)
        , m_markupKind(markupKind)
        , m_markupColor(markupColor)
    {
    }
    Kind m_kind;
    ReaderAnnotationKind m_markupKind;
    ReaderAnnotationColor m_markupColor;
};

// The page a reader's canvas shows at this moment, with the book it belongs to.
struct ReaderShownPage {
    Uuid bookID;
    qint64 pageIndex = 0;

    bool operator==(const ReaderShownPage&) const = default;
};

// The reader screen's shared state, read and written by the reader screen, the menu bar,
// the workspace and the PDF view bridge. One instance, owned by the workspace for the life
// of the process. Main thread only.
//
// Every property notifies `fooChanged` when a written value differs from the stored one
// (equal writes are silent).
class ReaderViewModel : public QObject {
    Q_OBJECT
    // A page the reader should show next (0-based); the bridge goes there and clears it.
    Q_PROPERTY(std::optional<qint64> targetPage READ targetPage WRITE setTargetPage NOTIFY targetPageChanged)
    // The text search string.
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    // Search navigation counter: with the same query, higher = next match, lower = previous.
    Q_PROPERTY(qint64 searchStep READ searchStep WRITE setSearchStep NOTIFY searchStepChanged)
    // What the sidebar shows.
    Q_PROPERTY(qf::ReaderContentMode contentMode READ contentMode WRITE setContentMode NOTIFY contentModeChanged)
    // Current book's items or the shelf's.
    Q_PROPERTY(qf::ReaderItemScope itemScope READ itemScope WRITE setItemScope NOTIFY itemScopeChanged)
    // Whether the sidebar column shows.
    Q_PROPERTY(qf::ReaderSidebarVisibility sidebarVisibility READ sidebarVisibility WRITE setSidebarVisibility NOTIFY
                   sidebarVisibilityChanged)
    // Kind and colour used by the highlight tool.
    Q_PROPERTY(qf::ReaderAnnotationKind selectedMarkupKind READ selectedMarkupKind WRITE setSelectedMarkupKind NOTIFY
                   selectedMarkupKindChanged)
    Q_PROPERTY(qf::ReaderAnnotationColor selectedMarkupColor READ selectedMarkupColor WRITE setSelectedMarkupColor
                   NOTIFY selectedMarkupColorChanged)
    // Markup mode: a selection is marked at once with the selected kind and colour.
    Q_PROPERTY(bool isHighlightModeEnabled READ isHighlightModeEnabled WRITE setHighlightModeEnabled NOTIFY
                   isHighlightModeEnabledChanged)
    // The last request to mark the selection; stays until the next one replaces it.
    Q_PROPERTY(std::optional<qf::ReaderMarkupCommand> markupCommand READ markupCommand WRITE setMarkupCommand NOTIFY
                   markupCommandChanged)
    // Page layout.
    Q_PROPERTY(qf::ReaderDisplayMode displayMode READ displayMode WRITE setDisplayMode NOTIFY displayModeChanged)
    // Zoom factor; a value that is not finite is refused.
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    // The reader has loaded the book's document.
    Q_PROPERTY(bool isDocumentReady READ isDocumentReady WRITE setDocumentReady NOTIFY isDocumentReadyChanged)
    // The page the reader shows now; the saved reading position follows it only after a
    // quiet period. None while no reader shows a document.
    Q_PROPERTY(std::optional<qf::ReaderShownPage> shownPage READ shownPage WRITE setShownPage NOTIFY shownPageChanged)
    // Focus token of the search field: it takes focus whenever the token changes.
    Q_PROPERTY(qf::Uuid searchFocusRequest READ searchFocusRequest WRITE setSearchFocusRequest NOTIFY
                   searchFocusRequestChanged)

public:
    explicit ReaderViewModel(QObject* parent = nullptr);
    ~ReaderViewModel() override;

    const std::optional<qint64>& targetPage() const { return m_targetPage; }
    void setTargetPage(std::optional<qint64> page);

    const QString& searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString& query);

    qint64 searchStep() const { return m_searchStep; }
    void setSearchStep(qint64 step);

    ReaderContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ReaderContentMode mode);

    ReaderItemScope itemScope() const { return m_itemScope; }
    void setItemScope(ReaderItemScope scope);

    ReaderSidebarVisibility sidebarVisibility() const { return m_sidebarVisibility; }
    void setSidebarVisibility(ReaderSidebarVisibility visibility);
    // The menu's sidebar toggle: shows a hidden sidebar, hides a shown one.
    void toggleSidebar();

    ReaderAnnotationKind selectedMarkupKind() const { return m_selectedMarkupKind; }
    void setSelectedMarkupKind(ReaderAnnotationKind kind);

    ReaderAnnotationColor selectedMarkupColor() const { return m_selectedMarkupColor; }
    void setSelectedMarkupColor(ReaderAnnotationColor color);

    bool isHighlightModeEnabled() const { return m_isHighlightModeEnabled; }
    void setHighlightModeEnabled(bool enabled);

    const std::optional<ReaderMarkupCommand>& markupCommand() const { return m_markupCommand; }
    void setMarkupCommand(std::optional<ReaderMarkupCommand> command);
    // Stores a new command with a fresh id (the menu's mark-selection commands).
    void requestMarkup(ReaderAnnotationKind kind, ReaderAnnotationColor color);
    // The stored command when it has not been acted on yet, marking it as acted on; none
    // otherwise. A reader screen that appears while an old command is still stored gets
    // none, so every command is carried out once, whichever screen asks.
    std::optional<ReaderMarkupCommand> claimMarkupCommand();

    ReaderDisplayMode displayMode() const { return m_displayMode; }
    void setDisplayMode(ReaderDisplayMode mode);

    double zoom() const { return m_zoom; }
    // Ignores a value that is NaN or infinite.
    void setZoom(double zoom);

    bool isDocumentReady() const { return m_isDocumentReady; }
    void setDocumentReady(bool ready);

    const std::optional<ReaderShownPage>& shownPage() const { return m_shownPage; }
    void setShownPage(std::optional<ReaderShownPage> page);

    const Uuid& searchFocusRequest() const { return m_searchFocusRequest; }
    void setSearchFocusRequest(const Uuid& token);
    // The Find command: a fresh token.
    void requestSearchFocus();

signals:
    void targetPageChanged();
    void searchQueryChanged();
    void searchStepChanged();
    void contentModeChanged();
    void itemScopeChanged();
    void sidebarVisibilityChanged();
    void selectedMarkupKindChanged();
    void selectedMarkupColorChanged();
    void isHighlightModeEnabledChanged();
    void markupCommandChanged();
    void displayModeChanged();
    void zoomChanged();
    void isDocumentReadyChanged();
    void searchFocusRequestChanged();
    void shownPageChanged();

private:
    std::optional<qint64> m_targetPage;
    QString m_searchQuery;
    qint64 m_searchStep = 0;
    ReaderContentMode m_contentMode = ReaderContentMode::tableOfContents;
    ReaderItemScope m_itemScope = ReaderItemScope::book;
    ReaderSidebarVisibility m_sidebarVisibility = ReaderSidebarVisibility::all;
    ReaderAnnotationKind m_selectedMarkupKind = ReaderAnnotationKind::highlight;
    ReaderAnnotationColor m_selectedMarkupColor = ReaderAnnotationColor::yellow;
    bool m_isHighlightModeEnabled = false;
    std::optional<ReaderMarkupCommand> m_markupCommand;
    ReaderDisplayMode m_displayMode = ReaderDisplayMode::continuousScroll;
    double m_zoom = 1.0;
    bool m_isDocumentReady = false;
    Uuid m_searchFocusRequest;
    std::optional<ReaderShownPage> m_shownPage;
    std::unordered_set<Uuid> m_claimedMarkupCommands;
};

}  // namespace qf
