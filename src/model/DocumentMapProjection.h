#pragma once

#include "ReaderAnnotation.h"
#include "ReadingCoverage.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace qf {

// The reader's document map: a column of segments beside the page, each standing for a
// run of pages, drawn as strongly as those pages have been read and marked with the
// current page, bookmarks and annotation colours. Offsets run from the strip's start,
// where the first segment lies; segment i spans i * (segmentHeight + spacing) plus
// segmentHeight.
struct DocumentMapProjection {
    struct Segment {
        std::int64_t index = 0;
        PageRange pageRange{0, 0};
        double coverage = 0;
        double displayIntensity = 0;
        bool containsCurrentPage = false;
        bool containsBookmark = false;
        // Each colour once, in the order the annotations were given.
        std::vector<ReaderAnnotationColor> annotationColors;

        bool operator==(const Segment&) const = default;
    };

    std::int64_t totalPages = 0;
    std::int64_t currentPageIndex = 0;
    std::vector<Segment> segments;
    double segmentHeight = 1;
    double spacing = 0;

    // One segment per page when the pages fit at the least spacing and within the
    // segment limit; else as many segments as fit, spread over the pages. Out-of-range
    // inputs are clamped; never fails.
    DocumentMapProjection(const ReadingCoverage& coverage, std::int64_t totalPages, std::int64_t currentPageIndex,
                          const std::vector<std::int64_t>& bookmarkedPages,
                          const std::vector<ReaderAnnotation>& annotations, std::int64_t maximumSegmentCount,
                          double availableHeight, double segmentHeight, double minimumSpacing, double maximumSpacing);

    // The segment at position index, with currentPageIndex already clamped.
    static Segment makeSegment(std::int64_t index, const DocumentMapSegment& segment, std::int64_t currentPageIndex,
                               const std::unordered_set<std::int64_t>& bookmarkedPages,
                               const std::vector<ReaderAnnotation>& annotations);

    bool showsEveryPage() const;
    double contentHeight() const;
    // The position of the segment that shows a page (clamped into the book).
    std::int64_t segmentIndex(std::int64_t page) const;
    // The distance of that segment's leading edge from the strip's start.
    double offset(std::int64_t page) const;
    // The page shown at a distance from the strip's start.
    std::int64_t pageIndexAtOffset(double offset) const;
    // A page's position in the book, 0 to 1.
    double fraction(std::int64_t page) const;
    // The page at part of whole, e.g. a position along a bar of that length.
    std::int64_t pageIndexForFraction(double part, double whole) const;

    bool operator==(const DocumentMapProjection&) const = default;
};

}  // namespace qf
