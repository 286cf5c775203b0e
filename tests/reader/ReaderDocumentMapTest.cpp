#include "reader/ReaderDocumentMap.h"

#include "platform/ui/Animations.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace qf;

namespace {

const Uuid bookID = *Uuid::parse(u"16FD2706-8BAF-433B-82EB-8C7FADA847DA");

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
    input.coverage = ReadingCoverage(bookID, {{0, 9}});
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

}  // namespace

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
