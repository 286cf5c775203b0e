#include "ReadingCoverage.h"

#include "Json.h"

#include "Hash.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qf {

PageRange::PageRange(std::int64_t a, std::int64_t b) : lowerBound(std::min(a, b)), upperBound(std::max(a, b)) {}

PageRange PageRange::fromBounds(std::int64_t lowerBound, std::int64_t upperBound)
{
    PageRange range(lowerBound, lowerBound);
    range.upperBound = upperBound;
    return range;
}

std::int64_t PageRange::count() const
{
    const std::int64_t pages = upperBound - lowerBound + 1;
    return pages < 1 ? 0 : pages;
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
    return coverage == 0 ? 0.0 : 0.82 * coverage + 0.18;
}

ReadingCoverage::ReadingCoverage(const Uuid& bookID, std::vector<PageRange> ranges)
    : m_bookID(bookID), m_ranges(normalized(std::move(ranges)))
{
}

std::vector<PageRange> ReadingCoverage::normalized(std::vector<PageRange> ranges)
{
    std::erase_if(ranges, [](const PageRange& range) { return range.lowerBound < 0; });
    std::sort(ranges.begin(), ranges.end(), [](const PageRange& a, const PageRange& b) {
        return a.lowerBound != b.lowerBound ? a.lowerBound < b.lowerBound : a.upperBound < b.upperBound;
    });
    std::vector<PageRange> result;
    result.reserve(ranges.size());
    for (const PageRange& range : ranges) {
        if (!result.empty() && result.back().upperBound + 1 >= range.lowerBound) {
            PageRange& last = result.back();
            last = PageRange(last.lowerBound, std::max(last.upperBound, range.upperBound));
        } else {
            result.push_back(range);
        }
    }
    return result;
}

void ReadingCoverage::insert(std::int64_t page)
{
    if (page < 0 || contains(page))
        return;
    m_ranges.push_back(PageRange(page, page));
    m_ranges = normalized(std::move(m_ranges));
}

void ReadingCoverage::merge(const ReadingCoverage& other)
{
    if (other.m_bookID != m_bookID)
        return;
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
        total += range.count();
    return total;
}

double ReadingCoverage::fraction(std::int64_t totalPages) const
{
    if (totalPages <= 0)
        return 0;
    std::int64_t read = 0;
    for (const PageRange& range : m_ranges) {
        const std::int64_t lo = std::max<std::int64_t>(range.lowerBound, 0);
        const std::int64_t hi = std::min(range.upperBound, totalPages - 1);
        read += std::max<std::int64_t>(0, hi - lo + 1);
    }
    return std::min(1.0, static_cast<double>(read) / static_cast<double>(totalPages));
}

std::vector<DocumentMapSegment> ReadingCoverage::segments(std::int64_t totalPages, std::int64_t count) const
{
    std::vector<DocumentMapSegment> result;
    if (totalPages < 1 || count < 1)
        return result;
    const std::int64_t k = std::min(count, totalPages);
    result.reserve(static_cast<std::size_t>(k));
    for (std::int64_t i = 0; i < k; ++i) {
        const std::int64_t start = i * totalPages / k;
        const std::int64_t end = std::max(start, (i + 1) * totalPages / k - 1);
        std::int64_t read = 0;
        for (const PageRange& range : m_ranges)
            read += std::max<std::int64_t>(0, std::min(range.upperBound, end) - std::max(range.lowerBound, start) + 1);
        const double share = static_cast<double>(read) / static_cast<double>(end - start + 1);
        result.push_back(DocumentMapSegment{PageRange(start, end), share});
    }
    return result;
}

std::int64_t ReadingCoverage::segmentCount(double available, double segmentLength, double spacing)
{
    if (!(available > 0 && segmentLength > 0 && spacing >= 0))
        return 0;
    const double fitting = std::trunc((available + spacing) / (segmentLength + spacing));
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(fitting));
}

}  // namespace qf
