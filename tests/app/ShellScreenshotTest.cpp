/*
 * Puts the cards, the settings panes and the shelf editor into chosen states through a live
 * workspace model and passes each to test::saveScreenshots(), which writes a light and a dark PNG.
 * The assertions only make sure that a state was reached; the pictures are not compared with
 * anything. Steps between pictures change the shared model or settings, so their order decides
 * what each picture shows.
 */
#include "ShellTestSupport.h"

#include "app/EmptyLibraryState.h"
#include "app/OnboardingActions.h"
#include "app/SettingsView.h"
#include "app/ShelfEditorSheet.h"
#include "app/ShelfManagerSection.h"
#include "platform/desktop/SettingsWindow.h"
#include "platform/updates/UpdaterModel.h"

#include <QListWidget>

namespace qf {
namespace {

// Pictures of every card and pane, light and dark, for looking at them; written only when
// QUIREFOLD_SCREENSHOT_DIR names a folder.
class ShellScreenshotTest : public test::ShellFixture {
protected:
    void SetUp() override
    {
        // Checked before the base SetUp(), so a skipped run builds no workspace; an empty value
        // counts as unset. GoogleTest still calls TearDown() after a skip.
        if (qEnvironmentVariableIsEmpty("QUIREFOLD_SCREENSHOT_DIR"))
            GTEST_SKIP() << "QUIREFOLD_SCREENSHOT_DIR not set";
        ShellFixture::SetUp();
    }
};

TEST_F(ShellScreenshotTest, OnboardingAndEmptyLibrary)
{
    WorkspaceViewModel& model = makeWorkspace();
    settle();
    {
        // The inner scope destroys the widgets before createLibrary() changes the model they were
        // built on.
        OnboardingActions setup(
            false, [] {}, [] {}, new AddBooksCard(model, false));
        test::saveScreenshots(&setup, "onboarding-setup", QSize(560, 560));
    }
    createLibrary();
    {
        EmptyLibraryState page(model);
        test::saveScreenshots(&page, "empty-library", QSize(900, 1000));
        test::saveScreenshots(&page, "empty-library-small", QSize(600, 500));
    }
    const QString source = tempPath() + "/Incoming";
    QDir().mkpath(source);
    ASSERT_TRUE(test::writeFile(source + "/notes.txt", "x"));
    ASSERT_TRUE(test::writeFile(source + "/a.epub", "x"));
    model.importBooks({source}, model.access()->libraryDirectory());
    {
        // Taken with no wait after importBooks(), to catch the card before the summary exists.
        AddBooksCard card(model, true);
        test::saveScreenshots(&card, "add-books-preparing", QSize(560, 260));
    }
    ASSERT_TRUE(waitFor([&] { return model.lastImportSummary().has_value(); }));
    {
        AddBooksCard card(model, true);
        test::saveScreenshots(&card, "add-books-summary", QSize(560, 300));
    }
    settle();
}

TEST_F(ShellScreenshotTest, SettingsPanes)
{
    openEmptyLibrary();
    WorkspaceViewModel& model = ws();
    model.createShelf("Fiction", "book-open", "");
    model.createShelf("Work papers with a very long name that goes on and on past the row", "briefcase",
                      "Contracts, notes & drafts that have a long description as well, cut to one line");
    // Both shelves must have arrived, since the panes list them and shelves()[1] is read below.
    ASSERT_TRUE(waitFor([&] { return model.shelves().size() == 2; }));
    settle();
    UpdaterModel updater(true, "Quirefold.receiveBetaUpdates", AppBundle{}, *m_settings);
    SettingsView view(model, updater, *m_settings);
    for (SettingsSection section :
         {SettingsSection::general, SettingsSection::appearance, SettingsSection::shelves, SettingsSection::about}) {
        // One view serves all sections: the model switches it, and the lower-cased pane ID keeps
        // the file names apart.
        model.setSettingsSection(section);
        test::saveScreenshots(&view, "settings-" + settingsPaneID(section).toLower(), QSize(820, 620));
    }
    m_settings->setValue("Quirefold.pageTheme.mode", "monochrome");
    // The loop ended on the about section, so appearance has to be selected again.
    model.setSettingsSection(SettingsSection::appearance);
    test::saveScreenshots(&view, "settings-appearance-monochrome", QSize(820, 620));
    // The empty save callback is enough because the sheet is only pictured and never confirmed.
    ShelfEditorSheet sheet(model.shelves()[1], {});
    test::saveScreenshots(&sheet, "shelf-editor", ShelfEditorSheet::sheetSize);
}

TEST_F(ShellScreenshotTest, ShelvesWithoutLibrary)
{
    WorkspaceViewModel& model = makeWorkspace();
    settle();
    ShelfManagerSection pane(model);
    test::saveScreenshots(&pane, "shelves-no-library", QSize(600, 400));
}

}  // namespace
}  // namespace qf
