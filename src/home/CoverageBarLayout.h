#pragma once

#include "model/ReadingCoverage.h"

#include <QRectF>

#include <optional>
#include <vector>

namespace qf {

// The coverage bar's segments laid out top to bottom in a column of the given height.
struct CoverageBarSegment {
    QRectF rect;
    double coverage = 0;
    // None for an unread segment (drawn in the track colour); else the tint's opacity.
    std::optional<double> tintOpacity;
    bool operator==(const CoverageBarSegment&) const = default;
};

namespace CoverageBarLayout {
inline constexpr double width = 6;
inline constexpr double segmentLength = 3;
inline constexpr double gap = 1;
inline constexpr double cornerRadius = 1;

std::vector<CoverageBarSegment> segments(const ReadingCoverage& coverage, std::int64_t totalPages, double height);
}  // namespace CoverageBarLayout

}  // namespace qf
