/*
 * Checks the functions that decide what the reader screen shows and permits: subtitle, zoom,
 * detail pane, page theme and the bookmark draft for the current page. They take their state as
 * arguments, so plain values are enough and no window is built. Theme choices go through two
 * steps, one resolving the stored strings to the theme in effect and one turning a menu choice
 * into the values to store. The bookmark draft also depends on the clock, which its test
 * overrides.
 */
#include "reader/ReaderScreenState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qf;
namespace S = ReaderScreenState;

namespace {

// A page count of nullopt stands for a book whose length is not known.
Book bookOf(std::optional<std::int64_t> pages, BookAvailability availability = BookAvailability::available)
{
    Book book;
    book.id = Uuid::random();
    book.pageCount = pages;
    book.availability = availability;
    return book;
}

ReadingState savedAt(const Book& book, std::int64_t page)
{
    ReadingState state(book.id);
    state.pageIndex = page;
    return state;
}

}  // namespace

TEST(ReaderScreenState, NavigationSubtitle)
{
    const Book book = bookOf(300);
    EXPECT_EQ(S::navigationSubtitle(book, savedAt(book, 41)), u"Page 42 of 300");
    EXPECT_EQ(S::navigationSubtitle(book, std::nullopt), u"Page 1 of 300");
    // A saved index outside the book is pulled to its nearest end: 900 becomes 299 and reads as
    // page 300, and -5 becomes 0 and reads as page 1.
    EXPECT_EQ(S::navigationSubtitle(book, savedAt(book, 900)), u"Page 300 of 300");
    EXPECT_EQ(S::navigationSubtitle(book, savedAt(book, -5)), u"Page 1 of 300");
    // With no page count the page number is 0 as well, not the 1 that an index of 0 would
    // otherwise give.
    EXPECT_EQ(S::navigationSubtitle(bookOf(std::nullopt), std::nullopt), u"Page 0 of 0");
    EXPECT_EQ(S::navigationSubtitle(bookOf(std::nullopt, BookAvailability::passwordRequired), std::nullopt),
              u"Page 0 of 0 - Locked");
}

TEST(ReaderScreenState, RestoredZoomReplacesValuesNoViewCanApply)
{
    EXPECT_EQ(S::restoredZoom(std::nullopt), 1.0);
    EXPECT_EQ(S::restoredZoom(2.5), 2.5);
    EXPECT_EQ(S::restoredZoom(5.0), 5.0);  // restored unlimited
    EXPECT_EQ(S::restoredZoom(0.1), 0.1);
    // NaN fails every ordered comparison, so a check written as "zoom <= 0" would let it through.
    // Negative zero compares equal to zero and is replaced like it.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), 0.0, -0.0, -2.0})
        EXPECT_EQ(S::restoredZoom(bad), 1.0) << bad;
}

TEST(ReaderScreenState, ZoomStepsAndLimits)
{
    double zoom = 1.0;
    // Eight steps of 0.1 down from 1.0 would end at 0.2, so the last one has to stop at the lower
    // limit. The exact comparison also requires landing on the limit itself, not merely near it.
    for (int i = 0; i < 8; ++i)
        zoom = S::zoomedOut(zoom);
    EXPECT_EQ(zoom, 0.25);
    EXPECT_FALSE(S::canZoomOut(zoom));
    zoom = 1.0;
    for (int i = 0; i < 30; ++i)
        zoom = S::zoomedIn(zoom);
    EXPECT_EQ(zoom, 4.0);
    EXPECT_FALSE(S::canZoomIn(zoom));

    // A zoom within about 0.0001 of a limit, or of 1.0 for the reset, counts as being there, so a
    // rounding remainder does not leave a button enabled that would change nothing visible.
    EXPECT_FALSE(S::canZoomOut(0.2501));
    EXPECT_TRUE(S::canZoomOut(0.2502));
    EXPECT_FALSE(S::canZoomIn(3.9999));
    EXPECT_FALSE(S::canResetZoom(1.0001));
    EXPECT_TRUE(S::canResetZoom(1.0002));
    // Restored beyond the range: 5.0 steps down to 4.9, 0.1 up to 0.2.
    EXPECT_FALSE(S::canZoomIn(5.0));
    // A plain clamp to the range would jump from 5.0 to 4.0 here, and from 0.1 to 0.25 below. A
    // step taken from outside the range moves by the usual 0.1 instead.
    EXPECT_DOUBLE_EQ(S::zoomedOut(5.0), 4.9);
    EXPECT_FALSE(S::canZoomOut(0.1));
    EXPECT_DOUBLE_EQ(S::zoomedIn(0.1), 0.2);
}

// The flags are loaded, accessible and failed. A needed password beats everything; next comes a
// loaded, accessible document, even if an error is set; then the error; then a loaded but
// inaccessible document. What remains is still opening.
TEST(ReaderScreenState, DetailPaneFirstMatchWins)
{
    using D = S::DetailPane;
    const auto pw = BookAvailability::passwordRequired;
    const auto ok = BookAvailability::available;
    EXPECT_EQ(S::detailPane(pw, true, true, true), D::passwordRequired);
    EXPECT_EQ(S::detailPane(ok, true, true, true), D::readerPane);
    EXPECT_EQ(S::detailPane(ok, true, false, false), D::unavailable);  // loaded, hidden while inaccessible
    EXPECT_EQ(S::detailPane(ok, true, false, true), D::loadError);
    EXPECT_EQ(S::detailPane(ok, false, true, true), D::loadError);
    EXPECT_EQ(S::detailPane(ok, false, true, false), D::opening);
}

// The last two flags are following the system and dark appearance. Following in a light appearance
// turns the theme off whatever is stored; without following, the appearance does not matter.
TEST(ReaderScreenState, EffectivePageTheme)
{
    const auto sepia = PageTheme{PageThemeMode::monochrome, PagePalette::sepia};
    EXPECT_EQ(S::effectivePageTheme(QStringLiteral("monochrome"), QStringLiteral("sepia"), true, true), sepia);
    EXPECT_EQ(S::effectivePageTheme(QStringLiteral("monochrome"), QStringLiteral("sepia"), true, false),
              PageTheme::disabled());
    EXPECT_EQ(S::effectivePageTheme(QStringLiteral("monochrome"), QStringLiteral("sepia"), false, false), sepia);
    // Stored names match by exact case. An unknown palette falls back to graphite and keeps the
    // mode, while an unknown mode, as with "Monochrome" below, disables the theme.
    EXPECT_EQ(S::effectivePageTheme(QStringLiteral("monochrome"), QStringLiteral("Sepia"), false, false).palette,
              PagePalette::graphite);
    EXPECT_EQ(S::effectivePageTheme(QStringLiteral("off"), QStringLiteral("midnight"), false, true),
              PageTheme::disabled());
    EXPECT_EQ(S::effectivePageTheme(QStringLiteral("Monochrome"), QStringLiteral("sepia"), false, true),
              PageTheme::disabled());
    EXPECT_EQ(S::effectivePageTheme(QStringLiteral("lightnessInvert"), QStringLiteral("midnight"), false, true),
              (PageTheme{PageThemeMode::lightnessInvert, PagePalette::midnight}));
}

TEST(ReaderScreenState, PageAppearanceMenuMarksAndWrites)
{
    const auto choices = S::pageAppearanceChoices();
    ASSERT_EQ(choices.size(), 6u);
    QStringList titles;
    for (const auto& c : choices)
        titles << c.title;
    EXPECT_EQ(titles, (QStringList{"Off", "Invert Lightness", "Graphite", "Sepia", "Midnight", "Terminal"}));
    EXPECT_TRUE(choices[1].separatorBefore);
    EXPECT_TRUE(choices[2].separatorBefore);
    EXPECT_FALSE(choices[3].separatorBefore);

    // Following a light system with "monochrome" stored: "Off" is checked.
    const PageTheme light = S::effectivePageTheme(QStringLiteral("monochrome"), QStringLiteral("graphite"), true, false);
    // Counting over all six choices shows that the stored graphite does not get a second check
    // mark beside "Off".
    int checked = 0;
    for (const auto& c : choices)
        checked += S::isCurrentPageThemeChoice(light, c.mode, c.palette) ? 1 : 0;
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(S::isCurrentPageThemeChoice(light, PageThemeMode::off, std::nullopt));
    const PageTheme sepia{PageThemeMode::monochrome, PagePalette::sepia};
    EXPECT_TRUE(S::isCurrentPageThemeChoice(sepia, PageThemeMode::monochrome, PagePalette::sepia));
    // The mode alone is not enough for a check mark, since the palettes share the monochrome mode.
    EXPECT_FALSE(S::isCurrentPageThemeChoice(sepia, PageThemeMode::monochrome, PagePalette::graphite));

    // Choosing Sepia in a light appearance while following: writes both and stops following.
    EXPECT_EQ(S::applyPageThemeChoice(PageThemeMode::monochrome, PagePalette::sepia, true, false),
              (S::PageThemeWrite{QStringLiteral("monochrome"), QStringLiteral("sepia"), true}));
    // Invert Lightness in dark: following stays, palette untouched.
    EXPECT_EQ(S::applyPageThemeChoice(PageThemeMode::lightnessInvert, std::nullopt, true, true),
              (S::PageThemeWrite{QStringLiteral("lightnessInvert"), std::nullopt, false}));
    // While following in a light appearance the page is already unthemed, so "Off" takes effect
    // without giving up following. Sepia would have stayed hidden there, which is why it has to
    // stop following. The missing palette leaves the stored one alone.
    EXPECT_EQ(S::applyPageThemeChoice(PageThemeMode::off, std::nullopt, true, false),
              (S::PageThemeWrite{QStringLiteral("off"), std::nullopt, false}));
}

TEST(ReaderScreenState, CurrentPageBookmarkDraft)
{
    const Uuid book = Uuid::random();
    PageBookmark existing;
    existing.id = Uuid::random();
    existing.bookID = book;
    existing.pageIndex = 4;
    existing.note = QStringLiteral("keep");
    // Page 4 already has a bookmark, so the draft carries that whole record, note and id included,
    // and saving it edits instead of adding a second one.
    const auto edit = S::currentPageBookmarkDraft(book, 4, {existing});
    EXPECT_FALSE(edit.isNew());
    EXPECT_EQ(*edit.bookmarkRecord(), existing);

    // Fixes the time for the rest of the test, so the creation time can be compared exactly.
    const ScopedClockOverride clock(1234.0);
    const auto fresh = S::currentPageBookmarkDraft(book, 5, {existing});
    ASSERT_TRUE(fresh.isNew());
    EXPECT_EQ(fresh.bookmarkRecord()->pageIndex, 5);
    EXPECT_TRUE(fresh.bookmarkRecord()->note.isEmpty());
    EXPECT_FALSE(fresh.bookmarkRecord()->title);
    EXPECT_EQ(fresh.bookmarkRecord()->createdAt, 1234.0);
    EXPECT_NE(fresh.id(), existing.id);
}
