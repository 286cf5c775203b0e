#pragma once

#include <QRectF>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace qf {

// The home grid's geometry in content coordinates: the scan capsule's row, then per section its
// header and rows of items. Items hug the bottom-left corner of their cell.
struct HomeGridLayout {
    // Fixed amounts of the grid.
    static constexpr double minColumnWidth = 184;
    static constexpr double maxColumnWidth = 232;
    static constexpr double columnSpacing = 52;
    static constexpr double rowSpacing = 96;
    static constexpr double sectionSpacing = 72;
    static constexpr double headerToGrid = 28;
    static constexpr double sidePadding = 48;
    static constexpr double topPadding = 36;
    static constexpr double bottomPadding = 64;
    static constexpr double coverWidth = 184;
    static constexpr double textToCover = 12;
    static constexpr double minTextBlockHeight = 72;

    struct Metrics {
        double headerHeight = 0;     // title row, 4 points, count line
        double textBlockHeight = 72; // at least 72
        double scanRowHeight = 0;    // 0 when no capsule shows
    };

    struct Row {
        double y = 0;
        double height = 0;
        std::size_t firstItem = 0;  // index into the section's books
        std::size_t itemCount = 0;
    };
    struct Section {
        QRectF header;
        std::vector<Row> rows;
        std::size_t bookCount = 0;
        double top = 0;
        double bottom = 0;
    };

    int columns = 1;
    double columnWidth = minColumnWidth;
    double contentWidth = 0;
    double contentHeight = 0;
    QRectF scanRow;  // empty when none
    std::vector<Section> sections;

    // `coverHeight(section, item)` gives one cover's height at 184 points wide.
    static HomeGridLayout make(double viewportWidth, const std::vector<std::size_t>& sectionBookCounts,
                               const Metrics& metrics, const std::function<double(std::size_t, std::size_t)>& coverHeight);

    // How many 184-to-232-point columns, 52 points apart, fit into the width; at least 1.
    static int columnCount(double availableWidth);
    static double columnWidthFor(double availableWidth, int columns);

    // The cell of one item (its whole frame).
    QRectF itemRect(std::size_t section, const Row& row, std::size_t indexInRow) const;

    struct Hit {
        std::size_t section = 0;
        std::size_t item = 0;
    };
    // The item whose frame holds the point, if any.
    std::optional<Hit> itemAt(QPointF point) const;
};

}  // namespace qf
