// The main window from the keyboard: each Tab stop after a start shows that it has the focus,
// and the tile with the focus stays on screen when books are added.

#include "E2EHarness.h"

#include "app/OnboardingActions.h"
#include "home/CenteredHomeSearchField.h"
#include "home/HomeBookGrid.h"
#include "home/HomeView.h"

#include <QApplication>

namespace qf::e2e {
namespace {

class Keyboard : public E2EApp {
protected:
    HomeView* home() const { return qobject_cast<HomeView*>(content().screenWidget()); }

    // A real Tab key press, where the keyboard goes: to the focused widget, else the window.
    void pressTab(bool backwards = false)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window();
        QTest::keyClick(target, backwards ? Qt::Key_Backtab : Qt::Key_Tab);
        QCoreApplication::processEvents();
    }

    // Where the focused tile is, in the grid's viewport.
    std::optional<QRect> focusedTile() const
    {
        HomeBookGrid* grid = home()->grid();
        const auto id = grid->focusedBookID();
        return id ? grid->itemRect(*id) : std::nullopt;
    }

    // Adds books whose tiles come first on the grid (the newest first), as a drop on the window.
    void dropNewBooks(int count, const QByteArray& prefix)
    {
        QStringList files;
        for (int i = 0; i < count; ++i)
            files << writeFile(QStringLiteral("Downloads/") + QString::fromLatin1(prefix) + QString::number(i)
                                   + QStringLiteral(".pdf"),
                               makeBook(1, prefix + ' ' + QByteArray::number(i)));
        const std::size_t before = model().books().size();
        model().importBooks(files, model().access()->libraryDirectory());
        ASSERT_TRUE(QTest::qWaitFor([&] { return model().books().size() == before + std::size_t(count); }, waitLimitMs));
        waitForIdleLibrary();
        home()->rebuildNow();
        QCoreApplication::processEvents();
    }

    void launchWithManyBooks()
    {
        std::vector<std::pair<QString, QByteArray>> files;
        for (int i = 0; i < 30; ++i)
            files.emplace_back(QStringLiteral("Book %1.pdf").arg(i), makeBook(1, "Book " + QByteArray::number(i)));
        launchWithLibrary(files);
        relaunch();  // a start with the library in place
        waitForIdleLibrary();
        home()->rebuildNow();
        ASSERT_TRUE(QTest::qWaitFor([this] { return window().isActiveWindow() && home()->grid()->isVisible(); },
                                    waitLimitMs));
    }
};

// The pixels of a widget as its window shows them.
QImage shown(QWidget* widget)
{
    return widget->window()->grab(QRect(widget->mapTo(widget->window(), QPoint()), widget->size())).toImage();
}

// The search field, the first Tab stop after a start, draws its focus ring (not only an
// insertion point over its placeholder); clicked into, it draws none. The grid that comes next
// rings its first tile.
TEST_F(Keyboard, EveryTabStopAfterAStartShowsTheFocus)
{
    launchWithManyBooks();
    auto* search = home()->findChild<CenteredHomeSearchField*>();
    ASSERT_TRUE(search);
    const QImage unfocused = shown(search);
    const QPoint border(search->width() / 2, 0);
    EXPECT_FALSE(QApplication::focusWidget() && QApplication::focusWidget() != &window());

    pressTab();
    ASSERT_EQ(QApplication::focusWidget(), search);
    EXPECT_NE(shown(search).pixel(border), unfocused.pixel(border)) << "no focus ring on the search field";

    pressTab();
    HomeBookGrid* grid = home()->grid();
    ASSERT_EQ(QApplication::focusWidget(), grid);
    const auto tile = focusedTile();
    ASSERT_TRUE(tile);
    EXPECT_TRUE(grid->viewport()->rect().contains(*tile));
    // The ring lies around the tile, 8 pixels out.
    const QImage withRing = grid->viewport()->grab().toImage();
    search->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    const QImage withoutRing = grid->viewport()->grab().toImage();
    const QPoint ringPoint(tile->center().x(), tile->top() - 8);
    EXPECT_NE(withRing.pixel(ringPoint), withoutRing.pixel(ringPoint)) << "no focus ring on the tile";

    // Clicked into, the field shows no ring.
    EXPECT_EQ(shown(search).pixel(border), unfocused.pixel(border));
}

// With no library, Tab goes from the search field straight to the first card: the page that
// holds the cards is no Tab stop of its own.
TEST_F(Keyboard, TheSetUpPageHasNoTabStopThatShowsNothing)
{
    launch();
    ASSERT_TRUE(QTest::qWaitFor([this] { return home() && home()->content() == HomeContent::setup; }, waitLimitMs));
    auto* create = window().findChild<LibraryLocationActionCard*>(QStringLiteral("createLibraryCard"));
    ASSERT_TRUE(create);
    QStringList stops;
    for (int i = 0; i < 2; ++i) {
        pressTab();
        QWidget* focused = QApplication::focusWidget();
        stops << (focused ? QString::fromLatin1(focused->metaObject()->className()) : QStringLiteral("none"));
    }
    EXPECT_EQ(QApplication::focusWidget(), create) << stops.join(QStringLiteral(", ")).toStdString();
}

// Books added while a tile has the focus push that tile down the grid: the grid follows it.
// Tabbing back into the grid after more were added focuses a tile on screen.
TEST_F(Keyboard, AfterAnImportTheFocusedTileIsOnScreen)
{
    launchWithManyBooks();
    pressTab();
    pressTab();
    HomeBookGrid* grid = home()->grid();
    ASSERT_EQ(QApplication::focusWidget(), grid);
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Right);
    const auto before = focusedTile();
    ASSERT_TRUE(before);
    const Uuid focusedBook = *grid->focusedBookID();

    dropNewBooks(12, "Aardvark");
    EXPECT_EQ(grid->focusedBookID(), focusedBook);
    auto after = focusedTile();
    ASSERT_TRUE(after);
    EXPECT_TRUE(grid->viewport()->rect().contains(*after))
        << "tile at " << after->y() << ", view " << grid->viewport()->height() << " high";

    // The focus elsewhere while more arrive: back in the grid, a tile on screen has it.
    pressTab(true);
    ASSERT_NE(QApplication::focusWidget(), grid);
    dropNewBooks(12, "Abacus");
    for (int stops = 0; stops < 4 && QApplication::focusWidget() != grid; ++stops)
        pressTab();
    ASSERT_EQ(QApplication::focusWidget(), grid);
    after = focusedTile();
    ASSERT_TRUE(after);
    EXPECT_TRUE(grid->viewport()->rect().intersects(*after))
        << "tile at " << after->y() << ", view " << grid->viewport()->height() << " high";
}

}  // namespace
}  // namespace qf::e2e
