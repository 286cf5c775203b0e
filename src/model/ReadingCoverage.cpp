/*
 * Keeps the pages read in a book as a list of ranges and derives counts, shares and map segments
 * from it. The constructor, insert and merge all pass their ranges through normalized, so the
 * methods that sum over the ranges can add them one by one without counting a page twice. Sums
 * saturate instead of overflowing, because decoded bounds may be near the integer limits.
 */
#include "ReadingCoverage.h"

#include "Json.h"

#include "Hash.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace qf {

PageRange::PageRange(std::int64_t a, std::int64_t b) : lowerBound(std::min(a, b)), upperBound(std::max(a, b)) {}

PageRange PageRange::fromBounds(std::int64_t lowerBound, std::int64_t upperBound)
{
    // The two-argument constructor would swap a reversed pair, so the upper bound is set
    // afterwards. fromBounds(9, 4) stays 9 to 4 and counts 0 pages, while PageRange(9, 4) becomes
    // 4 to 9 and counts 6.
    PageRange range(lowerBound, lowerBound);
    range.upperBound = upperBound;
    return range;
}

namespace {

constexpr std::int64_t maximumCount = std::numeric_limits<std::int64_t>::max();

// The pages from lo to hi inclusive, 0 when hi < lo; saturates at the largest count (bounds
// near the integer limits are allowed by the stored data).
std::int64_t pagesBetween(std::int64_t lo, std::int64_t hi)
{
    if (hi < lo)
        return 0;
    // Subtracted as unsigned because the signed difference can overflow, as with lo = -1 and hi at
    // the maximum. The test uses >= since 1 is still to be added: 3 to 7 has span 4 and gives 5
    // pages.
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    return span >= static_cast<std::uint64_t>(maximumCount) ? maximumCount : static_cast<std::int64_t>(span) + 1;
}

// Meant for operands that are not negative, as page counts are: any overflow is then upwards, and
// the maximum is the right limit.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? maximumCount : sum;
}

}  // namespace

std::int64_t PageRange::count() const
{
    return pagesBetween(lowerBound, upperBound);
}

std::size_t PageRange::hash() const
{
    return Hasher().add(lowerBound).add(upperBound).result();
}

Json PageRange::toJson() const
{
    return Json{{"lowerBound", lowerBound}, {"upperBound", upperBound}};
}

PageRange PageRange::fromJson(const Json& json)
{
    return fromBounds(json::toInt64(json::require(json, "lowerBound"), "lowerBound"),
                      json::toInt64(json::require(json, "upperBound"), "upperBound"));
}

double DocumentMapSegment::displayIntensity() const
{
    // Half read gives 0.82 * 0.5 + 0.18 = 0.59. Zero needs its own case, or an unread segment
    // would get 0.18.
    return coverage == 0 ? 0.0 : 0.82 * coverage + 0.18;
}

ReadingCoverage::ReadingCoverage(const Uuid& bookID, std::vector<PageRange> ranges)
    : m_bookID(bookID), m_ranges(normalized(std::move(ranges)))
{
}

std::vector<PageRange> ReadingCoverage::normalized(std::vector<PageRange> ranges)
{
    std::erase_if(ranges, [](const PageRange& range) { return range.lowerBound < 0; });
    // The loop below compares a range only with the last one in the result, which works only in
    // ascending order. For example 5-7, -2-3, 8-9, 0-1 loses -2-3 whole, sorts to 0-1, 5-7, 8-9
    // and ends as 0-1, 5-9.
    std::sort(ranges.begin(), ranges.end(), [](const PageRange& a, const PageRange& b) {
        return a.lowerBound != b.lowerBound ? a.lowerBound < b.lowerBound : a.upperBound < b.upperBound;
    });
    std::vector<PageRange> result;
    result.reserve(ranges.size());
    for (const PageRange& range : ranges) {
        // Touching when the gap is empty; lowerBound >= 0 here, so lowerBound - 1 cannot overflow.
        if (!result.empty() && result.back().upperBound >= range.lowerBound - 1) {
            PageRange& last = result.back();
            // The larger upper bound is kept because a later range may end earlier: 2-10 followed
            // by 4-6 stays 2-10.
            last = PageRange(last.lowerBound, std::max(last.upperBound, range.upperBound));
        } else {
            result.push_back(range);
        }
    }
    return result;
}

void ReadingCoverage::insert(std::int64_t page)
{
    // Negative pages and pages already covered leave the ranges untouched. A new page can close a
    // gap: adding 4 to 1-3 and 5-6 leaves the single range 1-6.
    if (page < 0 || contains(page))
        return;
    m_ranges.push_back(PageRange(page, page));
    m_ranges = normalized(std::move(m_ranges));
}

void ReadingCoverage::merge(const ReadingCoverage& other)
{
    if (other.m_bookID != m_bookID)
        return;
    // Gathered in a separate vector, so merging a coverage with itself never inserts from the
    // vector being grown.
    std::vector<PageRange> combined = m_ranges;
    combined.insert(combined.end(), other.m_ranges.begin(), other.m_ranges.end());
    m_ranges = normalized(std::move(combined));
}

bool ReadingCoverage::contains(std::int64_t page) const
{
    return std::any_of(m_ranges.begin(), m_ranges.end(), [page](const PageRange& range) {
        return range.lowerBound <= page && page <= range.upperBound;
    });
}

std::int64_t ReadingCoverage::coveredPageCount() const
{
    std::int64_t total = 0;
    for (const PageRange& range : m_ranges)
        total = saturatingAdd(total, range.count());
    return total;
}

double ReadingCoverage::fraction(std::int64_t totalPages) const
{
    if (totalPages <= 0)
        return 0;
    std::int64_t read = 0;
    for (const PageRange& range : m_ranges) {
        const std::int64_t lo = std::max<std::int64_t>(range.lowerBound, 0);
        // Cuts the range at the book's last page. With 10 pages, 8-14 counts as 8-9, and 12-14
        // becomes 12-9, which pagesBetween counts as 0.
        const std::int64_t hi = std::min(range.upperBound, totalPages - 1);
        read = saturatingAdd(read, pagesBetween(lo, hi));
    }
    return std::min(1.0, static_cast<double>(read) / static_cast<double>(totalPages));
}

std::vector<DocumentMapSegment> ReadingCoverage::segments(std::int64_t totalPages, std::int64_t count) const
{
    std::vector<DocumentMapSegment> result;
    if (totalPages < 1 || count < 1)
        return result;
    // No more segments than pages, so each segment holds at least one page and the division for
    // its share never meets zero.
    const std::int64_t k = std::min(count, totalPages);
    result.reserve(static_cast<std::size_t>(k));
    // Wide products: a stored page count may be near the integer limit.
    auto boundary = [&](std::int64_t i) {
        // Rounds down, and each segment ends just before the next boundary, leaving no gap or
        // overlap. Ten pages in 3 segments have boundaries 0, 3, 6 and 10, giving 0-2, 3-5 and
        // 6-9.
        return static_cast<std::int64_t>(static_cast<__int128>(i) * totalPages / k);
    };
    for (std::int64_t i = 0; i < k; ++i) {
        const std::int64_t start = boundary(i);
        const std::int64_t end = std::max(start, boundary(i + 1) - 1);
        std::int64_t read = 0;
        for (const PageRange& range : m_ranges)
            read = saturatingAdd(read, pagesBetween(std::max(range.lowerBound, start), std::min(range.upperBound, end)));
        const double share = static_cast<double>(read) / static_cast<double>(pagesBetween(start, end));
        result.push_back(DocumentMapSegment{PageRange(start, end), share});
    }
    return result;
}

std::int64_t ReadingCoverage::segmentCount(double available, double segmentLength, double spacing)
{
    // Written as a negated condition so that NaN, which fails every comparison, also gives 0.
    if (!(available > 0 && segmentLength > 0 && spacing >= 0))
        return 0;
    // n segments need only n - 1 gaps, so one spacing is added to the available length. For 100
    // available, length 8 and spacing 2, 102 / 10 truncates to 10 segments, which take 98.
    const double fitting = std::trunc((available + spacing) / (segmentLength + spacing));
    // Valid lengths give at least one segment, even when a whole one does not fit.
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(fitting));
}

}  // namespace qf
