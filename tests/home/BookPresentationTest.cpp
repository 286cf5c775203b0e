/*
 * Checks the text, colours and shapes that stand for a book on the home screen, and the segments
 * of its coverage bar, by comparing computed results with fixed values. Each test builds its own
 * books, ids or rectangles and passes them straight to BookPresentation or CoverageBarLayout, so
 * no test depends on another having run. Several tests change one Book step by step, and there the
 * order of lines matters: a later check relies on the fields set before it. Optional results are
 * checked for absence as well as for value.
 */
#include "HomeTestSupport.h"
#include "home/BookPresentation.h"
#include "home/CoverageBarLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

using namespace qf;
using namespace qf::test;

TEST(BookPresentation, TileColourFollowsTheIdAndSpreadsOverAllFive)
{
    // "1F…" is 31: 31 mod 5 = 1, teal; "00…" indigo; "FF…" 255 mod 5 = 0, indigo; "0E…" 14: blue.
    EXPECT_EQ(BookPresentation::tileColorIndex(*Uuid::parse(u"1F8FAD5B-D9CB-469F-A165-70867728950E")), 1u);
    EXPECT_EQ(BookPresentation::tileColorIndex(*Uuid::parse(u"008FAD5B-D9CB-469F-A165-70867728950E")), 0u);
    EXPECT_EQ(BookPresentation::tileColorIndex(*Uuid::parse(u"FF8FAD5B-D9CB-469F-A165-70867728950E")), 0u);
    EXPECT_EQ(BookPresentation::tileColorIndex(*Uuid::parse(u"0E8FAD5B-D9CB-469F-A165-70867728950E")), 4u);
    // Ids that differ only in their first byte go round all five colours.
    std::set<std::size_t> seen;
    // Ten values take each remainder twice, so 5 to 9 also show the wrap: 7 gives 2, as 2 does.
    for (int first = 0; first < 10; ++first) {
        Uuid::Bytes bytes = Uuid::parse(u"1F8FAD5B-D9CB-469F-A165-70867728950E")->bytes();
        bytes[0] = std::uint8_t(first);
        const std::size_t index = BookPresentation::tileColorIndex(Uuid(bytes));
        EXPECT_EQ(index, std::size_t(first % 5)) << first;
        seen.insert(index);
    }
    EXPECT_EQ(seen.size(), 5u);
    // Pins the order of the table as well: an index is only as stable as the colour stored at it.
    EXPECT_EQ(BookPresentation::tileColors[2], QuirefoldPalette::SystemColor::brown);
}

// The tile's white title reads on every tile colour, in both appearances, and each colour keeps
// the hue of the system colour it is named after (shades of it, not other colours).
TEST(BookPresentation, TheWhiteTitleReadsOnEveryTileColour)
{
    using QuirefoldPalette::Appearance;
    // Used only in the failure trace, but indexed in step with tileColors: a colour added there
    // needs a name here, or names[index] reads past the end.
    const char* names[] = {"indigo", "teal", "brown", "purple", "blue"};
    for (std::size_t index = 0; index < BookPresentation::tileColors.size(); ++index)
        for (const Appearance look : {Appearance::light, Appearance::dark}) {
            const QColor named = QuirefoldPalette::systemColor(BookPresentation::tileColors[index]).resolved(look);
            const QColor tile = BookPresentation::tileColor(index, look);
            const double ratio = QuirefoldPalette::contrastRatio(tile, Qt::white);
            SCOPED_TRACE(std::string(names[index]) + (look == Appearance::dark ? " dark " : " light ")
                         + tile.name().toStdString() + " from " + named.name().toStdString() + ": "
                         + std::to_string(QuirefoldPalette::contrastRatio(named, Qt::white)) + " -> "
                         + std::to_string(ratio));
            // The fixed floor holds even if tileTitleContrast is lowered; the next check ties the
            // result to that constant.
            EXPECT_GE(ratio, 4.5);
            EXPECT_GE(ratio, BookPresentation::tileTitleContrast);
            // Kept as light as the title allows: a colour that already reads stays as it is.
            if (QuirefoldPalette::contrastRatio(named, Qt::white) >= BookPresentation::tileTitleContrast)
                EXPECT_EQ(tile, named);
            else
                EXPECT_LT(ratio, BookPresentation::tileTitleContrast * 1.1);
            // Qt gives the hue as a fraction of a turn, so 360 turns it into degrees and the
            // tolerance is one degree. With hue and saturation held, only the brightness is left
            // to differ.
            EXPECT_NEAR(tile.hsvHueF() * 360, named.hsvHueF() * 360, 1.0);
            EXPECT_NEAR(tile.hsvSaturationF(), named.hsvSaturationF(), 0.02);
        }
}

TEST(BookPresentation, PublicationYearFromTheFileName)
{
    struct Case {
        QString fileName;
        std::optional<QString> year;
    };
    // A year is a run of exactly four digits within the accepted range, and the first such run
    // wins. A run of another length is passed over whole, never cut: "12345" gives nothing, while
    // the "2" of "v2" does not stop the search from reaching 1984.
    const std::vector<Case> cases{
        {QStringLiteral("essays 1999-2004 2nd ed.pdf"), QStringLiteral("1999")},
        {QStringLiteral("report 12345.pdf"), std::nullopt},
        {QStringLiteral("x 0999.pdf"), std::nullopt},
        {QStringLiteral("x 2101.pdf"), std::nullopt},
        {QStringLiteral("x 2100.pdf"), QStringLiteral("2100")},
        {QStringLiteral("x_1400.pdf"), QStringLiteral("1400")},
        {QStringLiteral("v2 1984.pdf"), QStringLiteral("1984")},
        // Full-width digits are numbers but not ASCII: that run does not qualify.
        {QStringLiteral("\uFF11\uFF19\uFF18\uFF14 then 2001.pdf"), QStringLiteral("2001")},
        {QStringLiteral("x\u00B21999.pdf"), std::nullopt},  // a superscript two makes the run five long
        {QStringLiteral("no digits.pdf"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BookPresentation::publicationYear(c.fileName), c.year) << c.fileName.toStdString();
}

TEST(BookPresentation, MetaLineAndPageCount)
{
    Book book = makeBook(1, QStringLiteral("Essays"));
    book.fileName = QStringLiteral("essays 1998.pdf");
    book.pageCount = 312;
    EXPECT_EQ(BookPresentation::metaLine(book), QStringLiteral("1998 \u00B7 312 pages"));
    book.pageCount = 1;
    EXPECT_EQ(BookPresentation::metaLine(book), QStringLiteral("1998 \u00B7 1 page"));
    // Zero pages drops the page part together with its separator, and leaves no coverage to show a
    // column for.
    book.pageCount = 0;
    EXPECT_EQ(BookPresentation::metaLine(book), QStringLiteral("1998"));
    EXPECT_FALSE(BookPresentation::showsCoverageColumn(book));
    book.fileName = QStringLiteral("essays.pdf");
    // The page count is still 0 here, so neither part remains and the result is absent, not an
    // empty string.
    EXPECT_FALSE(BookPresentation::metaLine(book).has_value());
    EXPECT_EQ(BookPresentation::pageCountText(350), QStringLiteral("350 pages"));
    // Digits are not grouped, whatever the size of the number.
    EXPECT_EQ(BookPresentation::pageCountText(12345), QStringLiteral("12345 pages"));
    EXPECT_FALSE(BookPresentation::pageCountText(std::nullopt).has_value());
}

TEST(BookPresentation, CoveragePercentCountsPagesInTheBookOnly)
{
    Book book = makeBook(1, QStringLiteral("A"));
    book.pageCount = 8;
    // Page ranges count from 0 and include both ends, so this is one page of 8: 12.5%, rounded up
    // to 13%.
    EXPECT_EQ(BookPresentation::coveragePercentText(ReadingCoverage(book.id, {PageRange(0, 0)}), book), QStringLiteral("13%"));
    EXPECT_EQ(BookPresentation::coveragePercentText(std::nullopt, book), QStringLiteral("0%"));
    // Pages 4 to 11 of a book that has 0 to 7: only 4 to 7 count, 4 of 8.
    const ReadingCoverage beyond(book.id, {PageRange(4, 11)});
    EXPECT_EQ(BookPresentation::coveragePercentText(beyond, book), QStringLiteral("50%"));
    EXPECT_EQ(BookPresentation::coverageAccessibilityLabel(beyond, book),
              QStringLiteral("Reading coverage 50%, 8 of 8 pages"));
    book.pageCount = 2;
    // Ten pages read in a book of two still stop at 100%.
    EXPECT_EQ(BookPresentation::coveragePercentText(ReadingCoverage(book.id, {PageRange(0, 9)}), book), QStringLiteral("100%"));
}

TEST(BookPresentation, CoverMaskAndSpine)
{
    const QRectF tile(0, 0, 184, 184 / BookPresentation::fallbackAspectRatio);
    const QPainterPath mask = BookPresentation::homeCoverMask(tile);
    EXPECT_TRUE(mask.contains(QPointF(0.5, 0.5)));             // square spine corner
    // The corner's arc is centred at (168, 16); this point lies about 21.9 from it, beyond the
    // radius. The next point is just below the arc, where the edge is straight again.
    EXPECT_FALSE(mask.contains(QPointF(183.5, 0.5)));          // rounded fore-edge corner (r = 16)
    EXPECT_TRUE(mask.contains(QPointF(183.5, 16.5)));
    EXPECT_DOUBLE_EQ(BookPresentation::homeSpineLineX(tile), 8.0);
    // A wide, short cover: the corner follows the height.
    const QPainterPath wide = BookPresentation::homeCoverMask(QRectF(0, 0, 184, 60));
    EXPECT_FALSE(wide.contains(QPointF(183.8, 0.2)));
    // With a radius of 16 this point would be about 18.7 from the arc's centre and so outside;
    // being inside, it shows that the radius shrank.
    EXPECT_TRUE(wide.contains(QPointF(183.5, 5.5)));
}

TEST(CoverageBar, SegmentsShareTheHeight)
{
    const Uuid id = numberedID(1);
    // 54 points: 13 segments for a 300-page book, each (54 - 12) / 13 high.
    auto segments = CoverageBarLayout::segments(ReadingCoverage(id, {PageRange(0, 22)}), 300, 54);
    // Asserted, not expected, because the lines below index into the result.
    ASSERT_EQ(segments.size(), 13u);
    EXPECT_NEAR(segments[0].rect.height(), 42.0 / 13.0, 1e-9);
    // Heights and one-point gaps add up to the whole bar: 13 × 42/13 + 12 = 54.
    EXPECT_NEAR(segments[12].rect.bottom(), 54.0, 1e-9);
    // 300 pages over 13 segments is about 23 each, so pages 0 to 22 fill the first segment and
    // leave the second without a tint.
    EXPECT_EQ(segments[0].tintOpacity, 1.0);
    EXPECT_FALSE(segments[1].tintOpacity.has_value());
    // Five pages: one segment per page, 10 points each.
    segments = CoverageBarLayout::segments(ReadingCoverage(id, {PageRange(2, 2), PageRange(7, 9)}), 5, 54);
    ASSERT_EQ(segments.size(), 5u);
    EXPECT_DOUBLE_EQ(segments[0].rect.height(), 10.0);
    EXPECT_EQ(segments[2].tintOpacity, 1.0);
    EXPECT_FALSE(segments[4].tintOpacity.has_value());  // pages beyond the book count nowhere
    // One read page out of many: just above 0.713, never the track.
    segments = CoverageBarLayout::segments(ReadingCoverage(id, {PageRange(0, 0)}), 1000, 6);
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_GT(*segments[0].tintOpacity, 0.713);
    EXPECT_LT(*segments[0].tintOpacity, 0.714);
    // With no pages or no height there is nothing to divide, and the result is an empty list.
    EXPECT_TRUE(CoverageBarLayout::segments(ReadingCoverage(id, {}), 0, 54).empty());
    EXPECT_TRUE(CoverageBarLayout::segments(ReadingCoverage(id, {}), 10, 0).empty());
}
