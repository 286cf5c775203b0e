/*
 * Turns bookmarks and annotations into one sorted list of markers, gathers neighbours into
 * clusters and splits those by kind into groups, with the ids, widths, positions and labels to
 * show them. The sort order carries through: clustering relies on it and the ids are joined in it.
 * No state is held here; the caller owns the set of expanded group ids and the current tooltip.
 */
#include "DocumentMapMarkers.h"

#include "model/DocumentMapProjection.h"

#include <QStringList>

#include <algorithm>

namespace qf {

QString rawValue(DocumentMapMarkerKind kind)
{
    return kind == DocumentMapMarkerKind::bookmark ? QStringLiteral("bookmark") : QStringLiteral("highlight");
}

std::optional<DocumentMapMarkerKind> documentMapMarkerKind(const QString& rawValue)
{
    if (rawValue == QLatin1String("bookmark"))
        return DocumentMapMarkerKind::bookmark;
    if (rawValue == QLatin1String("highlight"))
        return DocumentMapMarkerKind::highlight;
    return std::nullopt;
}

QString labelWord(DocumentMapMarkerKind kind)
{
    return kind == DocumentMapMarkerKind::bookmark ? QStringLiteral("Bookmark") : QStringLiteral("Highlight");
}

// Kinds compare by their text, so the order of the enum's values does not matter. The id breaks
// the remaining ties, so the order does not depend on how the input was arranged, and neither do
// the ids built from it.
bool operator<(const DocumentMapMarker& a, const DocumentMapMarker& b)
{
    if (a.pageIndex != b.pageIndex)
        return a.pageIndex < b.pageIndex;
    if (a.kind != b.kind)
        return rawValue(a.kind) < rawValue(b.kind);
    return a.id < b.id;
}

namespace DocumentMapMarkers {

std::vector<DocumentMapMarker> markers(const std::vector<PageBookmark>& bookmarks,
                                       const std::vector<ReaderAnnotation>& annotations)
{
    std::vector<DocumentMapMarker> result;
    result.reserve(bookmarks.size() + annotations.size());
    for (const PageBookmark& bookmark : bookmarks)
        result.push_back({bookmark.id.toString(), bookmark.pageIndex, DocumentMapMarkerKind::bookmark, bookmark.note});
    for (const ReaderAnnotation& annotation : annotations)
        result.push_back(
            {annotation.id.toString(), annotation.pageIndex, DocumentMapMarkerKind::highlight, annotation.note});
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<DocumentMapMarkerCluster> clusters(const std::vector<DocumentMapMarker>& sorted,
                                               const DocumentMapProjection& projection)
{
    std::vector<DocumentMapMarkerCluster> result;
    std::int64_t anchor = 0;
    for (const DocumentMapMarker& marker : sorted) {
        const std::int64_t segment = projection.segmentIndex(marker.pageIndex);
        // Distance is measured from the cluster's first marker, not the previous one, so a chain
        // of close markers cannot stretch a cluster without end. Segments 0, 4, 6, 7, 12 give {0,
        // 4, 6} and {7, 12}, as 7 - 0 exceeds 6.
        if (result.empty() || segment - anchor > clusterSpan) {
            result.push_back({});
            anchor = segment;
        }
        result.back().markers.push_back(marker);
    }
    return result;
}

std::vector<DocumentMapMarkerGroup> markerGroups(const DocumentMapMarkerCluster& cluster)
{
    std::vector<DocumentMapMarkerGroup> groups;
    for (DocumentMapMarkerKind kind : allDocumentMapMarkerKinds) {
        DocumentMapMarkerGroup group{kind, {}};
        for (const DocumentMapMarker& marker : cluster.markers)
            if (marker.kind == kind)
                group.markers.push_back(marker);
        if (!group.markers.empty())
            groups.push_back(std::move(group));
    }
    return groups;
}

// Gives text such as "highlight:a:b". Adding or removing a marker changes the id, so a group that
// was expanded under its old id shows collapsed again.
QString groupID(DocumentMapMarkerKind kind, const std::vector<DocumentMapMarker>& markers)
{
    QStringList parts{rawValue(kind)};
    for (const DocumentMapMarker& marker : markers)
        parts << marker.id;
    return parts.join(QLatin1Char(':'));
}

QString groupID(const DocumentMapMarkerGroup& group)
{
    return groupID(group.kind, group.markers);
}

QString clusterID(const std::vector<DocumentMapMarker>& markers)
{
    QStringList parts;
    for (const DocumentMapMarker& marker : markers)
        parts << marker.id;
    return parts.join(QLatin1Char(':'));
}

// Must add up to the same advance as the layout's row of buttons, or note cards lose their place.
// Three markers take 16 + 17 = 33 collapsed and 54 + 17 = 71 expanded.
double groupWidth(const DocumentMapMarkerGroup& group, const QSet<QString>& expanded)
{
    const auto count = static_cast<double>(group.markers.size());
    const double visible = expanded.contains(groupID(group)) ? count : 1;
    double width = buttonSize * visible + spacing * std::max(visible - 1, 0.0);
    if (group.markers.size() >= 2)
        width += spacing + toggleSize;
    return width;
}

double clusterWidth(const DocumentMapMarkerCluster& cluster, const QSet<QString>& expanded)
{
    const auto groups = markerGroups(cluster);
    double width = 0;
    for (const auto& group : groups)
        width += groupWidth(group, expanded);
    // Groups are one spacing apart: a lone bookmark and a collapsed highlight group give 16 + 33 +
    // 3 = 52.
    return width + spacing * std::max(static_cast<double>(groups.size()) - 1, 0.0);
}

double clusterRowY(const DocumentMapMarkerCluster& cluster, const DocumentMapProjection& projection, double topInset)
{
    // Needs a cluster with at least one marker. The middle is by position in the list, the later
    // one for an even count: index 2 of 4.
    const DocumentMapMarker& middle = cluster.markers[cluster.markers.size() / 2];
    return (projection.segmentHeight + projection.spacing) *
               static_cast<double>(projection.segmentIndex(middle.pageIndex)) +
           topInset - (nominalMarkerHeight - projection.segmentHeight) / 2;
}

double noteX(double clusterWidth)
{
    return clusterWidth + layerOffsetX + rowOffsetX + noteGap;
}

QString markerLabel(const DocumentMapMarker& marker)
{
    return labelWord(marker.kind) + QStringLiteral(", page ") + QString::number(marker.pageIndex + 1);
}

QString toggleLabel(bool expanded)
{
    return expanded ? QStringLiteral("Hide nearby markers") : QStringLiteral("Show nearby markers");
}

void toggleGroupExpansion(QSet<QString>& expanded, const QString& groupID)
{
    // remove answers whether the id was there, so one call both tests and collapses.
    if (!expanded.remove(groupID))
        expanded.insert(groupID);
}

std::optional<DocumentMapMarkerTooltip> updateMarkerTooltip(const std::optional<DocumentMapMarkerTooltip>& current,
                                                            const DocumentMapMarker& marker, bool hovering,
                                                            double noteX)
{
    if (hovering) {
        // A blank note shows no card, and entering such a marker also clears the card of another.
        const QString message = marker.note.trimmed();
        if (message.isEmpty())
            return std::nullopt;
        return DocumentMapMarkerTooltip{marker.id, marker.pageIndex, message, noteX};
    }
    // Only the marker that owns the card may clear it. When the pointer enters B before A reports
    // leaving, A's late report leaves B's card in place.
    if (current && current->id == marker.id)
        return std::nullopt;
    return current;
}

}  // namespace DocumentMapMarkers

}  // namespace qf
