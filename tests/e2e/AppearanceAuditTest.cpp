#include "E2EHarness.h"

#include "app/SettingsView.h"
#include "home/CenteredHomeSearchField.h"
#include "model/KitResources.h"
#include "platform/desktop/ColorSchemeService.h"
#include "reader/ReaderSidebarMenu.h"
#include "reader/surface/ContextPDFView.h"
#include "reader/surface/PageThemeSettings.h"
#include "reader/surface/ReaderItemEditor.h"
#include "support/ContrastAudit.h"
#include "workspace/ReaderViewModel.h"

#include <QApplication>
#include <QLineEdit>

#include <algorithm>

namespace qf::e2e {
namespace {

using test::ContrastAudit;

bool isDark(const QPalette& palette)
{
    return QuirefoldPalette::appearanceOf(palette) == QuirefoldPalette::Appearance::dark;
}

// Every screen of the application, walked for contrast and for palettes that are not their
// window's: in the light, and forced into dark by the page theme on a light desktop (this
// suite's desktop is light by its environment; the dark desktop is walked by the app tests).
class AppearanceAudit : public E2EApp {
protected:
    ContextPDFView* canvas() const { return reader() ? reader()->canvas() : nullptr; }
    SettingsView* settings() const { return qobject_cast<SettingsView*>(app().settingsWindow()); }

    // The new library's onboarding is walked on the way, with its accent-filled buttons.
    void openAtlasWithAHighlightAndABookmark(ContrastAudit& audit)
    {
        launch();
        createLibraryThroughOnboarding();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return visibleChild<QPushButton>(&window(), QStringLiteral("addFilesButton")) != nullptr; }, waitLimitMs));
        const int texts = audit.checkedTexts();
        audit.auditWindow(&window(), QStringLiteral("onboarding"));
        EXPECT_GT(audit.checkedTexts(), texts);
        // Damaged books keep their fallback cover for good: four of them, so that the tiles come
        // in more than one of the five colours.
        QStringList files{writeFile(QStringLiteral("Downloads/Atlas.pdf"), makeBook(3, "Atlas", "Nebula")),
                          writeFile(QStringLiteral("Downloads/Borealis.pdf"), makeBook(2, "Borealis"))};
        for (const char* name : {"Cygnus", "Draco", "Eridanus", "Fornax"})
            files << writeFile(QStringLiteral("Downloads/%1.pdf").arg(QLatin1String(name)), "%PDF-1.4 nothing else");
        addFilesThroughCard(files);
        openBookFromGrid(QStringLiteral("Atlas"));
        waitForReadyReader();
        const QPoint at = canvas()->viewportPointFor(0, QPointF(90, 608)).toPoint();
        QTest::mouseDClick(canvas()->viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(QTest::qWaitFor([&] { return canvas()->hasSelection(); }, waitLimitMs));
        trigger({bookMenu, QStringLiteral("Highlight…")});
        saveEditor(QStringLiteral("Add"));
        trigger({bookMenu, QStringLiteral("Add Bookmark…")});
        saveEditor(QStringLiteral("Add"));
        const Uuid id = model().screen().book()->id;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return model().annotations().contains(id) && model().bookmarks().contains(id); }, waitLimitMs));
        // Kept as they were saved: a library snapshot read before the saves and applied after them
        // can leave them out of the model for a while.
        highlight = model().annotations().at(id).front();
        bookmark = model().bookmarks().at(id).front();
    }

    void saveEditor(const QString& title)
    {
        QPushButton* found = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return reader()->editor() && reader()->editor()->isVisible() && (found = button(reader()->editor(), title)); },
            waitLimitMs));
        found->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reader()->editor() || !reader()->editor()->isVisible(); }, waitLimitMs));
    }

    // The reader in every sidebar mode, its two menus and the item editor; then the home,
    // a sheet, and every settings pane.
    void walk(ContrastAudit& audit, bool dark)
    {
        SCOPED_TRACE(dark ? "dark" : "light");
        EXPECT_EQ(isDark(QApplication::palette()), dark);
        EXPECT_EQ(isDark(window().palette()), dark);
        ASSERT_TRUE(reader());
        ReaderViewModel& readerModel = *model().reader();
        readerModel.setSidebarVisibility(ReaderSidebarVisibility::all);
        for (ReaderContentMode mode : allCases<ReaderContentMode>()) {
            readerModel.setContentMode(mode);
            settleMenus();
            audit.auditWindow(&window(), QStringLiteral("reader/") + title(mode));
        }

        // The desk behind the pages is the appearance's own.
        const QImage shot = canvas()->viewport()->grab().toImage();
        EXPECT_EQ(QColor(shot.pixel(2, shot.height() / 2)).lightness() < 80, dark);

        // The menu bar's menus, with a book open.
        const int rowsBeforeMenus = audit.checkedSelectedRows();
        audit.auditMenuBar(menuBar());
        EXPECT_GT(audit.checkedSelectedRows() - rowsBeforeMenus, 20) << "the current rows of the menu bar's menus";

        // The open book and the damaged ones in the reader's list of books.
        EXPECT_GT(audit.checkedTiles(), 0) << "the fallback covers in the reader's list";

        // The "…" menu, as it pops up over the reader, and the page's context menu.
        QMenu* sidebarMenu = reader()->sidebarMenuPresenter()->buildMenu(
            readerSidebarMenu(readerModel, model(), *model().screen().book()), reader());
        EXPECT_EQ(sidebarMenu->parentWidget(), reader());
        audit.auditMenu(sidebarMenu, reader(), QStringLiteral("reader '…'"));
        QMenu* pageMenu = canvas()->contextMenuAt(canvas()->viewportPointFor(0, QPointF(90, 608)).toPoint());
        const int currentIcons = audit.checkedCurrentRowIcons();
        audit.auditMenu(pageMenu, canvas(), QStringLiteral("page"));
        EXPECT_GT(audit.checkedCurrentRowIcons(), currentIcons) << "the icons of the page menu's current row";
        delete pageMenu;

        // The item editor, on the highlight and on the bookmark.
        for (const ReaderItemEditorDraft& draft :
             {ReaderItemEditorDraft::annotation(highlight, false), ReaderItemEditorDraft::bookmark(bookmark, false)}) {
            reader()->presentEditor(draft);
            ASSERT_TRUE(QTest::qWaitFor([&] { return reader()->editor() && reader()->editor()->isVisible(); }, waitLimitMs));
            // Empty, with its placeholder.
            const int placeholders = audit.checkedPlaceholders();
            audit.auditWindow(reader()->editor(), QStringLiteral("item editor"));
            EXPECT_GT(audit.checkedPlaceholders(), placeholders) << "the note's placeholder";
            // A note, whose selected text the audit measures.
            QTest::keyClicks(reader()->editor()->noteField(), QStringLiteral("Nebula"));
            const int selectedTexts = audit.checkedSelectedTexts();
            audit.auditWindow(reader()->editor(), QStringLiteral("item editor"));
            EXPECT_GT(audit.checkedSelectedTexts(), selectedTexts) << "the note's selected text";
            reader()->editor()->reject();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !reader()->editor() || !reader()->editor()->isVisible(); }, waitLimitMs));
        }

        trigger({QStringLiteral("Library"), QStringLiteral("Show Library")});
        ASSERT_TRUE(QTest::qWaitFor([this] { return !qobject_cast<ReaderView*>(content().screenWidget()); }, waitLimitMs));
        waitForIdleLibrary();
        // Every book, the damaged ones on their fallback covers, under an empty search.
        auto* search = visibleChild<CenteredHomeSearchField>(&window());
        ASSERT_TRUE(search);
        const int tiles = audit.checkedTiles();
        const int placeholders = audit.checkedPlaceholders();
        audit.auditWindow(&window(), QStringLiteral("home"));
        E2EApp::shot(QStringLiteral("audit-home-") + (dark ? QStringLiteral("dark") : QStringLiteral("light")));
        EXPECT_GT(audit.checkedTiles(), tiles) << "the damaged books' covers";
        EXPECT_GT(audit.checkedPlaceholders(), placeholders) << "the search's placeholder";
        // With a search typed, whose selected text the audit measures.
        QTest::keyClicks(search, QStringLiteral("Atlas"));
        // The clear button fades in.
        ASSERT_TRUE(QTest::qWaitFor(
            [search] {
                const QList<QWidget*> buttons = search->findChildren<QWidget*>();
                return std::all_of(buttons.begin(), buttons.end(), [](QWidget* button) {
                    const QVariant opacity = button->property("opacity");
                    return !button->isVisible() || !opacity.isValid() || opacity.toReal() >= 1.0;
                });
            },
            waitLimitMs));
        const int selectedTexts = audit.checkedSelectedTexts();
        audit.auditWindow(&window(), QStringLiteral("home"));
        EXPECT_GT(audit.checkedSelectedTexts(), selectedTexts) << "the search's selected text";
        search->clear();
        model().setShowNewShelf(true);
        ASSERT_TRUE(QTest::qWaitFor([this] { return presented(ContentView::Presentation::newShelf); }, waitLimitMs));
        audit.auditWindow(presented(ContentView::Presentation::newShelf), QStringLiteral("new shelf sheet"));
        presented(ContentView::Presentation::newShelf)->reject();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !model().showNewShelf(); }, waitLimitMs));

        // The settings window keeps the desktop's scheme, light here: walked in the dark, it is
        // dressed as on a dark desktop.
        trigger({QStringLiteral("Edit"), QStringLiteral("Settings…")});
        ASSERT_TRUE(settings());
        ColorSchemeService& schemes = ColorSchemeService::instance();
        settings()->setPalette(schemes.paletteFor(dark ? QuirefoldPalette::Appearance::dark : QuirefoldPalette::Appearance::light));
        const int selectedRows = audit.checkedSelectedRows();
        int panes = 0;
        for (SettingsSection section : allCases<SettingsSection>()) {
            settings()->setPaneSelection(settingsPaneID(section));
            settleMenus();
            audit.auditWindow(settings(), QStringLiteral("settings/") + settingsPaneID(section));
            ++panes;
        }
        EXPECT_GE(audit.checkedSelectedRows() - selectedRows, panes) << "the sidebar's selected row, on every pane";
        EXPECT_GT(audit.checkedPopUps(), 0) << "the appearance pane's pop-ups";
        settings()->setPalette(schemes.paletteFor(schemes.systemScheme()));
        settings()->close();
    }

    ReaderAnnotation highlight;
    PageBookmark bookmark;
};

TEST_F(AppearanceAudit, LightScreensAreReadable)
{
    ContrastAudit audit;
    openAtlasWithAHighlightAndABookmark(audit);
    walk(audit, false);
    EXPECT_GT(audit.checkedTexts(), 50);
    EXPECT_GT(audit.checkedIcons(), 10);
    EXPECT_GT(audit.checkedStates(), 0);  // the item editor's style
    EXPECT_GT(audit.checkedSelectedRows(), 0);  // the open book in the reader's list
    EXPECT_TRUE(audit.findings().empty()) << audit.report();

    // At start-up no field holds the keyboard: the home's search waits to be clicked.
    relaunch();
    waitForIdleLibrary();
    ASSERT_TRUE(QTest::qWaitFor([this] { return window().isActiveWindow(); }, waitLimitMs));
    QCoreApplication::processEvents();
    EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
}

// The page theme forces dark on a light desktop: the application itself takes the dark
// palette, so lists' rows, menus made without a parent and colours read from the application
// palette are dark as well; the settings window alone keeps the desktop's light.
TEST_F(AppearanceAudit, ForcedDarkOnALightDesktopDressesTheWholeApplication)
{
    defaults().setValue(PageThemeSettings::modeKey, QStringLiteral("lightnessInvert"));
    defaults().setValue(PageThemeSettings::followsSystemKey, false);
    ContrastAudit audit;
    openAtlasWithAHighlightAndABookmark(audit);
    EXPECT_FALSE(isDark(ColorSchemeService::instance().desktopPalette()));
    EXPECT_EQ(ColorSchemeService::instance().systemScheme(), QuirefoldPalette::Appearance::light);

    walk(audit, true);
    EXPECT_GT(audit.checkedStates(), 0);
    EXPECT_GT(audit.checkedSelectedRows(), 0);
    EXPECT_TRUE(audit.findings().empty()) << audit.report();

    // The exception: the settings window and the pop-ups it owns follow the light desktop.
    trigger({QStringLiteral("Edit"), QStringLiteral("Settings…")});
    ASSERT_TRUE(QTest::qWaitFor([this] { return settings() && settings()->isVisible(); }, waitLimitMs));
    EXPECT_FALSE(isDark(settings()->palette()));

    // Turning the theme off gives the application the desktop's own palette back.
    defaults().setValue(PageThemeSettings::modeKey, QStringLiteral("off"));
    ASSERT_TRUE(QTest::qWaitFor([] { return !isDark(QApplication::palette()); }, waitLimitMs));
    EXPECT_FALSE(isDark(window().palette()));
}

}  // namespace
}  // namespace qf::e2e
