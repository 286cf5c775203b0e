/*
 * Turns a viewport width and the sections' book counts into rectangles in content coordinates, and
 * a point back into an item. make() walks down the page once with a running y and records each
 * section's and row's top. itemRect() and itemAt() only read those records, so they rely on
 * sections and rows staying in the ascending order in which make() pushed them.
 */
#include "HomeGridLayout.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace qf {

int HomeGridLayout::columnCount(double availableWidth)
{
    // n columns take n * 184 + (n - 1) * 52 points, so one extra spacing on the width makes it
    // divide by 236. A width of 900 gives 952 / 236, so 4 columns; 100 gives 0, raised to 1.
    const int n = int(std::floor((availableWidth + columnSpacing) / (minColumnWidth + columnSpacing)));
    return std::max(1, n);
}

double HomeGridLayout::columnWidthFor(double availableWidth, int columns)
{
    const double width = (availableWidth - (columns - 1) * columnSpacing) / columns;
    // 900 points in 4 columns give (900 - 156) / 4 = 186. A viewport of 196 leaves 100 for one
    // column, which is clamped up to 184, so make() widens contentWidth to 280.
    return std::clamp(width, minColumnWidth, maxColumnWidth);
}

HomeGridLayout HomeGridLayout::make(double viewportWidth, const std::vector<std::size_t>& sectionBookCounts,
                                    const Metrics& metrics,
                                    const std::function<double(std::size_t, std::size_t)>& coverHeight)
{
    HomeGridLayout layout;
    const double available = std::max(0.0, viewportWidth - 2 * sidePadding);
    layout.columns = columnCount(available);
    layout.columnWidth = columnWidthFor(available, layout.columns);
    layout.contentWidth = std::max(viewportWidth, 2 * sidePadding + layout.columns * layout.columnWidth
                                                      + (layout.columns - 1) * columnSpacing);
    const double textBlock = std::max(minTextBlockHeight, metrics.textBlockHeight);

    double y = topPadding;
    bool first = true;
    if (metrics.scanRowHeight > 0) {
        layout.scanRow = QRectF(sidePadding, y, available, metrics.scanRowHeight);
        y += metrics.scanRowHeight;
        first = false;
    }
    for (std::size_t s = 0; s < sectionBookCounts.size(); ++s) {
        if (!first)
            y += sectionSpacing;
        first = false;
        Section section;
        section.top = y;
        section.bookCount = sectionBookCounts[s];
        section.header = QRectF(sidePadding, y, available, metrics.headerHeight);
        y += metrics.headerHeight + headerToGrid;
        for (std::size_t start = 0; start < section.bookCount; start += std::size_t(layout.columns)) {
            Row row;
            row.y = y;
            row.firstItem = start;
            // Ten books in 4 columns make rows of 4, 4 and 2, with rowSpacing added after the
            // first two only.
            row.itemCount = std::min<std::size_t>(std::size_t(layout.columns), section.bookCount - start);
            double tallest = 0;
            for (std::size_t i = 0; i < row.itemCount; ++i)
                tallest = std::max(tallest, coverHeight(s, start + i));
            row.height = textBlock + textToCover + tallest;
            y += row.height;
            section.rows.push_back(row);
            if (start + std::size_t(layout.columns) < section.bookCount)
                y += rowSpacing;
        }
        section.bottom = y;
        layout.sections.push_back(std::move(section));
    }
    layout.contentHeight = y + bottomPadding;
    return layout;
}

QRectF HomeGridLayout::itemRect(std::size_t, const Row& row, std::size_t indexInRow) const
{
    const double x = sidePadding + double(indexInRow) * (columnWidth + columnSpacing);
    return QRectF(x, row.y, columnWidth, row.height);
}

std::optional<HomeGridLayout::Hit> HomeGridLayout::itemAt(QPointF point) const
{
    auto sectionIt = std::upper_bound(sections.begin(), sections.end(), point.y(),
                                      [](double y, const Section& section) { return y < section.top; });
    if (sectionIt == sections.begin())
        return std::nullopt;
    // The last section starting at or above the point. A point on its header, or in a section
    // without books, then finds no row.
    const Section& section = *std::prev(sectionIt);
    auto rowIt = std::upper_bound(section.rows.begin(), section.rows.end(), point.y(),
                                  [](double y, const Row& row) { return y < row.y; });
    if (rowIt == section.rows.begin())
        return std::nullopt;
    const Row& row = *std::prev(rowIt);
    if (point.y() >= row.y + row.height)
        return std::nullopt;
    const double x = point.x() - sidePadding;
    if (x < 0)
        return std::nullopt;
    const auto column = std::size_t(x / (columnWidth + columnSpacing));
    // With columns 186 wide the step is 238: x = 252 is 14 points into column 1, while x = 200
    // lies in the gap after column 0 and hits nothing.
    if (column >= row.itemCount || x - double(column) * (columnWidth + columnSpacing) >= columnWidth)
        return std::nullopt;
    return Hit{std::size_t(std::prev(sectionIt) - sections.begin()), row.firstItem + column};
}

}  // namespace qf
