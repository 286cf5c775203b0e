/*
 * Turns one snapshot of the document and the offered size into the rectangles, fills and texts of
 * the document map. The constructor settles the rail height, then the projection of pages onto
 * segments, then the marker clusters, and the const methods only read that state. Hover and
 * expansion come in as arguments and are not kept here. Segment positions share one formula,
 * height plus spacing times the index plus the top inset, so pageAt takes the inset off before
 * asking the projection.
 */
#include "DocumentMapLayout.h"

#include "pdf/PDFOutlineService.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qf {

namespace {

std::vector<std::int64_t> bookmarkedPages(const std::vector<PageBookmark>& bookmarks)
{
    std::vector<std::int64_t> pages;
    pages.reserve(bookmarks.size());
    for (const PageBookmark& bookmark : bookmarks)
        pages.push_back(bookmark.pageIndex);
    return pages;
}

}  // namespace

double DocumentMapLayout::railHeight(std::int64_t totalPages, double offeredHeight)
{
    const double k = static_cast<double>(std::min<std::int64_t>(std::max<std::int64_t>(totalPages, 0),
                                                                maximumSegmentCount));
    // Each segment asks for 2 points and each gap for 1, and k segments have k - 1 gaps: 100 pages
    // give 299.
    const double natural = totalPages >= 2 ? 2 * k + (k - 1) : 2 * k;
    const double h = std::max(offeredHeight, 0.0);
    // At an offered height of 800 the bounds are 80 and 640: 10 pages (29) get 80, 100 pages get
    // 299, 1000 pages (2999) get 640.
    return std::min(0.8 * h, std::max(natural, 0.1 * h));
}

// Initialisers run in the members' declaration order, so m_railHeight must stay declared before
// m_projection, which is built from it. The inset and the clusters both need the finished
// projection.
DocumentMapLayout::DocumentMapLayout(const DocumentMapInput& input, double offeredHeight, double offeredWidth)
    : m_offeredHeight(std::max(offeredHeight, 0.0))
    , m_offeredWidth(offeredWidth)
    , m_railHeight(railHeight(input.totalPages, offeredHeight))
    , m_projection(input.coverage, input.totalPages, input.currentPageIndex, bookmarkedPages(input.bookmarks),
                   input.annotations, maximumSegmentCount, m_railHeight, segmentHeightAsked, minimumSpacing,
                   maximumSpacing)
{
    // Centres content shorter than the rail; taller content starts at 0 instead of above the rail.
    m_topInset = std::max(0.0, (m_railHeight - m_projection.contentHeight()) / 2);
    m_clusters = DocumentMapMarkers::clusters(DocumentMapMarkers::markers(input.bookmarks, input.annotations),
                                              m_projection);
}

QRectF DocumentMapLayout::columnRect() const
{
    return {columnOffsetX, 0, columnWidth, m_railHeight};
}

std::int64_t DocumentMapLayout::pageAt(double y) const
{
    return m_projection.pageIndexAtOffset(y - m_topInset);
}

double DocumentMapLayout::segmentTop(std::size_t segment) const
{
    return (m_projection.segmentHeight + m_projection.spacing) * static_cast<double>(segment) + m_topInset;
}

std::optional<std::size_t> DocumentMapLayout::hoveredSegment(const std::optional<std::int64_t>& hoveredPage) const
{
    if (!hoveredPage)
        return std::nullopt;
    // Segments tile the pages in order: no walk through them all.
    const auto& segments = m_projection.segments;
    const std::int64_t page = *hoveredPage;
    // A binary search for the first segment ending at or after the page, which relies on ascending
    // ranges. With ranges 0 to 2 and 3 to 5, page 4 stops at index 1. A page before the first
    // segment stops at index 0, hence the lower bound check that follows.
    const auto it = std::partition_point(segments.begin(), segments.end(),
                                         [page](const auto& s) { return s.pageRange.upperBound < page; });
    if (it != segments.end() && it->pageRange.lowerBound <= page)
        return static_cast<std::size_t>(it - segments.begin());
    return std::nullopt;
}

double DocumentMapLayout::barWidth(std::size_t segment, const std::optional<std::int64_t>& hoveredPage) const
{
    return barWidthBeside(segment, hoveredSegment(hoveredPage));
}

// Widths step down from the hovered bar: with segment 10 hovered, 9 and 11 get 20, 8 and 12 get
// 12, the others the resting 6. Both arguments must be valid positions in this projection's
// segments.
double DocumentMapLayout::barWidthBeside(std::size_t segment, const std::optional<std::size_t>& hovered) const
{
    if (!hovered)
        return restingBarWidth;
    const auto distance = std::llabs(m_projection.segments[segment].index -
                                     m_projection.segments[*hovered].index);
    switch (distance) {
    case 0:
        return 36;
    case 1:
        return 20;
    case 2:
        return 12;
    default:
        return restingBarWidth;
    }
}

QRectF DocumentMapLayout::barRect(std::size_t segment, const std::optional<std::int64_t>& hoveredPage) const
{
    return {columnOffsetX, segmentTop(segment), barWidth(segment, hoveredPage), m_projection.segmentHeight};
}

DocumentMapBarFill DocumentMapLayout::barFill(std::size_t segment,
                                              const std::optional<std::int64_t>& hoveredPage) const
{
    const auto& s = m_projection.segments[segment];
    // Tested before coverage, so the hovered segment looks the same whether covered or not.
    if (hoveredPage && s.pageRange.lowerBound <= *hoveredPage && *hoveredPage <= s.pageRange.upperBound)
        return {true, 0.9};
    // Covered segments start at 0.65, and an intensity of 0.4 gives 0.65 + 0.14 = 0.79.
    if (s.coverage != 0)
        return {true, 0.65 + 0.35 * s.displayIntensity};
    return {false, 0.7};
}

QRectF DocumentMapLayout::currentPageMark() const
{
    const double y = (m_projection.segmentHeight + m_projection.spacing) *
                         static_cast<double>(m_projection.segmentIndex(m_projection.currentPageIndex)) +
                     m_topInset;
    return {columnOffsetX, y, currentMarkWidth, m_projection.segmentHeight};
}

double DocumentMapLayout::tooltipOffset(std::int64_t page) const
{
    const double segmentHeight = m_projection.segmentHeight;
    // With 2-point segments the card starts 4.5 + 26 = 30.5 points above the segment's top, before
    // the limits below apply.
    double y = (segmentHeight + m_projection.spacing) * static_cast<double>(m_projection.segmentIndex(page)) +
               m_topInset - (11 - segmentHeight) / 2 - 26;
    // A 300-point rail keeps y between 8 and 236. On rails of 72 points or less both limits are 8,
    // so every card starts there.
    return std::min(std::max(y, 8.0), std::max(8.0, m_railHeight - 64));
}

// Each cluster is laid out as one line at y 0, broken into lines if it passes the right edge, then
// moved to its segment as a whole. The row-wide values are written back last, since they depend on
// the final place of every button in the row.
std::vector<DocumentMapMarkerButtonPlace> DocumentMapLayout::markerButtons(const QSet<QString>& expanded) const
{
    using namespace DocumentMapMarkers;
    using Kind = DocumentMapMarkerButtonPlace::Kind;
    const double start = layerOffsetX + rowOffsetX;
    // Buttons end a gap short of the pane's right edge; a line holds at least one.
    const double right = m_offeredWidth - spacing;
    // The rail is centred in the pane, so the pane's top is negative here: a height of 800 with a
    // rail of 300 gives -250 and 550.
    const double paneTop = -railTop(m_offeredHeight);
    const double paneBottom = m_offeredHeight + paneTop;
    std::vector<DocumentMapMarkerButtonPlace> places;
    for (const DocumentMapMarkerCluster& cluster : m_clusters) {
        const std::size_t first = places.size();
        // The row as one line, in order: each group's visible markers, then its toggle.
        double x = start;
        for (const DocumentMapMarkerGroup& group : markerGroups(cluster)) {
            const QString id = groupID(group);
            const bool isExpanded = expanded.contains(id);
            const std::size_t visible = isExpanded ? group.markers.size() : 1;
            for (std::size_t i = 0; i < visible; ++i) {
                places.push_back({Kind::marker, QRectF(x, 0, buttonSize, buttonSize), group.markers[i], id,
                                  isExpanded, 0, {}, false});
                x += buttonSize + spacing;
            }
            // A lone marker has nothing to expand, so it gets no toggle. The toggle is centred on
            // the button line, (16 - 14) / 2 = 1 point down.
            if (group.markers.size() >= 2) {
                places.push_back({Kind::toggle, QRectF(x, (buttonSize - toggleSize) / 2, toggleSize, toggleSize),
                                  group.markers.front(), id, isExpanded, 0, {}, false});
                x += toggleSize + spacing;
            }
        }
        // x only grows, so the last place holds the row's right end. Clusters are never empty, so
        // that place belongs to this cluster.
        const bool wraps = places.back().rect.right() > right;
        if (wraps) {
            // Line by line: a button that would pass the edge starts the next line.
            double lineX = start;
            double lineY = 0;
            for (std::size_t i = first; i < places.size(); ++i) {
                QRectF& rect = places[i].rect;
                // The first condition keeps an overwide button from leaving an empty line before
                // it. With the right edge at 57, buttons at 21 and 40 stay, and the one at 59
                // moves to x 21, y 19.
                if (lineX > start && lineX + rect.width() > right) {
                    lineX = start;
                    lineY += buttonSize + spacing;
                }
                rect.moveTo(lineX, lineY + (buttonSize - rect.height()) / 2);
                lineX += rect.width() + spacing;
            }
        }
        QRectF row;
        for (std::size_t i = first; i < places.size(); ++i)
            row |= places[i].rect;
        double top = clusterRowY(cluster, m_projection, m_topInset);
        // The minimum is taken last so that the bottom edge wins. In a pane from -250 to 550, a
        // row 35 high starts at 515 at the lowest.
        if (wraps)
            top = std::min(std::max(top, paneTop), paneBottom - row.height());
        row.translate(0, top);
        // Both branches mean the row's right end plus noteGap. clusterWidth measures a single
        // line, so a wrapped row has to use its own rectangle.
        const double note = wraps ? row.right() + noteGap : noteX(clusterWidth(cluster, expanded));
        for (std::size_t i = first; i < places.size(); ++i) {
            places[i].rect.translate(0, top);
            places[i].noteX = note;
            places[i].row = row;
            places[i].wrapped = wraps;
        }
    }
    return places;
}

QString DocumentMapLayout::segmentHelp(const DocumentMapProjection::Segment& segment)
{
    QString text = QStringLiteral("Go to ");
    const auto& range = segment.pageRange;
    // Ranges are zero-based and include both ends: 4 to 6 reads "pages 5 through 7".
    if (range.lowerBound == range.upperBound)
        text += QStringLiteral("page ") + QString::number(range.lowerBound + 1);
    else
        text += QStringLiteral("pages ") + QString::number(range.lowerBound + 1) + QStringLiteral(" through ") +
                QString::number(range.upperBound + 1);
    text += QStringLiteral(", ") + QString::number(static_cast<long long>(std::round(segment.coverage * 100))) +
            QStringLiteral(" percent covered");
    if (segment.containsBookmark)
        text += QStringLiteral(", bookmarked");
    if (!segment.annotationColors.empty())
        text += QStringLiteral(", highlighted");
    return text;
}

QString DocumentMapLayout::pageLabel(std::int64_t page, const std::vector<std::optional<QString>>& labels)
{
    // The range check comes before the cast, which would turn a negative page into a huge index.
    // Missing and empty labels fall back to the page number.
    if (page >= 0 && page < static_cast<std::int64_t>(labels.size())) {
        const auto& label = labels[static_cast<std::size_t>(page)];
        if (label && !label->isEmpty())
            return *label;
    }
    return QString::number(page + 1);
}

QString DocumentMapLayout::accessibilitySummary(const DocumentMapInput& input)
{
    // With 10 pages, index 12 reads as page 10; a document without pages reads "page 1 of 0".
    const std::int64_t page =
        std::min(std::max<std::int64_t>(input.totalPages, 1), std::max<std::int64_t>(input.currentPageIndex + 1, 1));
    return QStringLiteral("Document Map, page %1 of %2, %3 pages covered, %4 bookmarks, %5 highlights")
        .arg(page)
        .arg(input.totalPages)
        .arg(input.coverage.coveredPageCount())
        .arg(input.bookmarks.size())
        .arg(input.annotations.size());
}

QRectF DocumentMapLayout::keptInside(const QRectF& card, const QSizeF& area)
{
    // The outer maximum pins an oversized card to 0. A card 220 wide at x 250 in an area 400 wide
    // moves to 180.
    const double x = std::max(0.0, std::min(card.left(), area.width() - card.width()));
    const double y = std::max(0.0, std::min(card.top(), area.height() - card.height()));
    return QRectF(QPointF(x, y), card.size());
}

QRectF DocumentMapLayout::placedNoteCard(const QRectF& card, const QSizeF& area, const QRectF& marker)
{
    QRectF box = keptInside(card, area);
    if (!box.intersects(marker))
        return box;
    const double gap = DocumentMapMarkers::noteGap;
    const double above = marker.top() - gap - box.height();
    // For a marker from 50 to 66 and a card 60 high, above would be -16, so the card goes below,
    // at 72.
    box.moveTop(above >= 0 ? above : marker.bottom() + gap);
    // The move below may pass the area's bottom, so staying inside has the last word over clearing
    // the marker.
    return keptInside(box, area);
}

std::optional<DocumentMapCard> DocumentMapLayout::card(const DocumentMapInput& input,
                                                      const DocumentMapViewState& state) const
{
    if (state.hoveredMarker) {
        const auto& marker = *state.hoveredMarker;
        return DocumentMapCard{DocumentMapCard::Kind::note, marker.xOffset, tooltipOffset(marker.pageIndex),
                               marker.message, std::nullopt};
    }
    if (state.hoveredPageIndex) {
        const std::int64_t page = *state.hoveredPageIndex;
        return DocumentMapCard{DocumentMapCard::Kind::page, pageCardX, tooltipOffset(page),
                               QStringLiteral("Page ") + pageLabel(page, input.pageLabels),
                               PDFOutlineService::sectionTitle(page, input.outlineEntries)};
    }
    return std::nullopt;
}

}  // namespace qf
