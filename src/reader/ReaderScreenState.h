#pragma once

#include "model/Book.h"
#include "model/ReadingState.h"
#include "reader/surface/PageTheme.h"
#include "reader/surface/ReaderItemEditorDraft.h"

#include <QString>

#include <optional>
#include <vector>

namespace qf {

// The reader screen's values that follow from its inputs alone: title-bar subtitle, what the
// detail column shows, zoom steps and the page appearance choice.
namespace ReaderScreenState {

inline constexpr double minimumZoom = 0.25;
inline constexpr double actualSizeZoom = 1.0;
inline constexpr double maximumZoom = 4.0;
inline constexpr double zoomStep = 0.1;
inline constexpr double zoomComparisonTolerance = 0.0001;

// The open book as the title bar shows it: the workspace's row of it now (a merge of copies or a
// new display title changes its title, preparation its page count); `current` while there is none.
Book titleBarBook(const Book& current, const std::optional<Book>& row);

// "Page 42 of 300", with " - Locked" for a password-protected book.
QString navigationSubtitle(const Book& book, const std::optional<ReadingState>& saved);

// The zoom to restore: the saved one unchanged (outside the steps' range too), 1.0 without
// one, and 1.0 in place of a value no view can apply (not a number, infinite, zero or below).
double restoredZoom(const std::optional<double>& saved);

double zoomedOut(double zoom);
double zoomedIn(double zoom);
bool canZoomOut(double zoom);
bool canZoomIn(double zoom);
bool canResetZoom(double zoom);

enum class DetailPane { passwordRequired, readerPane, loadError, unavailable, opening };
DetailPane detailPane(BookAvailability availability, bool hasDocument, bool hasAccess, bool hasLoadError);

// The page theme in force from the three stored settings and the screen's appearance.
PageTheme effectivePageTheme(const QString& mode, const QString& palette, bool followsSystem, bool isDark);

// One choice of the Page Appearance menu.
struct PageThemeChoice {
    QString title;
    PageThemeMode mode = PageThemeMode::off;
    std::optional<PagePalette> palette;
    bool separatorBefore = false;
};
std::vector<PageThemeChoice> pageAppearanceChoices();
bool isCurrentPageThemeChoice(const PageTheme& effective, PageThemeMode mode, std::optional<PagePalette> palette);

// The settings a choice writes: the mode always; the palette when the choice has one; following
// the system switched off when the theme would otherwise not show now.
struct PageThemeWrite {
    QString mode;
    std::optional<QString> palette;
    bool stopFollowingSystem = false;
    bool operator==(const PageThemeWrite&) const = default;
};
PageThemeWrite applyPageThemeChoice(PageThemeMode mode, std::optional<PagePalette> palette, bool followsSystem,
                                    bool isDark);

// The draft that edits the saved page's bookmark: the existing one, or a new empty one.
ReaderItemEditorDraft currentPageBookmarkDraft(const Uuid& bookID, std::int64_t page,
                                               const std::vector<PageBookmark>& bookmarks);

}  // namespace ReaderScreenState

}  // namespace qf
