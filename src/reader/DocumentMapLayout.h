#pragma once

#include "DocumentMapMarkers.h"

#include "model/DocumentMapProjection.h"
#include "model/ReadingCoverage.h"
#include "pdf/PDFOutlineEntry.h"

#include <QRectF>
#include <QSet>
#include <QString>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace qf {

// What the reader hands the document map on every update.
struct DocumentMapInput {
    ReadingCoverage coverage{Uuid(), {}};
    std::int64_t totalPages = 0;
    std::int64_t currentPageIndex = 0;
    std::vector<PageBookmark> bookmarks;
    std::vector<ReaderAnnotation> annotations;
    std::vector<PDFOutlineEntry> outlineEntries;
    std::vector<std::optional<QString>> pageLabels;

    bool operator==(const DocumentMapInput&) const = default;
};

// The map's own view state; it starts empty whenever the map is made anew.
struct DocumentMapViewState {
    std::optional<std::int64_t> hoveredPageIndex;
    std::optional<DocumentMapMarkerTooltip> hoveredMarker;
    QSet<QString> expandedMarkerGroupIDs;
};

// How a bar is filled: the accent or the system grey, at an opacity.
struct DocumentMapBarFill {
    bool accent = false;
    double opacity = 0;
    bool operator==(const DocumentMapBarFill&) const = default;
};

struct DocumentMapCard {
    enum class Kind { note, page };
    Kind kind = Kind::page;
    double x = 0;  // rail coordinates
    double y = 0;
    QString title;  // the note, or "Page <label>"
    std::optional<QString> section;  // page card: the section title, none for "No section"
};

// A marker button or a group's expansion toggle, placed in rail coordinates.
struct DocumentMapMarkerButtonPlace {
    enum class Kind { marker, toggle };
    Kind kind = Kind::marker;
    QRectF rect;
    DocumentMapMarker marker;  // the marker, or the group's first marker for a toggle
    QString groupID;
    bool expanded = false;
    double noteX = 0;  // where the row's note cards start
    // The row's buttons as one rectangle; `wrapped` when the row is wider than the pane and
    // runs on in lines below its first.
    QRectF row;
    bool wrapped = false;
};

// The geometry of the rail for one offered height, computed from scratch on every update.
// Every position is in rail coordinates: x from the map's leading edge, y from the rail's top.
class DocumentMapLayout {
public:
    static constexpr double mapWidth = 42;
    static constexpr std::int64_t maximumSegmentCount = 1000;
    static constexpr double segmentHeightAsked = 2;
    static constexpr double minimumSpacing = 1;
    static constexpr double maximumSpacing = 10;
    static constexpr double columnWidth = 76;
    static constexpr double columnOffsetX = 12;
    static constexpr double restingBarWidth = 6;
    static constexpr double currentMarkWidth = 12;
    static constexpr double cardWidth = 220;
    static constexpr double cardInset = 8;
    static constexpr double cardRadius = 8;
    static constexpr double pageCardX = 56;
    static constexpr int hoverAnimationMs = 160;

    // `offeredWidth` is the width of the pane the map lies over: a marker row wider than that
    // runs on in further lines, so that every marker and toggle lies inside the pane.
    DocumentMapLayout(const DocumentMapInput& input, double offeredHeight,
                      double offeredWidth = std::numeric_limits<double>::infinity());

    // min(0.8 H, max(natural height, 0.1 H)), 3 points per page.
    static double railHeight(std::int64_t totalPages, double offeredHeight);

    double railHeight() const { return m_railHeight; }
    double topInset() const { return m_topInset; }
    const DocumentMapProjection& projection() const { return m_projection; }
    // The rail's top within the offered height (the rail is centred).
    double railTop(double offeredHeight) const { return (offeredHeight - m_railHeight) / 2; }

    // The segment column, where the pointer acts (rail coordinates).
    QRectF columnRect() const;
    // The page under a column position (y from the rail's top).
    std::int64_t pageAt(double y) const;
    // A segment's bar, at the column's leading edge; its width follows the hovered page.
    QRectF barRect(std::size_t segment, const std::optional<std::int64_t>& hoveredPage) const;
    double barWidth(std::size_t segment, const std::optional<std::int64_t>& hoveredPage) const;
    // The same with the hovered page's segment looked up already: a paint looks it up once for
    // all its bars.
    double barWidthBeside(std::size_t segment, const std::optional<std::size_t>& hoveredSegment) const;
    // The segment holding the hovered page; none without one.
    std::optional<std::size_t> hoveredSegment(const std::optional<std::int64_t>& hoveredPage) const;
    DocumentMapBarFill barFill(std::size_t segment, const std::optional<std::int64_t>& hoveredPage) const;
    double segmentTop(std::size_t segment) const;
    QRectF currentPageMark() const;
    // Top of a card for a page, kept between 8 and max(8, h - 64).
    double tooltipOffset(std::int64_t page) const;

    const std::vector<DocumentMapMarkerCluster>& clusters() const { return m_clusters; }
    // Every visible marker button and toggle, row by row, left to right (line by line in a
    // row that wraps). A row that fits the pane lies where its segment puts it; one that does
    // not wraps before the pane's right edge and is moved up as far as needed to end inside
    // the pane, its last line (with the toggle) kept inside when the row is taller than the pane.
    std::vector<DocumentMapMarkerButtonPlace> markerButtons(const QSet<QString>& expanded) const;

    // "Go to page 5, 0 percent covered".
    static QString segmentHelp(const DocumentMapProjection::Segment& segment);
    static QString pageLabel(std::int64_t page, const std::vector<std::optional<QString>>& labels);
    static QString accessibilitySummary(const DocumentMapInput& input);

    // A card moved the least needed to lie inside an area of that size (its top left corner
    // at the origin); a card larger than the area keeps its top left corner inside.
    static QRectF keptInside(const QRectF& card, const QSizeF& area);
    // A note card kept inside the area that, where that puts it over the marker it belongs
    // to, moves above the marker's line, or below it when there is no room above.
    static QRectF placedNoteCard(const QRectF& card, const QSizeF& area, const QRectF& marker);

    // The note card wins over the page card; none without either.
    std::optional<DocumentMapCard> card(const DocumentMapInput& input, const DocumentMapViewState& state) const;

private:
    double m_offeredHeight = 0;
    double m_offeredWidth = 0;
    double m_railHeight = 0;
    DocumentMapProjection m_projection;
    double m_topInset = 0;
    std::vector<DocumentMapMarkerCluster> m_clusters;
};

}  // namespace qf
