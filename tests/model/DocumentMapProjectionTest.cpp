/*
 * Checks how a book's pages become a strip of segments within a given height, and how pages,
 * offsets and fractions convert into one another on it. The layout has two modes: one segment per
 * page with the spare height shared among the gaps, or fewer segments at the least spacing, each
 * covering a range of pages. A helper builds projections with fixed settings, and tests that need
 * another limit, segment height or spacing call the constructor themselves. Page indexes start at
 * 0 and ranges include both ends.
 */
#include "model/DocumentMapProjection.h"
#include "support/SampleIDs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qf;

namespace {

using Color = ReaderAnnotationColor;

using test::kBookID;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

ReadingCoverage coverage(std::vector<PageRange> ranges = {})
{
    return ReadingCoverage(kBookID, std::move(ranges));
}

// The page is stored unchecked, which lets a test put an annotation on page -1 or past the end.
// The id is new on each call, so equal arguments still give different annotations.
ReaderAnnotation annotation(std::int64_t page, Color color)
{
    ReaderAnnotation a;
    a.id = Uuid::random();
    a.bookID = kBookID;
    a.pageIndex = page;
    a.color = color;
    return a;
}

// The reader's settings: at most 1000 segments of height 2, spaced 1 to 10.
DocumentMapProjection strip(std::int64_t pages, double height, std::int64_t current = 0,
                            const ReadingCoverage& read = coverage(), std::vector<std::int64_t> bookmarks = {},
                            std::vector<ReaderAnnotation> annotations = {})
{
    return DocumentMapProjection(read, pages, current, bookmarks, annotations, 1000, height, 2, 1, 10);
}

}  // namespace

TEST(DocumentMapProjection, BookWithoutPages)
{
    // A negative page count is treated like 0, and the current page, coverage and bookmarks passed
    // along must leave no trace.
    for (std::int64_t pages : {std::int64_t{0}, std::int64_t{-7}}) {
        SCOPED_TRACE(pages);
        const DocumentMapProjection p = strip(pages, 400, 3, coverage({{0, 5}}), {0, 1});
        EXPECT_EQ(p.totalPages, 0);
        EXPECT_EQ(p.currentPageIndex, 0);
        EXPECT_TRUE(p.segments.empty());
        EXPECT_EQ(p.contentHeight(), 0.0);
        EXPECT_EQ(p.segmentIndex(5), 0);
        EXPECT_EQ(p.offset(5), 0.0);
        EXPECT_EQ(p.pageIndexAtOffset(100), 0);
        EXPECT_EQ(p.pageIndexForFraction(1, 2), 0);
        EXPECT_EQ(p.fraction(3), 0.0);
        EXPECT_TRUE(p.showsEveryPage());
    }
}

TEST(DocumentMapProjection, OneSegmentPerPageWhenThePagesFit)
{
    const DocumentMapProjection p = strip(100, 400);
    EXPECT_EQ(p.segments.size(), 100u);
    EXPECT_TRUE(p.showsEveryPage());
    // 100 segments of height 2 take 200 of the 400, and the rest is split among 99 gaps, about
    // 2.02 each. Doubles are compared exactly, so the expected values repeat the operations
    // instead of giving rounded decimals.
    EXPECT_EQ(p.spacing, (400.0 - 200.0) / 99.0);
    EXPECT_EQ(p.segmentHeight, 2.0);
    EXPECT_EQ(p.contentHeight(), 100.0 * 2.0 + 99.0 * ((400.0 - 200.0) / 99.0));
    for (std::size_t i = 0; i < p.segments.size(); ++i) {
        EXPECT_EQ(p.segments[i].index, static_cast<std::int64_t>(i));
        EXPECT_EQ(p.segments[i].pageRange, PageRange(i, i));
    }
}

TEST(DocumentMapProjection, SpreadsSegmentsWhenThePagesDoNotFit)
{
    const DocumentMapProjection p = strip(1000, 400);
    EXPECT_EQ(p.spacing, 1.0);
    // n segments need 2n + (n - 1) = 3n - 1, so 133 is the most that fits: it takes 398, while 134
    // would take 401. That is about 7.5 pages per segment, and the first boundary rounds down to
    // page 7.
    ASSERT_EQ(p.segments.size(), 133u);
    EXPECT_FALSE(p.showsEveryPage());
    EXPECT_EQ(p.segments.front().pageRange, PageRange(0, 6));
    EXPECT_EQ(p.segments.back().pageRange.upperBound, 999);
    EXPECT_EQ(p.contentHeight(), 133.0 * 2.0 + 132.0 * 1.0);

    // Too many segments for the limit: spread at the least spacing, however much room.
    const DocumentMapProjection limited(coverage(), 100, 0, {}, {}, 50, 400, 2, 1, 10);
    EXPECT_EQ(limited.spacing, 1.0);
    EXPECT_EQ(limited.segments.size(), 50u);
    EXPECT_EQ(limited.segments[1].pageRange, PageRange(2, 3));

    // A negative limit counts as 0 segments. Unlike in a book without pages, 100 pages are left
    // out here, so the strip does not show every page.
    const DocumentMapProjection none(coverage(), 100, 0, {}, {}, -1, 400, 2, 1, 10);
    EXPECT_TRUE(none.segments.empty());
    EXPECT_FALSE(none.showsEveryPage());
    EXPECT_EQ(none.contentHeight(), 0.0);
    EXPECT_EQ(none.segmentIndex(50), 0);
    EXPECT_EQ(none.pageIndexAtOffset(10), 0);
}

TEST(DocumentMapProjection, SpacingStopsAtTheGreatestSpacing)
{
    // An even split would give (1000 - 40) / 19, about 50.5 per gap, so the cap of 10 applies. The
    // strip then takes 20 * 2 + 19 * 10 = 230 and leaves the remaining height empty.
    const DocumentMapProjection p = strip(20, 1000);
    EXPECT_EQ(p.spacing, 10.0);
    EXPECT_EQ(p.contentHeight(), 230.0);

    // One page has no gaps, so dividing by pages - 1 would divide by 0, both for the spacing and
    // for the fraction. The greatest spacing and a fraction of 0 are the fixed answers.
    const DocumentMapProjection single = strip(1, 1000);
    ASSERT_EQ(single.segments.size(), 1u);
    EXPECT_EQ(single.spacing, 10.0);
    EXPECT_EQ(single.contentHeight(), 2.0);
    for (std::int64_t page : {-1, 0, 1, 5})
        EXPECT_EQ(single.fraction(page), 0.0);
}

TEST(DocumentMapProjection, ClampsItsInputs)
{
    EXPECT_EQ(strip(100, 400, -5).currentPageIndex, 0);
    EXPECT_EQ(strip(100, 400, 100).currentPageIndex, 99);
    EXPECT_EQ(strip(100, 400, 42).currentPageIndex, 42);

    // The rows show how bad settings are raised: the segment height to at least 1, the least
    // spacing to at least 0, and the greatest spacing to at least the least one. So spacings 4 and
    // 3 give 4, and -3 and -5 give 0.
    struct Case {
        double segmentHeight, minimumSpacing, maximumSpacing;
        double expectedHeight, expectedSpacing;
    };
    // 20 pages in 1000 leave about 50 per page, so the spacing is the greatest one.
    const Case cases[] = {
        {0.5, 1, 10, 1, 10}, {notANumber, 1, 10, 1, 10},  {-2, 1, 10, 1, 10},   {3, -3, 10, 3, 10},
        {2, 4, 3, 2, 4},     {2, notANumber, 10, 2, 10},  {2, 4, notANumber, 2, 4},    {2, -3, -5, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.segmentHeight << " " << c.minimumSpacing << " " << c.maximumSpacing);
        const DocumentMapProjection p(coverage(), 20, 0, {}, {}, 1000, 1000, c.segmentHeight, c.minimumSpacing,
                                      c.maximumSpacing);
        EXPECT_EQ(p.segmentHeight, c.expectedHeight);
        EXPECT_EQ(p.spacing, c.expectedSpacing);
        EXPECT_EQ(p.segments.size(), 20u);
    }

    // A negative or not-a-number height counts as 0: no room for a segment.
    for (double height : {-50.0, notANumber}) {
        const DocumentMapProjection p = strip(10, height);
        EXPECT_EQ(p.segments.size(), 0u);
        EXPECT_EQ(p.spacing, 1.0);
    }
    // 0 height with 1 page: one page per segment at the greatest spacing.
    EXPECT_EQ(strip(1, 0).segments.size(), 1u);
}

TEST(DocumentMapProjection, SegmentsCarryCoverageMarksAndColours)
{
    // 40 pages in four segments of ten.
    const ReadingCoverage read = coverage({{0, 9}, {12, 12}});
    const std::vector<ReaderAnnotation> annotations = {annotation(12, Color::yellow), annotation(15, Color::green),
                                                       annotation(18, Color::yellow), annotation(25, Color::blue),
                                                       annotation(40, Color::red), annotation(-1, Color::pink)};
    // All 40 pages would fit into 400, so it is the limit of 4 that groups them. Annotations on
    // pages 40 and -1 lie outside the book and must not colour the last or first segment.
    const DocumentMapProjection p(read, 40, 23, {31, 12, 31}, annotations, 4, 400, 2, 1, 10);
    ASSERT_EQ(p.segments.size(), 4u);

    const auto& s = p.segments;
    EXPECT_EQ(s[1].pageRange, PageRange(10, 19));
    EXPECT_EQ(s[0].annotationColors, std::vector<Color>{});
    EXPECT_EQ(s[1].annotationColors, (std::vector<Color>{Color::yellow, Color::green}));
    EXPECT_EQ(s[2].annotationColors, std::vector<Color>{Color::blue});
    EXPECT_EQ(s[3].annotationColors, std::vector<Color>{});

    EXPECT_EQ((std::vector<bool>{s[0].containsBookmark, s[1].containsBookmark, s[2].containsBookmark,
                                 s[3].containsBookmark}),
              (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ((std::vector<bool>{s[0].containsCurrentPage, s[1].containsCurrentPage, s[2].containsCurrentPage,
                                 s[3].containsCurrentPage}),
              (std::vector<bool>{false, false, true, false}));

    EXPECT_EQ(s[0].coverage, 1.0);
    EXPECT_EQ(s[0].displayIntensity, 1.0);
    EXPECT_EQ(s[1].coverage, 0.1);
    // Coverage above 0 starts from 0.18, so a barely read segment still differs from an unread
    // one, which stays at 0. One page in ten gives 0.082 + 0.18 = 0.262, and full coverage gives
    // 1.
    EXPECT_EQ(s[1].displayIntensity, 0.82 * 0.1 + 0.18);
    EXPECT_EQ(s[2].coverage, 0.0);
    EXPECT_EQ(s[2].displayIntensity, 0.0);
}

TEST(DocumentMapProjection, MakeSegment)
{
    const DocumentMapSegment segment{PageRange(10, 19), 0.001};
    const std::vector<ReaderAnnotation> annotations = {annotation(12, Color::yellow), annotation(15, Color::green),
                                                       annotation(18, Color::yellow), annotation(25, Color::blue)};
    // Both ends count as inside: current page 19 is contained, while bookmarks on 20 and 9 fall
    // just outside.
    const DocumentMapProjection::Segment made =
        DocumentMapProjection::makeSegment(7, segment, 19, {20, 9}, annotations);
    EXPECT_EQ(made.index, 7);
    EXPECT_EQ(made.pageRange, PageRange(10, 19));
    EXPECT_EQ(made.coverage, 0.001);
    EXPECT_EQ(made.displayIntensity, 0.82 * 0.001 + 0.18);
    EXPECT_TRUE(made.containsCurrentPage);
    EXPECT_FALSE(made.containsBookmark);
    EXPECT_EQ(made.annotationColors, (std::vector<Color>{Color::yellow, Color::green}));

    EXPECT_TRUE(DocumentMapProjection::makeSegment(0, segment, 0, {19}, {}).containsBookmark);
    EXPECT_TRUE(DocumentMapProjection::makeSegment(0, segment, 0, {10}, {}).containsBookmark);
    EXPECT_FALSE(DocumentMapProjection::makeSegment(0, segment, 9, {}, {}).containsCurrentPage);
}

TEST(DocumentMapProjection, SegmentIndexAndOffsetOfAPage)
{
    const DocumentMapProjection p = strip(1000, 400);
    // Segment tops are 2 + 1 = 3 apart, so segment 66 starts at 198. Page 7 opens segment 1
    // although 7 * 133 / 1000 rounds down to 0: the lookup has to agree with the rounded page
    // ranges, not with the plain proportion.
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {-3, 0}, {0, 0}, {6, 0}, {7, 1}, {500, 66}, {999, 132}, {5000, 132},
    };
    for (const auto& [page, segment] : cases) {
        SCOPED_TRACE(page);
        EXPECT_EQ(p.segmentIndex(page), segment);
        EXPECT_EQ(p.offset(page), 3.0 * static_cast<double>(segment));
    }

    const DocumentMapProjection each = strip(100, 400);
    EXPECT_EQ(each.segmentIndex(42), 42);
    EXPECT_EQ(each.offset(42), (2.0 + (400.0 - 200.0) / 99.0) * 42.0);
}

TEST(DocumentMapProjection, PageAtAnOffsetWithOneSegmentPerPage)
{
    const DocumentMapProjection p = strip(100, 400);
    const double step = p.segmentHeight + p.spacing;
    // Tops are about 4.02 apart, and a page's zone begins 1, half a segment height, before its
    // top. So 1.1 before this edge is still page 3, and 2.9 after it has not yet reached the zone
    // of page 5.
    const double edge4 = 4 * step;
    EXPECT_EQ(p.pageIndexAtOffset(edge4), 4);
    EXPECT_EQ(p.pageIndexAtOffset(edge4 - 0.9), 4);  // within half a segment height before the edge
    EXPECT_EQ(p.pageIndexAtOffset(edge4 - 1.1), 3);
    EXPECT_EQ(p.pageIndexAtOffset(edge4 + 2.9), 4);
    EXPECT_EQ(p.pageIndexAtOffset(p.contentHeight() + 500), 99);
    EXPECT_EQ(p.pageIndexAtOffset(-20), 0);
    EXPECT_EQ(p.pageIndexAtOffset(notANumber), 0);
    EXPECT_EQ(p.pageIndexAtOffset(0), 0);
}

TEST(DocumentMapProjection, PageAtAnOffsetWithSpreadSegments)
{
    const DocumentMapProjection p = strip(1000, 400);  // content height 398
    // With several pages per segment the offset is scaled over the content height: 199 / 398 *
    // 1000 = 500. This is finer than the segment under the offset. The full height would give
    // 1000, so it is held at 999.
    EXPECT_EQ(p.pageIndexAtOffset(199), 500);
    EXPECT_EQ(p.pageIndexAtOffset(39.8), static_cast<std::int64_t>(1000.0 * (39.8 / 398.0)));
    EXPECT_EQ(p.pageIndexAtOffset(398), 999);
    EXPECT_EQ(p.pageIndexAtOffset(1e9), 999);
    EXPECT_EQ(p.pageIndexAtOffset(-1), 0);
    EXPECT_EQ(p.pageIndexAtOffset(notANumber), 0);
}

TEST(DocumentMapProjection, FractionsOfTheBook)
{
    const DocumentMapProjection p = strip(11, 400);
    EXPECT_EQ(p.fraction(5), 0.5);
    EXPECT_EQ(p.fraction(-1), 0.0);
    EXPECT_EQ(p.fraction(50), 1.0);
    EXPECT_EQ(p.fraction(3), 3.0 / 10.0);

    // The result is the page count times the fraction, rounded down: 0.29 * 10 = 2.9 gives page 2.
    // A fraction of 1 would give 10, one past the end, and is held at 9. A total that is 0,
    // negative or not a number gives page 0.
    const DocumentMapProjection ten = strip(10, 400);
    const std::tuple<double, double, std::int64_t> cases[] = {
        {3, 0, 0}, {1, 1, 9}, {0.5, 1, 5}, {-1, 1, 0}, {2, 1, 9}, {1, -4, 0}, {notANumber, 1, 0}, {1, notANumber, 0}, {0.29, 1, 2},
    };
    for (const auto& [part, whole, page] : cases) {
        SCOPED_TRACE(testing::Message() << part << "/" << whole);
        EXPECT_EQ(ten.pageIndexForFraction(part, whole), page);
    }
}

TEST(DocumentMapProjection, Equality)
{
    const ReadingCoverage read = coverage({{3, 8}});
    const std::vector<ReaderAnnotation> annotations = {annotation(4, Color::purple)};
    EXPECT_EQ(strip(50, 300, 4, read, {2}, annotations), strip(50, 300, 4, read, {2}, annotations));
    EXPECT_NE(strip(50, 300, 4, read, {2}, annotations), strip(50, 300, 5, read, {2}, annotations));
    // One more unit of height keeps 50 segments of one page each and only widens the gaps, from
    // 200 / 49 to 201 / 49, so equality has to take in the spacing too.
    EXPECT_NE(strip(50, 300, 4, read, {2}, annotations), strip(50, 301, 4, read, {2}, annotations));
    EXPECT_NE(strip(50, 300, 4, read, {2}, annotations), strip(50, 300, 4, read, {3}, annotations));
    EXPECT_NE(strip(50, 300, 4, read, {2}, annotations), strip(50, 300, 4, read, {2}, {}));
}
