#include "platform/desktop/ScreenBoundedMinimum.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace qf {
namespace {

TEST(ScreenBoundedMinimumTest, TheWantedSizeWhereItFitsElseTheRoomThereIs)
{
    const QSize reader(1060, 560);
    const QMargins frame(1, 20, 1, 5);
    const QSize menuBar(0, 19);
    const struct {
        const char* what;
        QRect available;
        QMargins frame;
        QSize surroundings;
        QSize expected;
    } cases[] = {
        {"a large screen", QRect(0, 0, 1440, 900), frame, menuBar, reader},
        {"just wide enough", QRect(0, 0, 1062, 900), frame, menuBar, reader},
        {"1024 by 640 with a window manager", QRect(0, 0, 1024, 640), frame, menuBar, QSize(1022, 560)},
        {"a panel takes the bottom", QRect(0, 0, 1024, 580), frame, menuBar, QSize(1022, 536)},
        {"800 by 600 on a second screen, no frame yet", QRect(1440, 0, 800, 600), QMargins(), menuBar,
         QSize(800, 560)},
        {"no height left", QRect(0, 0, 10, 10), frame, menuBar, QSize(8, 0)},
        {"no screen known", QRect(), frame, menuBar, reader},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        EXPECT_EQ(ScreenBoundedMinimum::bounded(reader, entry.available, entry.frame, entry.surroundings),
                  entry.expected);
    }
}

// A wide screen put into a window that is already on screen, under a menu bar: the window may
// not grow past the screen's available area, on the screen the tests have.
TEST(ScreenBoundedMinimumTest, AWindowShowingAWideScreenStaysInsideItsScreen)
{
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("File"));
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    window.setCentralWidget(central);
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();

    // Wider than any screen the tests run on: bounded in both directions where it must be.
    const QSize wanted(available.width() + 300, 200);
    auto* screen = new QWidget(central);
    new ScreenBoundedMinimum(screen, wanted);
    layout->addWidget(screen);
    screen->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->width() >= screen->minimumWidth() && screen->isVisible(); }));
    QCoreApplication::processEvents();

    const QMargins frame = window.windowHandle()->frameMargins();
    EXPECT_LE(window.width() + frame.left() + frame.right(), available.width());
    EXPECT_LE(screen->minimumWidth(), available.width());
    EXPECT_EQ(screen->minimumHeight(), 200);
    // Everything the window needs still fits.
    const QSize needed = window.minimumSizeHint().expandedTo(window.minimumSize()).grownBy(frame);
    EXPECT_LE(needed.width(), available.width());
    EXPECT_EQ(screen->width(), window.width());

    // A screen that fits keeps its own minimum.
    auto* small = new QWidget(central);
    new ScreenBoundedMinimum(small, QSize(300, 100));
    layout->addWidget(small);
    small->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(small->minimumSize(), QSize(300, 100));
}

}  // namespace
}  // namespace qf
