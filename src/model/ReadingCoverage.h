#pragma once

#include "JsonFwd.h"
#include "Uuid.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qf {

// A closed range of zero-based page indexes.
struct PageRange {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;

    // Takes the two bounds in either order; the smaller becomes the lower bound.
    PageRange(std::int64_t a, std::int64_t b);

    // Keeps the bounds as given, even in the wrong order (decoded data).
    static PageRange fromBounds(std::int64_t lowerBound, std::int64_t upperBound);

    // The number of pages; 0 when the bounds are in the wrong order.
    std::int64_t count() const;

    bool operator==(const PageRange&) const = default;
    std::size_t hash() const;

    Json toJson() const;
    static PageRange fromJson(const Json& json);
};

// One segment of a book's pages with the share of them that has been read.
struct DocumentMapSegment {
    PageRange pageRange;
    double coverage = 0;

    // 0 when nothing is read, else at least 0.18, rising to 1 when fully read.
    double displayIntensity() const;

    bool operator==(const DocumentMapSegment&) const = default;
};

// The pages read in one book, kept as sorted, disjoint, non-touching closed ranges.
class ReadingCoverage {
public:
    ReadingCoverage(const Uuid& bookID, std::vector<PageRange> ranges);

    const Uuid& bookID() const { return m_bookID; }
    const std::vector<PageRange>& ranges() const { return m_ranges; }

    // Drops ranges with a negative lower bound (whole), sorts, and joins overlapping or
    // touching ranges.
    static std::vector<PageRange> normalized(std::vector<PageRange> ranges);

    void insert(std::int64_t page);
    // Adds the other coverage's pages when it belongs to the same book.
    void merge(const ReadingCoverage& other);

    bool contains(std::int64_t page) const;
    std::int64_t coveredPageCount() const;
    // The read share of a book with this many pages, 0 to 1; pages beyond the book are ignored.
    double fraction(std::int64_t totalPages) const;
    // The pages split into min(count, totalPages) near-equal segments, in page order.
    std::vector<DocumentMapSegment> segments(std::int64_t totalPages, std::int64_t count) const;

    // How many segments of the given length and spacing fit into the available length.
    static std::int64_t segmentCount(double available, double segmentLength, double spacing);

    bool operator==(const ReadingCoverage&) const = default;

private:
    Uuid m_bookID;
    std::vector<PageRange> m_ranges;
};

}  // namespace qf
