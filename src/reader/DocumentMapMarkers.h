#pragma once

#include "model/ReaderAnnotation.h"
#include "model/ReadingState.h"

#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qf {

struct DocumentMapProjection;

// What a marker of the document map stands for. Ordered by raw value: "bookmark" < "highlight".
enum class DocumentMapMarkerKind { bookmark, highlight };

QString rawValue(DocumentMapMarkerKind kind);
std::optional<DocumentMapMarkerKind> documentMapMarkerKind(const QString& rawValue);
// "Bookmark" or "Highlight".
QString labelWord(DocumentMapMarkerKind kind);
inline constexpr std::array allDocumentMapMarkerKinds{DocumentMapMarkerKind::bookmark,
                                                      DocumentMapMarkerKind::highlight};

struct DocumentMapMarker {
    QString id;  // the item's UUID text
    std::int64_t pageIndex = 0;
    DocumentMapMarkerKind kind = DocumentMapMarkerKind::bookmark;
    QString note;  // as stored

    bool operator==(const DocumentMapMarker&) const = default;
};

// Page, then kind, then id.
bool operator<(const DocumentMapMarker& a, const DocumentMapMarker& b);

struct DocumentMapMarkerGroup {
    DocumentMapMarkerKind kind = DocumentMapMarkerKind::bookmark;
    std::vector<DocumentMapMarker> markers;
};

struct DocumentMapMarkerCluster {
    std::vector<DocumentMapMarker> markers;  // never empty
};

// The note card of a hovered marker.
struct DocumentMapMarkerTooltip {
    QString id;
    std::int64_t pageIndex = 0;
    QString message;
    double xOffset = 0;

    bool operator==(const DocumentMapMarkerTooltip&) const = default;
};

namespace DocumentMapMarkers {

inline constexpr std::int64_t clusterSpan = 6;
inline constexpr double rowOffsetX = 9;
inline constexpr double layerOffsetX = 12;
inline constexpr double nominalMarkerHeight = 11;
inline constexpr double spacing = 3;
inline constexpr double buttonSize = 16;
inline constexpr double iconSize = 11;
inline constexpr double toggleSize = 14;
inline constexpr double noteGap = 6;
inline constexpr int hoverAnimationMs = 120;  // a marker easing into and out of its hovered look

// One marker per bookmark, then per annotation, sorted.
std::vector<DocumentMapMarker> markers(const std::vector<PageBookmark>& bookmarks,
                                       const std::vector<ReaderAnnotation>& annotations);
// One pass over sorted markers; a cluster spans at most 7 segments from its first marker.
std::vector<DocumentMapMarkerCluster> clusters(const std::vector<DocumentMapMarker>& sorted,
                                               const DocumentMapProjection& projection);
// Bookmarks first, then highlights; kinds without markers give no group.
std::vector<DocumentMapMarkerGroup> markerGroups(const DocumentMapMarkerCluster& cluster);
QString groupID(DocumentMapMarkerKind kind, const std::vector<DocumentMapMarker>& markers);
QString groupID(const DocumentMapMarkerGroup& group);
QString clusterID(const std::vector<DocumentMapMarker>& markers);

double groupWidth(const DocumentMapMarkerGroup& group, const QSet<QString>& expanded);
double clusterWidth(const DocumentMapMarkerCluster& cluster, const QSet<QString>& expanded);
// The row's top in rail coordinates: centred on the segment of its middle marker.
double clusterRowY(const DocumentMapMarkerCluster& cluster, const DocumentMapProjection& projection, double topInset);
// Where the row's note cards start, in rail coordinates.
double noteX(double clusterWidth);

// "Highlight, page 13".
QString markerLabel(const DocumentMapMarker& marker);
// "Hide nearby markers" / "Show nearby markers".
QString toggleLabel(bool expanded);

void toggleGroupExpansion(QSet<QString>& expanded, const QString& groupID);

// The hovered marker after a marker reports the pointer entering (true) or leaving it.
std::optional<DocumentMapMarkerTooltip> updateMarkerTooltip(const std::optional<DocumentMapMarkerTooltip>& current,
                                                            const DocumentMapMarker& marker, bool hovering,
                                                            double noteX);

}  // namespace DocumentMapMarkers

}  // namespace qf
