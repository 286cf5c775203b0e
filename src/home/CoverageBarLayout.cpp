/*
 * Turns reading coverage into a column of equal rectangles, asking ReadingCoverage for the
 * segments and spreading them with their gaps over the given height.
 */
#include "CoverageBarLayout.h"

namespace qf::CoverageBarLayout {

std::vector<CoverageBarSegment> segments(const ReadingCoverage& coverage, std::int64_t totalPages, double height)
{
    const std::int64_t count = ReadingCoverage::segmentCount(height, segmentLength, gap);
    const std::vector<DocumentMapSegment> runs = coverage.segments(totalPages, count);
    std::vector<CoverageBarSegment> result;
    if (runs.empty())
        return result;
    const double k = double(runs.size());
    // For a height of 100 and 25 runs, (100 - 24) / 25 = 3.04 each, so the last one ends at the
    // bottom.
    const double segmentHeight = (height - (k - 1) * gap) / k;
    result.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        CoverageBarSegment segment;
        segment.rect = QRectF(0, double(i) * (segmentHeight + gap), width, segmentHeight);
        segment.coverage = runs[i].coverage;
        // Full coverage gives 1; the faintest stays just above 0.65 + 0.35 * 0.18 = 0.713, clearly
        // apart from unread.
        if (runs[i].coverage != 0)
            segment.tintOpacity = 0.65 + 0.35 * (0.82 * runs[i].coverage + 0.18);
        result.push_back(segment);
    }
    return result;
}

}  // namespace qf::CoverageBarLayout
