/*
 * Free functions that turn the reader screen's inputs into what it shows or stores, with no state
 * kept between calls. Page themes make a round trip: pageAppearanceChoices lists the choices,
 * applyPageThemeChoice turns the picked one into raw setting strings, effectivePageTheme parses
 * such strings back, and isCurrentPageThemeChoice finds the menu entry that matches the result.
 * The zoom steps clamp to the limits, and their can-functions decide whether a step would still
 * change anything noticeable.
 */
#include "ReaderScreenState.h"

#include <algorithm>
#include <cmath>

namespace qf::ReaderScreenState {

Book titleBarBook(const Book& current, const std::optional<Book>& row)
{
    return row && row->id == current.id ? *row : current;
}

QString navigationSubtitle(const Book& book, const std::optional<ReadingState>& saved)
{
    const std::int64_t pageCount = book.pageCount.value_or(0);
    std::int64_t shown = 0;
    // The saved index counts from 0, so index 41 of 300 pages shows as 42, and a stale index of
    // 350 shows as 300. Without a page count the text is "Page 0 of 0"; the guard also keeps clamp
    // from getting an upper bound below its lower one.
    if (pageCount > 0)
        shown = std::clamp<std::int64_t>((saved ? saved->pageIndex : 0) + 1, 1, pageCount);
    QString text = QStringLiteral("Page %1 of %2").arg(shown).arg(pageCount);
    if (book.availability == BookAvailability::passwordRequired)
        text += QStringLiteral(" - Locked");
    return text;
}

double restoredZoom(const std::optional<double>& saved)
{
    if (!saved || !std::isfinite(*saved) || *saved <= 0)
        return actualSizeZoom;
    return *saved;
}

double zoomedOut(double zoom)
{
    // From 0.3 a step would reach 0.2, so the result is the minimum, 0.25.
    const double next = zoom - zoomStep;
    return next >= minimumZoom ? next : minimumZoom;
}

double zoomedIn(double zoom)
{
    const double next = zoom + zoomStep;
    return next < maximumZoom ? next : maximumZoom;
}

bool canZoomOut(double zoom)
{
    // Repeated steps of 0.1 gather binary rounding error, so a zoom within 0.0001 of the limit
    // counts as being there.
    return !(minimumZoom + zoomComparisonTolerance >= zoom);
}

bool canZoomIn(double zoom)
{
    return !(zoom >= maximumZoom - zoomComparisonTolerance);
}

bool canResetZoom(double zoom)
{
    return !(zoomComparisonTolerance >= std::abs(zoom - actualSizeZoom));
}

DetailPane detailPane(BookAvailability availability, bool hasDocument, bool hasAccess, bool hasLoadError)
{
    // The order decides: a password request hides even a loaded document, and a load error is
    // reported before missing access.
    if (availability == BookAvailability::passwordRequired)
        return DetailPane::passwordRequired;
    if (hasDocument && hasAccess)
        return DetailPane::readerPane;
    if (hasLoadError)
        return DetailPane::loadError;
    if (!hasAccess)
        return DetailPane::unavailable;
    return DetailPane::opening;
}

PageTheme effectivePageTheme(const QString& mode, const QString& palette, bool followsSystem, bool isDark)
{
    const auto parsedMode = enumFromRawValue<PageThemeMode>(QStringView(mode));
    const PagePalette parsedPalette = enumFromRawValue<PagePalette>(QStringView(palette)).value_or(PagePalette::graphite);
    // An unreadable mode turns the theme off, while an unreadable palette only falls back to
    // graphite.
    if (!parsedMode || *parsedMode == PageThemeMode::off)
        return PageTheme::disabled();
    if (followsSystem && !isDark)
        return PageTheme::disabled();
    return {*parsedMode, parsedPalette};
}

std::vector<PageThemeChoice> pageAppearanceChoices()
{
    std::vector<PageThemeChoice> choices{
        {QStringLiteral("Off"), PageThemeMode::off, std::nullopt, false},
        {QStringLiteral("Invert Lightness"), PageThemeMode::lightnessInvert, std::nullopt, true},
    };
    bool first = true;
    for (PagePalette palette : allCases<PagePalette>()) {
        choices.push_back({title(palette), PageThemeMode::monochrome, palette, first});
        first = false;
    }
    return choices;
}

bool isCurrentPageThemeChoice(const PageTheme& effective, PageThemeMode mode, std::optional<PagePalette> palette)
{
    if (effective.mode == PageThemeMode::off)
        return mode == PageThemeMode::off;
    if (mode != effective.mode)
        return false;
    return !palette || *palette == effective.palette;
}

PageThemeWrite applyPageThemeChoice(PageThemeMode mode, std::optional<PagePalette> palette, bool followsSystem,
                                    bool isDark)
{
    PageThemeWrite write;
    write.mode = rawValue(mode);
    if (palette)
        write.palette = rawValue(*palette);
    // effectivePageTheme disables any theme that follows the system in light appearance, so a pick
    // made then has to end the following to be visible.
    write.stopFollowingSystem = mode != PageThemeMode::off && followsSystem && !isDark;
    return write;
}

ReaderItemEditorDraft currentPageBookmarkDraft(const Uuid& bookID, std::int64_t page,
                                               const std::vector<PageBookmark>& bookmarks)
{
    const auto existing = std::find_if(bookmarks.begin(), bookmarks.end(),
                                       [page](const PageBookmark& b) { return b.pageIndex == page; });
    // The first bookmark on the page wins. The flag tells the draft whether its bookmark is new; a
    // fresh one is not added to the list here.
    if (existing != bookmarks.end())
        return ReaderItemEditorDraft::bookmark(*existing, false);
    PageBookmark fresh;
    fresh.id = Uuid::random();
    fresh.bookID = bookID;
    fresh.pageIndex = page;
    fresh.note = QString();
    fresh.createdAt = currentDate();
    return ReaderItemEditorDraft::bookmark(fresh, true);
}

}  // namespace qf::ReaderScreenState
