/*
 * Lays out a strip of segments for a book's pages and converts between pages and distances along
 * it. The constructor clamps its inputs, chooses a segment count and spacing, has the reading
 * coverage split the pages, and decorates each part through makeSegment. The query methods then
 * work from the stored segments, height and spacing alone, so changing one of those fields by hand
 * changes their answers.
 */
#include "DocumentMapProjection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qf {

namespace {

// min(trunc(totalPages * f), totalPages - 1) for 0 <= f <= 1, with a product that rounds
// up to 2^63 kept in range.
std::int64_t pageAtFraction(std::int64_t totalPages, double f)
{
    // Needs at least one page, which both callers check. With 10 pages, 0.35 gives 3.5 and so page
    // 3, while 1.0 gives 10 and is held at page 9. Near the largest 64-bit count the conversion to
    // double can round up to 2^63, which no longer fits the cast back.
    const double product = static_cast<double>(totalPages) * f;
    if (!(product < 9223372036854775808.0))
        return totalPages - 1;
    return std::min(static_cast<std::int64_t>(product), totalPages - 1);
}

// A share taken as 0 when it is not above 0, and capped at 1.
double clampedFraction(double f)
{
    return f > 0 ? std::min(f, 1.0) : 0.0;
}

}  // namespace

DocumentMapProjection::DocumentMapProjection(const ReadingCoverage& coverage, std::int64_t totalPages,
                                             std::int64_t currentPageIndex,
                                             const std::vector<std::int64_t>& bookmarkedPages,
                                             const std::vector<ReaderAnnotation>& annotations,
                                             std::int64_t maximumSegmentCount, double availableHeight,
                                             double segmentHeight, double minimumSpacing, double maximumSpacing)
{
    // Clamp the inputs; NaN fails every bound test.
    const std::int64_t n = totalPages;
    const std::int64_t pages = std::max<std::int64_t>(n, 0);
    const std::int64_t current = n <= 0 ? 0 : std::min(std::max<std::int64_t>(currentPageIndex, 0), n - 1);
    // A height of at least 1 keeps the later divisions by segmentHeight + spacing away from zero.
    const double height = segmentHeight > 1 ? segmentHeight : 1.0;
    const double leastSpacing = minimumSpacing >= 0 ? minimumSpacing : 0.0;
    const double greatestSpacing = maximumSpacing >= leastSpacing ? maximumSpacing : leastSpacing;
    const double available = availableHeight >= 0 ? availableHeight : 0.0;

    // The spacing that one segment per page would leave.
    const double perPageSpacing = n < 2 ? std::numeric_limits<double>::infinity()
                                        : (available - static_cast<double>(pages) * height)
                                              / static_cast<double>(pages - 1);

    std::int64_t count = 0;
    double chosenSpacing = 0;
    // Example with 10 pages of height 4 and spacing limits 2 and 5: a strip of 67 leaves (67 - 40)
    // / 9 = 3, so each page gets a segment at spacing 3. A strip of 130 would leave 10, which is
    // capped at 5. A strip of 49 leaves only 1, so the other branch fixes the spacing at 2 and
    // reduces the count. With fewer than two pages the infinite spacing passes the test and ends
    // as the upper limit.
    if (maximumSegmentCount >= pages && perPageSpacing >= leastSpacing) {
        count = pages;
        chosenSpacing = std::min(perPageSpacing, greatestSpacing);
    } else {
        chosenSpacing = leastSpacing;
        count = std::min(ReadingCoverage::segmentCount(available, height, leastSpacing), maximumSegmentCount);
    }

    const std::unordered_set<std::int64_t> bookmarks(bookmarkedPages.begin(), bookmarkedPages.end());
    const std::vector<DocumentMapSegment> split = coverage.segments(n, count);
    std::vector<Segment> built;
    built.reserve(split.size());
    for (std::size_t i = 0; i < split.size(); ++i)
        built.push_back(makeSegment(static_cast<std::int64_t>(i), split[i], current, bookmarks, annotations));

    // The parameters share their names with the members, so this-> is needed to reach the fields.
    // The clamped values are stored, not the arguments.
    this->totalPages = pages;
    this->currentPageIndex = current;
    this->segments = std::move(built);
    this->segmentHeight = height;
    this->spacing = chosenSpacing;
}

DocumentMapProjection::Segment DocumentMapProjection::makeSegment(
    std::int64_t index, const DocumentMapSegment& segment, std::int64_t currentPageIndex,
    const std::unordered_set<std::int64_t>& bookmarkedPages, const std::vector<ReaderAnnotation>& annotations)
{
    // Both bounds are inclusive: a segment of pages 4 to 6 takes in a bookmark on page 6.
    const std::int64_t lo = segment.pageRange.lowerBound;
    const std::int64_t hi = segment.pageRange.upperBound;

    Segment result;
    for (const ReaderAnnotation& annotation : annotations) {
        if (annotation.pageIndex < lo || annotation.pageIndex > hi)
            continue;
        // A linear search keeps the colours in order of first appearance, which a set would lose.
        if (std::find(result.annotationColors.begin(), result.annotationColors.end(), annotation.color)
            == result.annotationColors.end())
            result.annotationColors.push_back(annotation.color);
    }
    // This is a range test, so it walks the bookmarks instead of looking one up; each segment
    // scans all bookmarks until a match, and all annotations.
    result.containsBookmark = std::any_of(bookmarkedPages.begin(), bookmarkedPages.end(),
                                          [lo, hi](std::int64_t page) { return lo <= page && page <= hi; });
    result.containsCurrentPage = lo <= currentPageIndex && currentPageIndex <= hi;
    result.displayIntensity = segment.displayIntensity();
    result.coverage = segment.coverage;
    result.pageRange = segment.pageRange;
    result.index = index;
    return result;
}

bool DocumentMapProjection::showsEveryPage() const
{
    return static_cast<std::int64_t>(segments.size()) == totalPages;
}

double DocumentMapProjection::contentHeight() const
{
    const auto k = static_cast<std::int64_t>(segments.size());
    // Without segments the formula below would give minus one spacing. Otherwise there is one gap
    // fewer than segments: 10 of height 4 at spacing 3 take 40 + 27 = 67.
    if (k == 0)
        return 0;
    return static_cast<double>(k) * segmentHeight + static_cast<double>(k - 1) * spacing;
}

std::int64_t DocumentMapProjection::segmentIndex(std::int64_t page) const
{
    // With segments for pages 0-2, 3-5 and 6-9, page 4 skips the first, whose end is below 4, and
    // finds position 1. If no segment holds the page, the last position is returned, or 0 when
    // there are none.
    const std::int64_t q = totalPages <= 0 || page <= 0 ? 0 : std::min(page, totalPages - 1);
    // Segments tile the pages in order: the first one not ending before q is the only
    // candidate.
    const auto it = std::partition_point(segments.begin(), segments.end(),
                                         [q](const Segment& s) { return s.pageRange.upperBound < q; });
    if (it != segments.end() && it->pageRange.lowerBound <= q)
        return it - segments.begin();
    return segments.empty() ? 0 : static_cast<std::int64_t>(segments.size()) - 1;
}

double DocumentMapProjection::offset(std::int64_t page) const
{
    return (segmentHeight + spacing) * static_cast<double>(segmentIndex(page));
}

std::int64_t DocumentMapProjection::pageIndexAtOffset(double offset) const
{
    const double height = contentHeight();
    if (totalPages <= 0 || segments.empty() || !(height > 0))
        return 0;
    const double y = offset > 0 ? std::min(offset, height) : 0.0;
    // With height 4 and spacing 3, a distance of 12 gives (2 + 12) / 7 = 2, so page 2 is chosen
    // although its segment starts at 14; 11.9 still gives page 1.
    if (showsEveryPage()) {
        // A position counts for a segment from half a segment height before its edge.
        const double position = (0.5 * segmentHeight + y) / (segmentHeight + spacing);
        const auto i = static_cast<std::int64_t>(position);
        return i <= 0 ? 0 : std::min(i, totalPages - 1);
    }
    // Here a segment may stand for several pages, so the distance is taken as a share of the whole
    // strip: halfway along a 100-page book is page 50.
    return pageAtFraction(totalPages, clampedFraction(y / height));
}

double DocumentMapProjection::fraction(std::int64_t page) const
{
    // A single page would make the divisor below zero.
    if (totalPages < 2)
        return 0;
    const std::int64_t q = page <= 0 ? 0 : std::min(page, totalPages - 1);
    // Dividing by the last index makes the last page exactly 1. pageAtFraction multiplies by the
    // page count instead, yet leads back to the same page: of 10 pages, page 5 gives 5/9, and 5/9
    // * 10 = 5.56 truncates to 5.
    return static_cast<double>(q) / static_cast<double>(totalPages - 1);
}

std::int64_t DocumentMapProjection::pageIndexForFraction(double part, double whole) const
{
    if (totalPages <= 0 || !(whole > 0))
        return 0;
    // A part of 30 in a whole of 120 is 0.25, which in a 200-page book is page 50; a part beyond
    // the whole gives the last page.
    return pageAtFraction(totalPages, clampedFraction(part / whole));
}

}  // namespace qf
