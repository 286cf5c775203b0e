/*
 * Checks that windows are placed wholly inside a screen's available area, and that their geometry
 * survives a save and a later placement. The fitting arithmetic is tested on plain rectangles,
 * without any window. The store is then driven with real widgets over a temporary settings file:
 * place with nothing saved, save a shown window, and place new windows from the stored entry. Last
 * come the titles and modes of the file panels.
 */
#include "app/WindowPlacement.h"
#include "platform/core/Settings.h"
#include "workspace/PlatformServices.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace qf {
namespace {

// A small screen with a title bar of 20 and borders of 1 around each window.
TEST(WindowPlacementTest, WindowsFitInsideTheAvailableArea)
{
    const QRect screen(0, 0, 1024, 640);
    // The frame leaves 1024 - 2 = 1022 by 640 - 21 = 619 for the content. A centred 400x300 window
    // is 402x321 with its frame, so its content starts at x = 311 + 1 = 312 and y = 159 + 20 =
    // 179.
    const QMargins frame(1, 20, 1, 1);
    const struct {
        const char* what;
        QRect wanted;
        // When false, the position in wanted is ignored and the window is centred; when true, it
        // is moved only as far as needed to fit.
        bool positioned;
        // Wins over both the wanted size and the screen: a height of 500 grows to 560, and a width
        // of 1060 stays although only 1022 fit.
        QSize minimum;
        QRect expected;
    } cases[] = {
        {"the settings window's default size, centred", QRect(0, 0, 820, 620), false, QSize(600, 400),
         QRect(102, 20, 820, 619)},
        {"a small window, centred", QRect(0, 0, 400, 300), false, QSize(), QRect(312, 179, 400, 300)},
        {"where it was", QRect(50, 60, 900, 500), true, QSize(900, 560), QRect(50, 60, 900, 560)},
        {"partly below and right of the screen", QRect(600, 400, 700, 500), true, QSize(), QRect(323, 139, 700, 500)},
        {"above and left of the screen", QRect(-300, -50, 400, 300), true, QSize(), QRect(1, 20, 400, 300)},
        {"larger than the screen", QRect(100, 100, 1800, 1100), true, QSize(), QRect(1, 20, 1022, 619)},
        {"the reader's minimum forces its width", QRect(0, 0, 1200, 800), false, QSize(1060, 585),
         QRect(1, 20, 1060, 619)},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        const QRect fitted = fittedWindowGeometry(entry.wanted, entry.positioned, frame, screen, entry.minimum);
        EXPECT_EQ(fitted, entry.expected);
        // A minimum wider than the space between the side borders has to overflow, so containment
        // is checked only for the other rows.
        if (entry.minimum.width() <= screen.width() - 2) {
            EXPECT_TRUE(screen.contains(fitted.marginsAdded(frame)));
        }
    }
    // A second screen to the right.
    EXPECT_EQ(fittedWindowGeometry(QRect(0, 0, 820, 620), false, {}, QRect(1024, 0, 1280, 800), QSize()),
              QRect(1254, 90, 820, 620));
}

class WindowGeometryStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without settings.
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<Settings>(
            std::make_unique<QSettings>(m_dir.filePath("Quirefold.conf"), QSettings::IniFormat));
    }
    std::unique_ptr<QWidget> makeWindow() const
    {
        auto window = std::make_unique<QWidget>();
        // Below every size the tests ask for, so the minimum doesn't alter the expected geometry.
        window->setMinimumSize(200, 150);
        return window;
    }

    QTemporaryDir m_dir;
    // Declared after m_dir so that it is destroyed first, while the directory holding its file
    // still exists.
    std::unique_ptr<Settings> m_defaults;
};

TEST_F(WindowGeometryStoreTest, AWindowComesBackWhereItWasInsideTheScreen)
{
    WindowGeometryStore store(*m_defaults);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();

    // Never saved: the default size, centred.
    auto first = makeWindow();
    store.place(first.get(), QStringLiteral("main"), QSize(400, 300));
    EXPECT_EQ(first->geometry().size(), QSize(400, 300));
    EXPECT_EQ(first->geometry().center(), available.center());

    first->setGeometry(QRect(available.topLeft() + QPoint(30, 40), QSize(420, 310)));
    first->show();
    // The frame margins read from this window further down need it to have been shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first.get()));
    store.save(QStringLiteral("main"), *first);
    // Must hold before the result is dereferenced below.
    ASSERT_TRUE(store.saved(QStringLiteral("main")));
    EXPECT_EQ(*store.saved(QStringLiteral("main")),
              (SavedWindowGeometry{QRect(available.topLeft() + QPoint(30, 40), QSize(420, 310)), false}));

    auto second = makeWindow();
    store.place(second.get(), QStringLiteral("main"), QSize(400, 300));
    EXPECT_EQ(second->geometry(), QRect(available.topLeft() + QPoint(30, 40), QSize(420, 310)));
    EXPECT_FALSE(second->windowState() & Qt::WindowMaximized);

    // Saved on a larger screen, or maximised: inside this one, and maximised again.
    m_defaults->setValue(WindowGeometryStore::key(QStringLiteral("main")),
                         QVariantMap{{"x", available.right() - 100}, {"y", available.bottom() - 50},
                                     {"width", available.width() + 500}, {"height", 300}, {"maximized", true}});
    // The entry was written straight to the settings, so the same store has to read it afresh
    // rather than reuse what it saved earlier.
    auto third = makeWindow();
    store.place(third.get(), QStringLiteral("main"), QSize(400, 300));
    const QMargins frame = first->windowHandle()->frameMargins();  // known from the shown window
    EXPECT_TRUE(available.contains(third->geometry().marginsAdded(frame)));
    // The stored width is 500 too large, so the fitted one is exactly what the side borders leave.
    EXPECT_EQ(third->geometry().width(), available.width() - frame.left() - frame.right());
    EXPECT_TRUE(third->windowState() & Qt::WindowMaximized);

    // Another window has its own entry.
    EXPECT_FALSE(store.saved(QStringLiteral("settings")));
}

TEST(FileChooserPanelTest, PanelsAreTitledWithTheirPrompt)
{
    // The panels are only configured and inspected, never opened, so the test doesn't block on a
    // dialog.
    QFileDialog folders;
    DialogFileChooser::setUpFolderPanel(folders, QStringLiteral("Create Library Here"), QDir::homePath());
    EXPECT_EQ(folders.windowTitle(), QStringLiteral("Create Library Here"));
    EXPECT_EQ(folders.labelText(QFileDialog::Accept), QStringLiteral("Create Library Here"));
    EXPECT_EQ(folders.fileMode(), QFileDialog::Directory);

    QFileDialog files;
    DialogFileChooser::setUpFilesPanel(files, QStringLiteral("Add"), QDir::homePath());
    EXPECT_EQ(files.windowTitle(), QStringLiteral("Add"));
    EXPECT_EQ(files.fileMode(), QFileDialog::ExistingFiles);
}

}  // namespace
}  // namespace qf
