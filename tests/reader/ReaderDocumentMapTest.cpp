#include "reader/ReaderDocumentMap.h"

#include "model/KitResources.h"
#include "platform/ui/Animations.h"
#include "reader/surface/ReaderColors.h"
#include "support/PaletteTestSupport.h"
#include "support/SampleIDs.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace qf;

namespace {

using test::kBookID;

struct MapFixture {
    QWidget pane;
    ReaderDocumentMap* map = nullptr;

    explicit MapFixture(DocumentMapInput input)
    {
        Animations::setEnabled(false);
        pane.resize(700, 800);
        map = new ReaderDocumentMap(&pane);
        map->setInput(std::move(input));
        map->placeOver(pane.rect());
        pane.show();
    }
    // A point of the rail in pane coordinates.
    QPoint at(double x, double railY) const { return QPoint(int(x), int(map->railTop() + railY)); }
};

DocumentMapInput book120()
{
    DocumentMapInput input;
    input.coverage = ReadingCoverage(kBookID, {{0, 9}});
    input.totalPages = 120;
    input.currentPageIndex = 30;
    PageBookmark b;
    b.id = Uuid::random();
    b.pageIndex = 10;
    b.note = QStringLiteral("Remember this");
    input.bookmarks = {b};
    input.outlineEntries = {PDFOutlineEntry(QStringLiteral("0"), QStringLiteral("Opening"), 0, std::nullopt)};
    return input;
}

// A click where the pane's child at that point receives it, as the window would deliver it.
void clickPane(QWidget& pane, QPoint at)
{
    QWidget* target = pane.childAt(at);
    if (!target)
        target = &pane;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&pane, at));
}

// Moves the pointer over the map (sent as the event, so that it arrives also where the
// cursor already stands).
void hover(ReaderDocumentMap* map, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), map->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(map, &move);
}

QColor over(QColor top, QColor bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Twenty annotations in one cluster: a group that, expanded, runs far past 320 pixels.
DocumentMapInput wideGroup()
{
    DocumentMapInput input = book120();
    input.bookmarks.clear();
    for (int i = 0; i < 20; ++i) {
        ReaderAnnotation a;
        a.id = Uuid::random();
        a.pageIndex = 40 + i % 5;
        a.note = i == 19 ? QStringLiteral("The last one") : QString();
        input.annotations.push_back(a);
    }
    return input;
}

}  // namespace

TEST(ReaderDocumentMap, AWideExpandedGroupTakesClicksEverywhereAndCollapses)
{
    MapFixture f(wideGroup());
    f.pane.resize(900, 800);
    f.map->placeOver(f.pane.rect());
    QSignalSpy navigated(f.map, &ReaderDocumentMap::navigate);
    auto places = f.map->layout().markerButtons(f.map->viewState().expandedMarkerGroupIDs);
    ASSERT_EQ(places.size(), 2u);
    const auto paneAt = [&](const QRectF& rect) { return f.at(rect.center().x(), rect.center().y()); };
    clickPane(f.pane, paneAt(places[1].rect));
    places = f.map->layout().markerButtons(f.map->viewState().expandedMarkerGroupIDs);
    ASSERT_EQ(places.size(), 21u);
    ASSERT_GT(places[19].rect.left(), 320);

    // The last marker and the toggle after it, far to the right, take their clicks.
    clickPane(f.pane, paneAt(places[19].rect));
    ASSERT_EQ(navigated.count(), 1);
    EXPECT_EQ(navigated.takeFirst().at(0).toLongLong(), places[19].marker.pageIndex);
    EXPECT_GE(f.map->width(), int(places[20].rect.right()));
    clickPane(f.pane, paneAt(places[20].rect));
    EXPECT_TRUE(f.map->viewState().expandedMarkerGroupIDs.isEmpty());
    // Collapsed, the map narrows again: beside the row the clicks reach the pages.
    EXPECT_LT(f.map->width(), 120);
    EXPECT_NE(f.pane.childAt(paneAt(places[19].rect)), f.map);
}

TEST(ReaderDocumentMap, CardsStayInsideTheWindow)
{
    struct Case {
        QRectF card;
        QSizeF area;
        QRectF expected;
    };
    const Case cases[] = {
        {{56, 30, 220, 60}, {700, 800}, {56, 30, 220, 60}},    // room enough: where it was placed
        {{400, 30, 220, 60}, {500, 800}, {280, 30, 220, 60}},  // past the right edge: moved in
        {{56, 780, 220, 60}, {700, 800}, {56, 740, 220, 60}},  // past the bottom
        {{56, 30, 220, 60}, {100, 800}, {0, 30, 220, 60}},     // wider than the area: from its left
    };
    for (const Case& c : cases)
        EXPECT_EQ(DocumentMapLayout::keptInside(c.card, c.area), c.expected) << c.card.x() << "," << c.card.y();
}

TEST(ReaderDocumentMap, BarsMarkersAndCardsReadInLightAndDark)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        const QPalette palette = dark ? test::darkPalette() : QPalette(QColor(0xEC, 0xEC, 0xEC));
        // Unread bars stand out from the desk.
        const QColor desk = readerDeskColor(palette);
        EXPECT_GE(QuirefoldPalette::contrastRatio(over(ReaderDocumentMap::unreadBarColor(palette), desk), desk), 3.0);

        // Over a white page, a marker sits on a plate of the window's colour, and the card is
        // opaque.
        MapFixture f(book120());
        f.pane.setPalette(palette);
        auto* page = new QWidget(&f.pane);
        page->setAutoFillBackground(true);
        QPalette white = palette;
        white.setColor(QPalette::Window, Qt::white);
        page->setPalette(white);
        page->setGeometry(f.pane.rect());
        page->lower();
        page->show();
        // Over the white page an unread bar still stands out (in the dark appearance its light
        // fill would not): page 61 is unread.
        {
            const QImage shot = f.pane.grab().toImage();
            const auto segment = static_cast<std::size_t>(f.map->layout().projection().segmentIndex(60));
            const QRectF bar = f.map->layout().barRect(segment, std::nullopt).translated(0, f.map->railTop());
            const QRect inMap = bar.toAlignedRect();
            const QRect area = QRect(f.map->mapTo(&f.pane, inMap.topLeft()), inMap.size()).adjusted(-2, -2, 2, 2);
            double strongest = 1;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    strongest = std::max(strongest, QuirefoldPalette::contrastRatio(shot.pixelColor(x, y), Qt::white));
            EXPECT_GE(strongest, 3.0);
        }
        const auto places = f.map->layout().markerButtons({});
        ASSERT_EQ(places.size(), 1u);
        const QPointF besideIcon = places[0].rect.center() + QPointF(0, 6.5);
        QImage shot = f.pane.grab().toImage();
        const QColor plate = shot.pixelColor(f.at(besideIcon.x(), besideIcon.y()));
        QColor plateColor = palette.color(QPalette::Window);
        plateColor.setAlphaF(0.92f);
        const QColor expected = over(plateColor, Qt::white);
        EXPECT_LE(std::abs(plate.red() - expected.red()) + std::abs(plate.green() - expected.green()) +
                      std::abs(plate.blue() - expected.blue()),
                  12)
            << plate.name().toStdString() << " " << expected.name().toStdString();

        hover(f.map, f.at(places[0].rect.center().x(), places[0].rect.center().y()));
        ASSERT_TRUE(f.map->viewState().hoveredMarker);
        const auto card = f.map->layout().card(f.map->input(), f.map->viewState());
        shot = f.pane.grab().toImage();
        // A point of the card right of its one line of text: the window's colour, no page.
        const QColor inside = shot.pixelColor(QPoint(int(card->x + 200), int(f.map->railTop() + card->y + 12)));
        EXPECT_EQ(inside.rgb(), palette.color(QPalette::Window).rgb()) << inside.name().toStdString();
    }
}

TEST(ReaderDocumentMap, MarkersEaseIntoTheirHoveredLook)
{
    MapFixture f(book120());
    const auto places = f.map->layout().markerButtons({});
    ASSERT_EQ(places.size(), 1u);
    const QPoint marker = f.at(places[0].rect.center().x(), places[0].rect.center().y());

    // With animations off (as in tests) the look changes at once.
    hover(f.map, marker);
    EXPECT_DOUBLE_EQ(f.map->hoverAmount(0), 1);
    hover(f.map, f.at(200, 5));
    EXPECT_DOUBLE_EQ(f.map->hoverAmount(0), 0);

    Animations::setEnabled(true);
    hover(f.map, marker);
    EXPECT_LT(f.map->hoverAmount(0), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.map->hoverAmount(0) == 1; }, 5000));
    hover(f.map, f.at(200, 5));
    EXPECT_GT(f.map->hoverAmount(0), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.map->hoverAmount(0) == 0; }, 5000));
    Animations::setEnabled(false);
}

TEST(ReaderDocumentMap, ClicksOnTheColumnNavigateAndBesideItPassThrough)
{
    MapFixture f(book120());
    QSignalSpy navigated(f.map, &ReaderDocumentMap::navigate);
    EXPECT_EQ(f.map->objectName(), u"Reader Document Map");
    EXPECT_TRUE(f.map->accessibleName().startsWith(u"Document Map, page 31 of 120, 10 pages covered, 1 bookmarks"));

    // Page 50's bar, where no marker sits.
    QTest::mouseClick(f.map, Qt::LeftButton, {}, f.at(80, 3 * 50 + 1));
    ASSERT_EQ(navigated.count(), 1);
    EXPECT_EQ(navigated.takeFirst().at(0).toLongLong(), 50);

    // A drag along the column opens only the page of release.
    QTest::mousePress(f.map, Qt::LeftButton, {}, f.at(80, 3 * 5));
    QTest::mouseMove(f.map, f.at(80, 3 * 60));
    QTest::mouseRelease(f.map, Qt::LeftButton, {}, f.at(80, 3 * 100 + 1));
    ASSERT_EQ(navigated.count(), 1);
    EXPECT_EQ(navigated.takeFirst().at(0).toLongLong(), 100);

    // Beside the rail the map is not there: clicks reach the pages under it.
    EXPECT_NE(f.pane.childAt(f.at(200, 150)), f.map);
    EXPECT_NE(f.pane.childAt(f.at(5, 150)), f.map);
    EXPECT_EQ(f.pane.childAt(f.at(40, 150)), f.map);
    EXPECT_TRUE(f.map->cardOverlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(ReaderDocumentMap, HoverShowsCardsAndMarkersNavigate)
{
    MapFixture f(book120());
    QSignalSpy navigated(f.map, &ReaderDocumentMap::navigate);
    // From elsewhere: a test before this one in the process may have left the pointer there.
    QTest::mouseMove(f.map, f.at(80, 5 * 60 + 1));
    QTest::mouseMove(f.map, f.at(80, 3 * 60 + 1));
    EXPECT_EQ(f.map->viewState().hoveredPageIndex, 60);
    auto card = f.map->layout().card(f.map->input(), f.map->viewState());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->title, u"Page 61");
    EXPECT_EQ(card->section, u"Opening");
    EXPECT_DOUBLE_EQ(f.map->layout().barWidth(20, 60), 6);
    EXPECT_DOUBLE_EQ(f.map->layout().barWidth(60, 60), 36);

    // The bookmark's marker on page 10: its note wins.
    const auto places = f.map->layout().markerButtons({});
    ASSERT_EQ(places.size(), 1u);
    const QPoint marker = f.at(places[0].rect.center().x(), places[0].rect.center().y());
    QTest::mouseMove(f.map, marker);
    ASSERT_TRUE(f.map->viewState().hoveredMarker);
    EXPECT_EQ(f.map->layout().card(f.map->input(), f.map->viewState())->title, u"Remember this");
    QTest::mouseClick(f.map, Qt::LeftButton, {}, marker);
    ASSERT_EQ(navigated.count(), 1);
    EXPECT_EQ(navigated.takeFirst().at(0).toLongLong(), 10);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(f.map, &leave);
    EXPECT_FALSE(f.map->viewState().hoveredPageIndex);
    EXPECT_FALSE(f.map->viewState().hoveredMarker);
}

// A page's card drawn where marker buttons sit (a row of markers runs right of the column)
// covers them: where they meet, the pane shows the card as its overlay paints it alone.
TEST(ReaderDocumentMap, APagesCardLiesOverTheMarkersItCovers)
{
    MapFixture f(wideGroup());
    f.pane.resize(900, 800);
    f.map->placeOver(f.pane.rect());
    const auto paneAt = [&](const QRectF& rect) { return f.at(rect.center().x(), rect.center().y()); };
    clickPane(f.pane, paneAt(f.map->markerButtons()[1].rect));  // "Show nearby markers"
    const auto places = f.map->markerButtons();
    ASSERT_EQ(places.size(), 21u);
    // The column beside the row: the page's card runs over its buttons.
    QTest::mouseMove(f.map, f.at(f.map->layout().columnRect().center().x(), places[0].rect.center().y()));
    ASSERT_TRUE(f.map->viewState().hoveredPageIndex);
    const auto card = f.map->cardRect();
    ASSERT_TRUE(card);
    QRegion covered;
    for (const auto& place : places)
        covered += card->intersected(place.rect.translated(0, f.map->railTop())).toAlignedRect().adjusted(1, 1, -1, -1);
    ASSERT_FALSE(covered.isEmpty()) << "the card does not reach the markers";

    const auto stackIndex = [&](QWidget* w) { return f.pane.children().indexOf(w); };
    EXPECT_GT(stackIndex(f.map->cardOverlay()), stackIndex(f.map));
    // The card alone, as its overlay paints it (opaque), against the whole pane.
    QWidget* overlay = f.map->cardOverlay();
    const QImage withMap = f.pane.grab().toImage();
    const QImage cardAlone = overlay->grab().toImage();
    if (const QByteArray dir = qgetenv("QUIREFOLD_SCREENSHOTS"); !dir.isEmpty())
        withMap.save(QString::fromLocal8Bit(dir) + QStringLiteral("/document-map-card-over-markers.png"));
    int differing = 0;
    for (const QRect& rect : covered)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                differing += withMap.pixel(x, y) != cardAlone.pixel(QPoint(x, y) - overlay->pos());
    EXPECT_EQ(differing, 0) << "pixels of the card that the map's buttons cover";
}

TEST(ReaderDocumentMap, TogglesExpandAGroup)
{
    DocumentMapInput input = book120();
    input.bookmarks.clear();
    for (int i = 0; i < 5; ++i) {
        ReaderAnnotation a;
        a.id = Uuid::random();
        a.pageIndex = 40 + i;
        input.annotations.push_back(a);
    }
    MapFixture f(std::move(input));
    QSignalSpy navigated(f.map, &ReaderDocumentMap::navigate);
    auto places = f.map->layout().markerButtons(f.map->viewState().expandedMarkerGroupIDs);
    ASSERT_EQ(places.size(), 2u);
    const QPointF toggle = places[1].rect.center();
    QTest::mouseClick(f.map, Qt::LeftButton, {}, f.at(toggle.x(), toggle.y()));
    EXPECT_EQ(navigated.count(), 0);
    EXPECT_EQ(f.map->viewState().expandedMarkerGroupIDs.size(), 1);
    places = f.map->layout().markerButtons(f.map->viewState().expandedMarkerGroupIDs);
    EXPECT_EQ(places.size(), 6u);
    // The expanded buttons take clicks (the mask follows them).
    const QPointF last = places[4].rect.center();
    EXPECT_EQ(f.pane.childAt(f.at(last.x(), last.y())), f.map);
}

TEST(ReaderDocumentMap, PaintsInLightAndDark)
{
    MapFixture f(book120());
    QTest::mouseMove(f.map, f.at(80, 3 * 60 + 1));
    const QImage image = f.pane.grab().toImage();
    EXPECT_FALSE(image.isNull());
    if (const QByteArray dir = qgetenv("QUIREFOLD_SCREENSHOTS"); !dir.isEmpty())
        image.save(QString::fromLocal8Bit(dir) + QStringLiteral("/document-map.png"));
}

TEST(ReaderDocumentMap, AssistiveTechnologyReadsTheButtons)
{
    MapFixture f(book120());
    QSignalSpy navigated(f.map, &ReaderDocumentMap::navigate);
    QAccessibleInterface* rail = QAccessible::queryAccessibleInterface(f.map);
    ASSERT_NE(rail, nullptr);
    EXPECT_TRUE(rail->text(QAccessible::Name).startsWith(u"Document Map, page 31 of 120"));
    ASSERT_EQ(rail->childCount(), 121);  // 120 segments and one bookmark
    EXPECT_EQ(rail->child(0)->text(QAccessible::Name), u"Go to page 1, 100 percent covered");
    EXPECT_EQ(rail->child(120)->text(QAccessible::Name), u"Bookmark, page 11");
    rail->child(50)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(navigated.count(), 1);
    EXPECT_EQ(navigated.takeFirst().at(0).toLongLong(), 50);
}

TEST(ReaderDocumentMap, AGroupWiderThanANarrowWindowWrapsAndEveryButtonTakesItsClick)
{
    // Twenty highlights make an expanded row of 415 points; the window is 240 wide.
    MapFixture f(wideGroup());
    QWidget& pane = f.pane;
    pane.resize(240, 600);
    f.map->placeOver(pane.rect());
    QSignalSpy navigated(f.map, &ReaderDocumentMap::navigate);
    const auto paneAt = [&](const QRectF& rect) { return f.at(rect.center().x(), rect.center().y()); };
    auto places = f.map->markerButtons();
    ASSERT_EQ(places.size(), 2u);
    clickPane(pane, paneAt(places[1].rect));  // "Show nearby markers"
    places = f.map->markerButtons();
    ASSERT_EQ(places.size(), 21u);

    // Every marker and the toggle lie inside the window and are the map's to click.
    const QRect window = pane.rect();
    for (const auto& place : places) {
        EXPECT_TRUE(window.contains(place.rect.translated(0, f.map->railTop()).toAlignedRect()));
        EXPECT_EQ(pane.childAt(paneAt(place.rect)), f.map);
    }
    // The farthest marker, on the row's last line, opens its page.
    const auto& far = places[19];
    EXPECT_GT(far.rect.top(), places[0].rect.top());
    clickPane(pane, paneAt(far.rect));
    ASSERT_EQ(navigated.count(), 1);
    EXPECT_EQ(navigated.takeFirst().at(0).toLongLong(), far.marker.pageIndex);
    EXPECT_TRUE(f.map->viewState().expandedMarkerGroupIDs.contains(far.groupID));

    // A note's card lies inside the window and leaves its marker uncovered.
    const auto noted = std::find_if(places.begin(), places.end(), [](const auto& place) {
        return place.kind == DocumentMapMarkerButtonPlace::Kind::marker && !place.marker.note.isEmpty();
    });
    ASSERT_NE(noted, places.end());
    hover(f.map, paneAt(noted->rect));
    ASSERT_TRUE(f.map->viewState().hoveredMarker);
    const auto card = f.map->cardRect();
    ASSERT_TRUE(card);
    EXPECT_TRUE(QRectF(window).contains(*card));
    EXPECT_FALSE(card->intersects(noted->rect.translated(0, f.map->railTop())));
    if (const QByteArray dir = qgetenv("QUIREFOLD_SCREENSHOTS"); !dir.isEmpty())
        pane.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/document-map-wrapped.png"));

    // "Hide nearby markers" collapses the group; the map narrows to the rail again.
    ASSERT_EQ(DocumentMapMarkers::toggleLabel(places[20].expanded), u"Hide nearby markers");
    clickPane(pane, paneAt(places[20].rect));
    EXPECT_TRUE(f.map->viewState().expandedMarkerGroupIDs.isEmpty());
    EXPECT_EQ(f.map->markerButtons().size(), 2u);
    EXPECT_LT(f.map->width(), 120);
}

// The map keeps its resting look between paints and paints over it only what a hover changes:
// after each change, hovers, a toggle, new data, a palette and a size, it shows what a new map
// given the same steps and painted once shows.
TEST(ReaderDocumentMap, AfterEveryChangeTheMapShowsWhatANewOneShows)
{
    DocumentMapInput input = book120();
    for (int i = 0; i < 5; ++i) {
        ReaderAnnotation a;
        a.id = Uuid::random();
        a.pageIndex = 60 + i;
        input.annotations.push_back(a);
    }
    const auto hoverRail = [](double x, double y) {
        return [x, y](MapFixture& f) { hover(f.map, f.at(x, y)); };
    };
    const auto hoverButton = [](bool toggle) {
        return [toggle](MapFixture& f) {
            for (const auto& place : f.map->markerButtons())
                if ((place.kind == DocumentMapMarkerButtonPlace::Kind::toggle) == toggle)
                    return hover(f.map, f.at(place.rect.center().x(), place.rect.center().y()));
            FAIL() << "no such button";
        };
    };
    DocumentMapInput turned = input;
    turned.currentPageIndex = 90;
    turned.coverage = ReadingCoverage(kBookID, {{0, 9}, {85, 95}});
    const std::vector<std::pair<const char*, std::function<void(MapFixture&)>>> steps = {
        {"a page hovered", hoverRail(20, 100)},
        {"another page hovered", hoverRail(20, 300)},
        {"a marker hovered", hoverButton(false)},
        {"the group expanded",
         [&](MapFixture& f) {
             hoverButton(true)(f);
             // The click lays the buttons out anew: the toggle's place is taken first.
             const auto& buttons = f.map->markerButtons();
             const auto toggle = std::find_if(buttons.begin(), buttons.end(), [](const auto& place) {
                 return place.kind == DocumentMapMarkerButtonPlace::Kind::toggle;
             });
             ASSERT_NE(toggle, buttons.end());
             const QPointF centre = toggle->rect.center();
             QTest::mouseClick(f.map, Qt::LeftButton, {}, f.at(centre.x(), centre.y()));
             ASSERT_EQ(f.map->viewState().expandedMarkerGroupIDs.size(), 1);
         }},
        {"a page hovered again", hoverRail(20, 200)},
        {"new data while hovered", [&](MapFixture& f) { f.map->setInput(turned); }},
        {"the dark palette", [](MapFixture& f) { f.pane.setPalette(test::darkPalette()); }},
        {"a smaller pane",
         [](MapFixture& f) {
             f.pane.resize(600, 640);
             f.map->placeOver(f.pane.rect());
         }},
        {"the pointer gone",
         [](MapFixture& f) {
             QEvent leave(QEvent::Leave);
             QCoreApplication::sendEvent(f.map, &leave);
         }},
    };
    MapFixture kept(input);
    (void)kept.pane.grab();
    for (std::size_t step = 0; step < steps.size(); ++step) {
        SCOPED_TRACE(steps[step].first);
        steps[step].second(kept);
        const QImage shown = kept.pane.grab().toImage();
        MapFixture fresh(input);
        for (std::size_t i = 0; i <= step; ++i)
            steps[i].second(fresh);
        const QImage expected = fresh.pane.grab().toImage();
        ASSERT_EQ(shown.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                differing += shown.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}
