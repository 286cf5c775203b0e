#include "model/Json.h"
#include "model/ReadingCoverage.h"
#include "support/SampleIDs.h"

#include <gtest/gtest.h>

#include <limits>

using namespace qf;

namespace {

using test::kBookID;
const Uuid kOtherBookID = *Uuid::parse(u"7C9E6679-7425-40DE-944B-E07FC1F90AE7");

using Ranges = std::vector<PageRange>;

}  // namespace

TEST(PageRange, OrderingInitialiserCountAndDecoding)
{
    EXPECT_EQ(PageRange(5, 3), PageRange::fromBounds(3, 5));
    EXPECT_EQ(PageRange(5, 3).count(), 3);
    EXPECT_EQ(PageRange(4, 4).count(), 1);

    const PageRange decoded = PageRange::fromJson(Json{{"lowerBound", 5}, {"upperBound", 3}});
    EXPECT_EQ(decoded.lowerBound, 5);
    EXPECT_EQ(decoded.upperBound, 3);
    EXPECT_EQ(decoded.count(), 0);

    EXPECT_EQ(PageRange(2, 9).toJson(), (Json{{"lowerBound", 2}, {"upperBound", 9}}));
    EXPECT_EQ(PageRange(2, 9).hash(), PageRange::fromBounds(2, 9).hash());
    EXPECT_THROW(PageRange::fromJson(Json{{"lowerBound", 5}}), DecodingError);
    EXPECT_THROW(PageRange::fromJson(Json{{"lowerBound", 5}, {"upperBound", 3.5}}), DecodingError);
}

TEST(ReadingCoverage, Normalisation)
{
    const struct {
        Ranges input;
        Ranges expected;
    } cases[] = {
        {{PageRange(3, 5), PageRange(0, 1), PageRange(2, 2), PageRange(8, 9)}, {PageRange(0, 5), PageRange(8, 9)}},
        {{PageRange(4, 6), PageRange(5, 5)}, {PageRange(4, 6)}},
        {{PageRange(-1, 4)}, {}},
        {{PageRange(-3, 2), PageRange(5, 6)}, {PageRange(5, 6)}},
        {{PageRange(0, 0), PageRange(2, 2)}, {PageRange(0, 0), PageRange(2, 2)}},  // a gap of one page stays
        {{PageRange(7, 9), PageRange(0, 10), PageRange(12, 12)}, {PageRange(0, 10), PageRange(12, 12)}},
        {{PageRange(5, 5), PageRange(5, 5)}, {PageRange(5, 5)}},
        {{}, {}},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(ReadingCoverage::normalized(input), expected);
        EXPECT_EQ(ReadingCoverage(kBookID, input).ranges(), expected);
    }

    const ReadingCoverage dropped(kBookID, {PageRange(-3, 2)});
    for (std::int64_t page : {0, 1, 2})
        EXPECT_FALSE(dropped.contains(page));
}

TEST(ReadingCoverage, Insert)
{
    const struct {
        Ranges before;
        std::int64_t page;
        Ranges after;
    } cases[] = {
        {{PageRange(0, 3)}, -1, {PageRange(0, 3)}},
        {{PageRange(0, 3)}, 4, {PageRange(0, 4)}},
        {{PageRange(0, 3)}, 5, {PageRange(0, 3), PageRange(5, 5)}},
        {{PageRange(0, 3), PageRange(5, 7)}, 4, {PageRange(0, 7)}},
        {{PageRange(0, 3)}, 2, {PageRange(0, 3)}},
        {{}, 0, {PageRange(0, 0)}},
    };
    for (const auto& [before, page, after] : cases) {
        ReadingCoverage coverage(kBookID, before);
        coverage.insert(page);
        EXPECT_EQ(coverage.ranges(), after) << "page " << page;
        EXPECT_EQ(coverage.bookID(), kBookID);
    }
}

TEST(ReadingCoverage, MergeOnlyWithTheSameBook)
{
    ReadingCoverage coverage(kBookID, {PageRange(0, 3)});
    coverage.merge(ReadingCoverage(kOtherBookID, {PageRange(10, 12)}));
    EXPECT_EQ(coverage, ReadingCoverage(kBookID, {PageRange(0, 3)}));

    coverage.merge(ReadingCoverage(kBookID, {PageRange(4, 6), PageRange(10, 12)}));
    EXPECT_EQ(coverage.ranges(), (Ranges{PageRange(0, 6), PageRange(10, 12)}));
}

TEST(ReadingCoverage, EmptyCoverage)
{
    const ReadingCoverage empty(kBookID, {});
    EXPECT_EQ(empty.coveredPageCount(), 0);
    EXPECT_EQ(empty.fraction(10), 0.0);
    for (std::int64_t page : {-1, 0, 5, 1000})
        EXPECT_FALSE(empty.contains(page));
    const auto segments = empty.segments(10, 4);
    ASSERT_EQ(segments.size(), 4u);
    for (const DocumentMapSegment& segment : segments) {
        EXPECT_EQ(segment.coverage, 0.0);
        EXPECT_EQ(segment.displayIntensity(), 0.0);
    }
}

TEST(ReadingCoverage, CountsAndFraction)
{
    const ReadingCoverage coverage(kBookID, {PageRange(0, 4), PageRange(8, 9), PageRange(20, 24)});
    EXPECT_EQ(coverage.coveredPageCount(), 12);  // pages beyond the book count here
    EXPECT_TRUE(coverage.contains(22));
    EXPECT_FALSE(coverage.contains(5));
    EXPECT_EQ(coverage.fraction(10), 0.7);  // pages 20-24 lie beyond a ten-page book
    EXPECT_EQ(coverage.fraction(25), 12.0 / 25.0);
    EXPECT_EQ(coverage.fraction(5), 1.0);
    EXPECT_EQ(coverage.fraction(0), 0.0);
    EXPECT_EQ(coverage.fraction(-4), 0.0);
    EXPECT_TRUE(coverage.segments(0, 10).empty());
    EXPECT_TRUE(coverage.segments(-1, 10).empty());
    EXPECT_TRUE(coverage.segments(10, 0).empty());

    const ReadingCoverage beyond(kBookID, {PageRange(50, 60)});
    EXPECT_EQ(beyond.fraction(10), 0.0);
    EXPECT_EQ(beyond.coveredPageCount(), 11);

    ReadingCoverage onePage(kBookID, {});
    onePage.insert(0);
    EXPECT_EQ(onePage.fraction(1), 1.0);
    EXPECT_EQ(onePage.segments(1, 40), (std::vector{DocumentMapSegment{PageRange(0, 0), 1.0}}));
}

TEST(ReadingCoverage, SegmentsTileThePages)
{
    const ReadingCoverage none(kBookID, {});
    const auto three = none.segments(10, 3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].pageRange, PageRange(0, 2));
    EXPECT_EQ(three[1].pageRange, PageRange(3, 5));
    EXPECT_EQ(three[2].pageRange, PageRange(6, 9));

    const auto twenty = none.segments(10, 20);
    ASSERT_EQ(twenty.size(), 10u);
    for (std::int64_t i = 0; i < 10; ++i)
        EXPECT_EQ(twenty[static_cast<std::size_t>(i)].pageRange, PageRange(i, i));

    // Tiling without gaps for awkward sizes.
    for (std::int64_t pages : {1, 7, 97, 1000})
        for (std::int64_t count : {1, 3, 40, 64}) {
            std::int64_t next = 0;
            for (const DocumentMapSegment& segment : none.segments(pages, count)) {
                EXPECT_EQ(segment.pageRange.lowerBound, next);
                EXPECT_GE(segment.pageRange.count(), 1);
                next = segment.pageRange.upperBound + 1;
            }
            EXPECT_EQ(next, pages) << pages << " pages in " << count;
        }
}

TEST(ReadingCoverage, SegmentShares)
{
    const ReadingCoverage coverage(kBookID, {PageRange(1, 2), PageRange(5, 5), PageRange(9, 30)});
    const auto segments = coverage.segments(10, 3);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].coverage, 2.0 / 3.0);  // [0…2]: pages 1, 2
    EXPECT_EQ(segments[1].coverage, 1.0 / 3.0);  // [3…5]: page 5
    EXPECT_EQ(segments[2].coverage, 1.0 / 4.0);  // [6…9]: page 9
}

TEST(ReadingCoverage, SegmentCount)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double available, length, spacing;
        std::int64_t expected;
    } cases[] = {
        {100, 2, 1, 33}, {1, 2, 1, 1}, {0, 2, 1, 0}, {100, 2, -1, 0}, {100, 0, 1, 0},
        {-5, 2, 1, 0},   {100, 4, 0, 25}, {nan, 2, 1, 0}, {100, nan, 1, 0}, {100, 2, nan, 0},
    };
    for (const auto& [available, length, spacing, expected] : cases)
        EXPECT_EQ(ReadingCoverage::segmentCount(available, length, spacing), expected)
            << available << " " << length << " " << spacing;
}

TEST(DocumentMapSegment, DisplayIntensity)
{
    const std::pair<double, double> cases[] = {{0.0, 0.0}, {0.001, 0.82 * 0.001 + 0.18}, {0.5, 0.59}, {1.0, 1.0}};
    for (const auto& [coverage, intensity] : cases)
        EXPECT_DOUBLE_EQ((DocumentMapSegment{PageRange(0, 0), coverage}.displayIntensity()), intensity) << coverage;
    EXPECT_NEAR((DocumentMapSegment{PageRange(0, 0), 0.001}.displayIntensity()), 0.18082, 1e-12);
    EXPECT_EQ((DocumentMapSegment{PageRange(0, 0), 1.0}.displayIntensity()), 1.0);
}

// Bounds near the integer limits are allowed by the stored data: every computation
// saturates instead of overflowing.
TEST(ReadingCoverage, BoundsNearTheIntegerLimits)
{
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(PageRange::fromBounds(min, max).count(), max);
    EXPECT_EQ(PageRange::fromBounds(0, max).count(), max);
    EXPECT_EQ(PageRange::fromBounds(1, max).count(), max);
    EXPECT_EQ(PageRange::fromBounds(max, min).count(), 0);
    EXPECT_EQ(PageRange(max, max).count(), 1);

    ReadingCoverage coverage(kBookID, {PageRange(max - 1, max), PageRange(max, max), PageRange(0, 3)});
    EXPECT_EQ(coverage.ranges(), (Ranges{PageRange(0, 3), PageRange(max - 1, max)}));
    EXPECT_EQ(coverage.coveredPageCount(), 6);
    coverage.insert(max - 2);
    coverage.insert(max);
    EXPECT_EQ(coverage.ranges(), (Ranges{PageRange(0, 3), PageRange(max - 2, max)}));
    EXPECT_TRUE(coverage.contains(max));

    const ReadingCoverage whole(kBookID, {PageRange(0, max), PageRange(5, max), PageRange(max, max)});
    EXPECT_EQ(whole.ranges(), (Ranges{PageRange(0, max)}));
    EXPECT_EQ(whole.coveredPageCount(), max);
    EXPECT_DOUBLE_EQ(whole.fraction(max), 1.0);
    EXPECT_DOUBLE_EQ(whole.fraction(10), 1.0);
    const auto segments = whole.segments(max, 4);
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments.front().pageRange.lowerBound, 0);
    EXPECT_EQ(segments.back().pageRange.upperBound, max - 1);
    for (const DocumentMapSegment& segment : segments)
        EXPECT_DOUBLE_EQ(segment.coverage, 1.0);

    // Ranges decoded in the wrong order near the limits count nothing.
    const ReadingCoverage crossed(kBookID, {PageRange::fromBounds(max, min), PageRange::fromBounds(3, min)});
    EXPECT_EQ(crossed.coveredPageCount(), 0);
    EXPECT_DOUBLE_EQ(crossed.fraction(max), 0.0);
    for (const DocumentMapSegment& segment : crossed.segments(max, 3))
        EXPECT_DOUBLE_EQ(segment.coverage, 0.0);
}
