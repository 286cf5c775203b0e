/*
 * Pins down the geometry and texts of a document map: a rail of bars, each for one or more pages,
 * with marker buttons and note cards beside it. A DocumentMapInput and a pane height go into a
 * DocumentMapLayout, which works out the projection of segments; bar colours, widths, the
 * current-page mark, cards and button places are then read from it. Markers are made from
 * bookmarks and annotations and grouped into clusters against that projection. Expected sizes are
 * in points; page indexes count from 0 and page texts from 1.
 */
#include "reader/DocumentMapLayout.h"
#include "support/SampleIDs.h"

#include <gtest/gtest.h>

using namespace qf;

namespace {

using test::kBookID;

// The number fills the last 12 digits with leading zeros, 7 giving 000000000007 there, so ids sort
// in the order of their numbers.
Uuid idFor(int n)
{
    return *Uuid::parse(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

PageBookmark bookmark(int id, std::int64_t page, QString note = {})
{
    PageBookmark b;
    b.id = idFor(id);
    b.bookID = kBookID;
    b.pageIndex = page;
    b.note = std::move(note);
    return b;
}

ReaderAnnotation annotation(int id, std::int64_t page, QString note = {},
                            ReaderAnnotationKind kind = ReaderAnnotationKind::highlight)
{
    ReaderAnnotation a;
    a.id = idFor(id);
    a.bookID = kBookID;
    a.pageIndex = page;
    a.kind = kind;
    a.note = std::move(note);
    return a;
}

// Read ranges count from 0 and include both ends, so {{2, 2}} marks one page as read.
DocumentMapInput book(std::int64_t pages, std::int64_t current = 0, std::vector<PageRange> read = {})
{
    DocumentMapInput input;
    input.coverage = ReadingCoverage(kBookID, std::move(read));
    input.totalPages = pages;
    input.currentPageIndex = current;
    return input;
}

}  // namespace

TEST(DocumentMapLayout, RailHeightAndSpacingOfTheWorkedExample)
{
    struct Case {
        std::int64_t pages;
        double rail;
        std::size_t segments;
        double spacing;
        double inset;
    };
    // A bar is 2 points high and the gap at least 1, so 120 pages need 3 × 120 − 1 = 359. Ten
    // pages take the 80-point minimum and share the 60 points left among 9 gaps. For five the gap
    // stops at 10, giving 50 points with 15 above. For 400 the rail stops at 640, 80 percent of
    // the pane: 213 bars fill 638, leaving 1 above.
    const Case cases[] = {
        {120, 359, 120, 1, 0},
        {10, 80, 10, 60.0 / 9, 0},
        {5, 80, 5, 10, 15},
        {400, 640, 213, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages);
        const DocumentMapLayout layout(book(c.pages), 800);
        EXPECT_DOUBLE_EQ(layout.railHeight(), c.rail);
        EXPECT_EQ(layout.projection().segments.size(), c.segments);
        EXPECT_DOUBLE_EQ(layout.projection().spacing, c.spacing);
        EXPECT_NEAR(layout.topInset(), c.inset, 1e-9);
    }
    // The rail never grows past 1000 segments: 2999 points on a very tall screen.
    EXPECT_DOUBLE_EQ(DocumentMapLayout::railHeight(5000, 10000), 2999);
    EXPECT_LE(DocumentMapLayout(book(5000), 10000).projection().segments.size(), 1000u);
    // One page still gets the 80-point minimum, but in a pane only 10 high that gives way to the
    // height of a single bar.
    EXPECT_DOUBLE_EQ(DocumentMapLayout::railHeight(1, 800), 80);
    EXPECT_DOUBLE_EQ(DocumentMapLayout::railHeight(1, 10), 2);
}

TEST(DocumentMapLayout, EmptyBookKeepsTheMarkInTheMiddle)
{
    const DocumentMapLayout layout(book(0, 4), 800);
    EXPECT_DOUBLE_EQ(layout.railHeight(), 80);
    EXPECT_TRUE(layout.projection().segments.empty());
    EXPECT_DOUBLE_EQ(layout.topInset(), 40);
    EXPECT_DOUBLE_EQ(layout.currentPageMark().y(), 40);
    EXPECT_TRUE(DocumentMapLayout::accessibilitySummary(book(0, 4)).startsWith(u"Document Map, page 1 of 0,"));
}

TEST(DocumentMapLayout, BarColoursAndHoverWidths)
{
    // 400 pages on 640 points: segments of about two pages.
    const DocumentMapLayout layout(book(400, 0, {{2, 2}}), 800);
    const auto& segments = layout.projection().segments;
    ASSERT_GT(segments.size(), 10u);
    // Page 2 is read and shares segment 1 with one other page, hence the 0.5. The opacity is 0.65
    // + 0.35 × 0.59 = 0.8565.
    EXPECT_EQ(layout.barFill(1, std::nullopt).accent, true);
    EXPECT_NEAR(layout.barFill(1, std::nullopt).opacity, 0.65 + 0.35 * (0.82 * 0.5 + 0.18), 1e-12);
    EXPECT_EQ(layout.barFill(0, std::nullopt), (DocumentMapBarFill{false, 0.7}));

    // Hover a page inside segment 5: the whole segment is accent at 0.9 and 36 wide.
    const std::int64_t page = segments[5].pageRange.upperBound;
    EXPECT_EQ(layout.barFill(5, page), (DocumentMapBarFill{true, 0.9}));
    EXPECT_EQ(layout.barFill(1, page), layout.barFill(1, std::nullopt));
    // Widths by distance from the hovered bar: 36 on it, 20 one away, 12 two away and 6 beyond.
    // Without a hover even bar 5 is back to 6.
    const double widths[] = {6, 6, 6, 12, 20, 36, 20, 12, 6};
    for (std::size_t i = 0; i < std::size(widths); ++i)
        EXPECT_DOUBLE_EQ(layout.barWidth(i, page), widths[i]) << i;
    EXPECT_DOUBLE_EQ(layout.barWidth(5, std::nullopt), 6);
    EXPECT_DOUBLE_EQ(layout.barRect(5, page).x(), 12);
}

TEST(DocumentMapLayout, SegmentHelpTexts)
{
    // The range 4 to 4 counts from 0 and reads as page 5; a longer one such as 2 to 3 reads as
    // pages 3 through 4.
    DocumentMapProjection::Segment unread;
    unread.pageRange = PageRange(4, 4);
    EXPECT_EQ(DocumentMapLayout::segmentHelp(unread), u"Go to page 5, 0 percent covered");

    DocumentMapProjection::Segment marked;
    marked.pageRange = PageRange(2, 3);
    marked.coverage = 0.5;
    marked.containsBookmark = true;
    marked.annotationColors = {ReaderAnnotationColor::yellow};
    EXPECT_EQ(DocumentMapLayout::segmentHelp(marked),
              u"Go to pages 3 through 4, 50 percent covered, bookmarked, highlighted");

    DocumentMapProjection::Segment third;
    third.pageRange = PageRange(0, 2);
    third.coverage = 1.0 / 3;
    EXPECT_EQ(DocumentMapLayout::segmentHelp(third), u"Go to pages 1 through 3, 33 percent covered");
}

TEST(DocumentMapLayout, PointerPositionsClampToTheContent)
{
    const DocumentMapLayout layout(book(5), 800);  // t = 15, content 50 high
    // Bars start every 12 points, 2 of bar and 10 of gap, after the 15-point inset: 27 is the
    // start of the second bar. Points above the first bar or below the last give the first or last
    // page instead of none.
    EXPECT_EQ(layout.pageAt(0), 0);
    EXPECT_EQ(layout.pageAt(14), 0);
    EXPECT_EQ(layout.pageAt(15 + 12), 1);
    EXPECT_EQ(layout.pageAt(79), 4);
    EXPECT_EQ(layout.pageAt(1000), 4);
}

TEST(DocumentMapLayout, CurrentMarkFollowsTheClampedPage)
{
    // Index 500 is past the end and becomes 119, whose bar starts at 357; the 2-point mark then
    // ends exactly at the rail's 359.
    const DocumentMapLayout past(book(120, 500), 800);
    EXPECT_DOUBLE_EQ(past.currentPageMark().y(), 3 * 119);
    EXPECT_EQ(past.currentPageMark().size(), QSizeF(12, 2));
    const DocumentMapLayout negative(book(120, -3), 800);
    EXPECT_DOUBLE_EQ(negative.currentPageMark().y(), 0);

    EXPECT_EQ(DocumentMapLayout::accessibilitySummary(book(120, 500)),
              u"Document Map, page 120 of 120, 0 pages covered, 0 bookmarks, 0 highlights");
    EXPECT_TRUE(DocumentMapLayout::accessibilitySummary(book(120, -3)).startsWith(u"Document Map, page 1 of 120"));
}

TEST(DocumentMapLayout, CardsStayInsideTheRail)
{
    const DocumentMapLayout layout(book(120), 800);  // h = 359, one bar per page
    // The offset is the bar's top less 30.5, kept between 8 and the rail height less 64. Bar 0
    // would give −30.5 and becomes 8, bar 50 gives 119.5, and bar 119 would give 326.5 and becomes
    // 295.
    EXPECT_DOUBLE_EQ(layout.tooltipOffset(0), 8);
    EXPECT_DOUBLE_EQ(layout.tooltipOffset(50), 150 - 4.5 - 26);
    EXPECT_DOUBLE_EQ(layout.tooltipOffset(119), 359 - 64);

    DocumentMapInput input = book(120);
    input.pageLabels = {QStringLiteral("i"), QString(), std::nullopt};
    // The section begins at index 1, so page 0 lies before it and has none.
    input.outlineEntries = {PDFOutlineEntry(QStringLiteral("0"), QStringLiteral("Chapter One"), 1, std::nullopt)};
    DocumentMapViewState state;
    EXPECT_FALSE(layout.card(input, state));

    state.hoveredPageIndex = 0;
    auto card = layout.card(input, state);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->kind, DocumentMapCard::Kind::page);
    EXPECT_EQ(card->title, u"Page i");
    EXPECT_FALSE(card->section);  // "No section"
    EXPECT_DOUBLE_EQ(card->x, 56);

    state.hoveredPageIndex = 1;  // empty label: the number
    EXPECT_EQ(layout.card(input, state)->title, u"Page 2");
    EXPECT_EQ(layout.card(input, state)->section, u"Chapter One");
    state.hoveredPageIndex = 7;  // past the labels
    EXPECT_EQ(layout.card(input, state)->title, u"Page 8");

    // A marker's note wins over the page card.
    state.hoveredMarker = DocumentMapMarkerTooltip{QStringLiteral("x"), 60, QStringLiteral("A note"), 79};
    card = layout.card(input, state);
    EXPECT_EQ(card->kind, DocumentMapCard::Kind::note);
    EXPECT_EQ(card->title, u"A note");
    EXPECT_DOUBLE_EQ(card->x, 79);
    EXPECT_DOUBLE_EQ(card->y, layout.tooltipOffset(60));
}

TEST(DocumentMapMarkers, WorkedExampleClustersAndRow)
{
    // Pages 10, 12 and 16 lie within 6 pages of the first and form one cluster; page 17 is 7 away
    // and opens the next.
    const auto markers = DocumentMapMarkers::markers(
        {bookmark(1, 10)}, {annotation(2, 12), annotation(3, 16), annotation(4, 17)});
    const DocumentMapLayout layout(book(120), 800);
    ASSERT_DOUBLE_EQ(layout.projection().spacing, 1);
    const auto clusters = DocumentMapMarkers::clusters(markers, layout.projection());
    ASSERT_EQ(clusters.size(), 2u);
    ASSERT_EQ(clusters[0].markers.size(), 3u);
    EXPECT_EQ(clusters[1].markers.front().pageIndex, 17);

    const QSet<QString> none;
    // Bookmark 16, gap 3, first highlight 16, gap 3 and toggle 14 make 52. The row starts at 21
    // and a note goes 6 past its end, at 21 + 52 + 6 = 79.
    EXPECT_DOUBLE_EQ(DocumentMapMarkers::clusterWidth(clusters[0], none), 52);
    EXPECT_DOUBLE_EQ(DocumentMapMarkers::noteX(52), 79);
    // The row takes its height from the middle marker, page 12: its bar starts at 36, and 4.5 less
    // is 31.5.
    EXPECT_DOUBLE_EQ(DocumentMapMarkers::clusterRowY(clusters[0], layout.projection(), 0), 31.5);

    const auto groups = DocumentMapMarkers::markerGroups(clusters[0]);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].kind, DocumentMapMarkerKind::bookmark);
    EXPECT_EQ(DocumentMapMarkers::groupID(groups[0]), QStringLiteral("bookmark:") + idFor(1).toString());
    EXPECT_EQ(DocumentMapMarkers::clusterID(clusters[0].markers),
              idFor(1).toString() + u':' + idFor(2).toString() + u':' + idFor(3).toString());
}

TEST(DocumentMapMarkers, AnchorDoesNotMoveAndEmptyBooksShareOneCluster)
{
    const DocumentMapLayout layout(book(120), 800);
    // Page 7 is one page from 6 but seven from 0, and it still starts a new cluster: distance is
    // measured from a cluster's first marker, so a run of close markers cannot chain into one.
    const auto markers = DocumentMapMarkers::markers({}, {annotation(1, 0), annotation(2, 6), annotation(3, 7)});
    const auto clusters = DocumentMapMarkers::clusters(markers, layout.projection());
    ASSERT_EQ(clusters.size(), 2u);
    EXPECT_EQ(clusters[0].markers.size(), 2u);

    // Without segments there are no positions to tell the markers apart, so pages 3, 50 and 900
    // fall together.
    const DocumentMapLayout empty(book(0), 800);
    EXPECT_EQ(DocumentMapMarkers::clusters(
                  DocumentMapMarkers::markers({bookmark(1, 3)}, {annotation(2, 50), annotation(3, 900)}),
                  empty.projection())
                  .size(),
              1u);
}

TEST(DocumentMapMarkers, OrderKindsAndLabels)
{
    // Same page: the bookmark first, then highlights by id; an underline is a highlight marker.
    const auto markers = DocumentMapMarkers::markers(
        {bookmark(9, 3)},
        {annotation(5, 3, {}, ReaderAnnotationKind::underline), annotation(2, 3), annotation(1, 2)});
    ASSERT_EQ(markers.size(), 4u);
    EXPECT_EQ(markers[0].id, idFor(1).toString());
    EXPECT_EQ(markers[1].kind, DocumentMapMarkerKind::bookmark);
    EXPECT_EQ(markers[2].id, idFor(2).toString());
    EXPECT_EQ(markers[3].kind, DocumentMapMarkerKind::highlight);
    EXPECT_EQ(DocumentMapMarkers::markerLabel(markers[3]), u"Highlight, page 4");
    EXPECT_EQ(DocumentMapMarkers::markerLabel(markers[1]), u"Bookmark, page 4");

    EXPECT_EQ(documentMapMarkerKind(QStringLiteral("bookmark")), DocumentMapMarkerKind::bookmark);
    EXPECT_FALSE(documentMapMarkerKind(QStringLiteral("Bookmark")));
}

TEST(DocumentMapMarkers, GroupWidthsFollowExpansion)
{
    DocumentMapMarkerCluster cluster;
    for (int i = 0; i < 5; ++i)
        cluster.markers.push_back({idFor(i).toString(), 1, DocumentMapMarkerKind::highlight, {}});
    QSet<QString> expanded;
    // Collapsed, the group shows one marker and its toggle, 16 + 3 + 14 = 33; expanded, five
    // markers of 16, five gaps of 3 and the toggle make 109.
    EXPECT_DOUBLE_EQ(DocumentMapMarkers::clusterWidth(cluster, expanded), 33);
    const QString id = DocumentMapMarkers::groupID(DocumentMapMarkers::markerGroups(cluster)[0]);
    DocumentMapMarkers::toggleGroupExpansion(expanded, id);
    EXPECT_DOUBLE_EQ(DocumentMapMarkers::clusterWidth(cluster, expanded), 109);
    DocumentMapMarkers::toggleGroupExpansion(expanded, id);
    EXPECT_TRUE(expanded.isEmpty());
    EXPECT_EQ(DocumentMapMarkers::toggleLabel(true), u"Hide nearby markers");
}

TEST(DocumentMapMarkers, NoteHoverFromOneMarkerToAnother)
{
    const DocumentMapMarker a{QStringLiteral("A"), 1, DocumentMapMarkerKind::bookmark, QStringLiteral(" note A\n")};
    const DocumentMapMarker b{QStringLiteral("B"), 2, DocumentMapMarkerKind::bookmark, QStringLiteral("note B")};
    const DocumentMapMarker blank{QStringLiteral("C"), 3, DocumentMapMarkerKind::bookmark, QStringLiteral("  \n")};

    // The note is trimmed before it is shown; one that is blank after trimming counts as none.
    auto shown = DocumentMapMarkers::updateMarkerTooltip(std::nullopt, a, true, 40);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->message, u"note A");
    // Enter B before A's leave arrives: B stays.
    shown = DocumentMapMarkers::updateMarkerTooltip(shown, b, true, 40);
    // A leave clears the card only when it comes from the marker being shown; A's is late and
    // finds B there.
    shown = DocumentMapMarkers::updateMarkerTooltip(shown, a, false, 40);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->id, u"B");
    // A marker without a note clears any card.
    EXPECT_FALSE(DocumentMapMarkers::updateMarkerTooltip(shown, blank, true, 40));
    EXPECT_FALSE(DocumentMapMarkers::updateMarkerTooltip(shown, b, false, 40));
}

TEST(DocumentMapLayout, MarkerButtonsArePlacedRowByRow)
{
    DocumentMapInput input = book(120);
    input.bookmarks = {bookmark(1, 10)};
    input.annotations = {annotation(2, 12), annotation(3, 16), annotation(4, 17)};
    const DocumentMapLayout layout(input, 800);
    auto places = layout.markerButtons({});
    // Row 1: bookmark, first highlight, toggle; row 2: one highlight.
    ASSERT_EQ(places.size(), 4u);
    // Each button starts 19 after the one before, 16 wide plus a gap of 3. The 14-point toggle
    // sits 1 lower, which centres it in the 16-point row.
    EXPECT_EQ(places[0].rect, QRectF(21, 31.5, 16, 16));
    EXPECT_EQ(places[1].rect, QRectF(40, 31.5, 16, 16));
    EXPECT_EQ(places[2].kind, DocumentMapMarkerButtonPlace::Kind::toggle);
    EXPECT_EQ(places[2].rect, QRectF(59, 32.5, 14, 14));
    EXPECT_DOUBLE_EQ(places[0].noteX, 79);
    EXPECT_DOUBLE_EQ(places[3].rect.y(), 3 * 17 - 4.5);

    QSet<QString> expanded{places[2].groupID};
    places = layout.markerButtons(expanded);
    ASSERT_EQ(places.size(), 5u);
    // Expanding puts page 16's highlight before the toggle, which moves on from 59 to 78; the note
    // card moves with it, to 98.
    EXPECT_EQ(places[2].marker.pageIndex, 16);
    EXPECT_EQ(places[3].rect.x(), 78);
    EXPECT_TRUE(places[3].expanded);
    EXPECT_DOUBLE_EQ(places[0].noteX, 21 + 16 + 3 + 16 + 3 + 16 + 3 + 14 + 6);
}

TEST(DocumentMapLayout, ARowWiderThanThePaneWrapsInsideIt)
{
    // Thirty highlights on pages 40 to 44: one cluster, one group; expanded, 30 markers and
    // the toggle make a row of 21 + 30 × 19 + 14 = 605 points.
    const auto thirtyFrom = [](std::int64_t firstPage) {
        DocumentMapInput input = book(120);
        for (int i = 0; i < 30; ++i)
            input.annotations.push_back(annotation(100 + i, firstPage + i % 5));
        return input;
    };
    struct Case {
        const char* what;
        std::int64_t firstPage;
        double paneWidth;
        double paneHeight;
    };
    const Case cases[] = {
        {"middle of a narrow pane", 40, 200, 800},
        {"near the bottom: moved up", 115, 200, 400},
        {"a pane barely wider than the column", 40, 60, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DocumentMapInput input = thirtyFrom(c.firstPage);
        const DocumentMapLayout layout(input, c.paneHeight, c.paneWidth);
        // Collapsed, the row ends at 21 + 16 + 3 + 14 = 54 and fits even the 60-point pane, so it
        // does not wrap.
        const auto collapsed = layout.markerButtons({});
        ASSERT_EQ(collapsed.size(), 2u);
        EXPECT_FALSE(collapsed[0].wrapped);
        const QSet<QString> expanded{collapsed[1].groupID};
        const auto places = layout.markerButtons(expanded);
        ASSERT_EQ(places.size(), 31u);
        EXPECT_EQ(places.back().kind, DocumentMapMarkerButtonPlace::Kind::toggle);
        // Every button inside the pane, none over another.
        const QRectF pane(0, -layout.railTop(c.paneHeight), c.paneWidth, c.paneHeight);
        // Button places count from the top of the rail, not of the pane, so the pane's upper edge
        // is at minus railTop.
        for (std::size_t i = 0; i < places.size(); ++i) {
            EXPECT_TRUE(pane.contains(places[i].rect)) << i;
            EXPECT_TRUE(places[i].wrapped);
            EXPECT_EQ(places[i].row, places[0].row);
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_FALSE(places[i].rect.intersects(places[j].rect)) << i << " " << j;
        }
        // Lines start at the row's start, 19 points apart, in marker order.
        EXPECT_DOUBLE_EQ(places[0].rect.left(), 21);
        // Stops before the toggle at index 30, whose smaller size would break the exact 3-point
        // steps between edges.
        for (std::size_t i = 1; i < 30; ++i) {
            const QRectF a = places[i - 1].rect, b = places[i].rect;
            EXPECT_TRUE((b.top() == a.top() && b.left() == a.right() + 3) ||
                        (b.top() == a.bottom() + 3 && b.left() == 21))
                << i;
        }
        EXPECT_DOUBLE_EQ(places[0].noteX, places[0].row.right() + 6);
    }

    // In the middle of the pane the first line stays at the cluster's own row height: the
    // segment of the middle marker (page 42), 3 × 42 − 4.5.
    const DocumentMapLayout layout(thirtyFrom(40), 800, 200);
    const auto collapsed = layout.markerButtons({});
    const auto places = layout.markerButtons({collapsed[1].groupID});
    EXPECT_DOUBLE_EQ(places[0].rect.top(), 3 * 42 - 4.5);
    // 176 points of line: 9 buttons a line (9 × 19 − 3 = 168), the toggle on the fourth line.
    EXPECT_DOUBLE_EQ(places[8].rect.top(), places[0].rect.top());
    EXPECT_DOUBLE_EQ(places[9].rect.top(), places[0].rect.top() + 19);
    EXPECT_DOUBLE_EQ(places[30].rect.top(), places[0].rect.top() + 3 * 19 + 1);

    // A row taller than the pane keeps its last line, with the toggle, inside.
    const DocumentMapLayout tiny(thirtyFrom(40), 60, 60);
    // The group's id comes from its markers, not from the pane, so the one read from the 800-point
    // layout works here too.
    const auto tinyPlaces = tiny.markerButtons({collapsed[1].groupID});
    EXPECT_LE(tinyPlaces.back().rect.bottom(), 60 - tiny.railTop(60));
    EXPECT_GE(tinyPlaces.back().rect.top(), -tiny.railTop(60));
}

TEST(DocumentMapLayout, NoteCardsStayInsideAndOffTheirMarker)
{
    struct Case {
        const char* what;
        QRectF card;
        QSizeF area;
        QRectF marker;
        QRectF expected;
    };
    // In the second case the card moves left to 240 − 220 = 20 and covers the marker, so it goes 6
    // above: 320 − 6 − 40 = 274. In the third that would be −26, outside the area, so it goes 6
    // below: 20 + 16 + 6 = 42.
    const Case cases[] = {
        {"beside its row", {79, 30, 220, 40}, {700, 800}, {21, 60, 16, 16}, {79, 30, 220, 40}},
        {"moved in over its marker, then above it", {200, 300, 220, 40}, {240, 800}, {40, 320, 16, 16},
         {20, 274, 220, 40}},
        {"no room above: below", {200, 10, 220, 40}, {240, 800}, {40, 20, 16, 16}, {20, 42, 220, 40}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DocumentMapLayout::placedNoteCard(c.card, c.area, c.marker), c.expected) << c.what;
}
