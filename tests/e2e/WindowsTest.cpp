// The application's windows: where they open, what a later launch restores, and a second start
// bringing a minimised window back.

#include "E2EHarness.h"

#include <QScreen>
#include <QWindow>

namespace qf::e2e {
namespace {

class Windows : public E2EApp {};

TEST_F(Windows, TheMainWindowComesBackAsItWasAndEveryWindowOpensOnTheScreen)
{
    launch();  // the first launch fills the screen
    ASSERT_TRUE(QTest::qWaitFor([this] { return window().isMaximized(); }, waitLimitMs));
    relaunch();
    ASSERT_TRUE(QTest::qWaitFor([this] { return window().isMaximized(); }, waitLimitMs));

    const QRect available = window().screen()->availableGeometry();
    const QRect inner = available.marginsRemoved(window().windowHandle()->frameMargins());
    window().showNormal();
    const QSize size = window().minimumSizeHint().expandedTo(window().minimumSize());
    const QRect placed(QPoint(inner.left(), inner.top() + std::max(0, (inner.height() - size.height()) / 2)), size);
    window().setGeometry(placed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window().geometry() == placed && !window().isMaximized(); }, waitLimitMs));
    relaunch();
    EXPECT_FALSE(window().isMaximized());
    EXPECT_EQ(window().geometry(), placed);

    // The settings window, larger by default than this screen, opens inside it.
    app().openSettingsWindow();
    QWidget* settings = app().settingsWindow();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    EXPECT_TRUE(available.contains(settings->frameGeometry()))
        << settings->frameGeometry().width() << "x" << settings->frameGeometry().height();
}

TEST_F(Windows, ASecondStartBringsBackAMinimisedWindow)
{
    launch();
    window().showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([this] { return window().isMinimized(); }, waitLimitMs));

    app().handleInstanceMessage(QString());
    EXPECT_FALSE(window().isMinimized());
    EXPECT_TRUE(window().isVisible());

    // A bad link's alert shows over the window it belongs to, which is back too.
    window().showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([this] { return window().isMinimized(); }, waitLimitMs));
    app().handleInstanceMessage(QStringLiteral("quirefold://not-a-link"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return presented(ContentView::Presentation::error); }, waitLimitMs));
    EXPECT_FALSE(window().isMinimized());
    EXPECT_EQ(presented(ContentView::Presentation::error)->window()->parentWidget()->window(), &window());
}

}  // namespace
}  // namespace qf::e2e
