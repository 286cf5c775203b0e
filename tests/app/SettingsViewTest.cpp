/*
 * Tests the settings window from its plain state functions up to its live panes. The selected pane
 * is kept in the workspace, so tests change it from the model and from the sidebar and expect the
 * other side to follow. The appearance pane works directly on the settings store, writing what the
 * user picks and following values written elsewhere. The location section takes its path from the
 * open library and hands folder choices and reveals to fakes that record them. The reveal tests
 * install their own revealer through ShellDesktopServices and remove it before it goes out of
 * scope.
 */
#include "ShellTestSupport.h"

#include "app/LibraryFolderReveal.h"
#include "app/OnboardingActions.h"
#include "app/SettingsView.h"
#include "app/ShelfManagerSection.h"
#include "platform/core/AppAcknowledgements.h"
#include "platform/desktop/SettingsWindow.h"
#include "platform/ui/AboutView.h"
#include "platform/updates/UpdaterModel.h"
#include "platform/updates/UpdatesSettingsSection.h"
#include "reader/surface/PageThemeSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QListWidget>
#include <QSignalSpy>

namespace qf {
namespace {

TEST(SettingsStateTest, PaneIDsAndSelectionRule)
{
    EXPECT_EQ(settingsPaneID(SettingsSection::general), "General");
    EXPECT_EQ(settingsPaneID(SettingsSection::appearance), "Appearance");
    EXPECT_EQ(settingsPaneID(SettingsSection::shelves), "Shelves");
    EXPECT_EQ(settingsPaneID(SettingsSection::about), "About");
    EXPECT_EQ(settingsSectionForPaneID("Shelves"), SettingsSection::shelves);
    // Matching is exact, including case, and an unknown or empty ID gives no section at all, not a
    // default one.
    EXPECT_EQ(settingsSectionForPaneID("shelves"), std::nullopt);
    EXPECT_EQ(settingsSectionForPaneID(""), std::nullopt);
    EXPECT_EQ(settingsPaneSymbol(SettingsSection::general), "gearshape");
    EXPECT_EQ(settingsPaneSymbol(SettingsSection::appearance), "circle.lefthalf.filled.inverse");
    EXPECT_EQ(settingsPaneSymbol(SettingsSection::shelves), "books.vertical");
    EXPECT_EQ(settingsPaneSymbol(SettingsSection::about), "info.circle");
}

TEST(SettingsStateTest, AppearanceTable)
{
    struct Case {
        const char* mode;
        const char* palette;
        AppearancePaneState expected;
    };
    // The expected values are, in order, the mode's index, whether the palette is shown, the
    // palette's index, whether the system switch is shown, and whether the system is followed. For
    // example, "monochrome" with "terminal" gives mode 2, a visible palette and palette 3. "plum"
    // is unknown, so its index is empty though the picker still shows. An unknown mode such as
    // "dusk" has no index and hides the palette but keeps the switch.
    const Case cases[] = {
        {"off", "graphite", {0, false, 0, false, true}},
        {"lightnessInvert", "sepia", {1, false, 1, true, true}},
        {"monochrome", "sepia", {2, true, 1, true, true}},
        {"monochrome", "terminal", {2, true, 3, true, true}},
        {"monochrome", "plum", {2, true, std::nullopt, true, true}},
        {"Monochrome", "graphite", {std::nullopt, false, 0, true, true}},
        {"dusk", "graphite", {std::nullopt, false, 0, true, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(appearancePaneState(c.mode, c.palette, true), c.expected) << c.mode << " " << c.palette;
    EXPECT_FALSE(appearancePaneState("off", "graphite", false).followsSystem);
    // These positions have to agree with the indexes in the table above: 2 for "monochrome" and 3
    // for "terminal".
    EXPECT_EQ(pageThemeModeChoices()[2], (PageThemeChoice{"Paper and Ink", "monochrome"}));
    EXPECT_EQ(pagePaletteChoices()[3], (PageThemeChoice{"Terminal", "terminal"}));
}

TEST(SettingsStateTest, AboutHasNoDeadLinksAndTheKitsAcknowledgements)
{
    const AboutInfo& info = settingsAboutInfo();
    // Equal addresses show that the information is built once and shared, so callers may keep the
    // reference.
    EXPECT_EQ(&info, &settingsAboutInfo());
    EXPECT_EQ(info.name, "Quirefold");
    EXPECT_EQ(info.tagline, "Your personal library for the desktop.");
    EXPECT_TRUE(info.links.empty());
    EXPECT_EQ(info.acknowledgements, quirefoldAcknowledgements());
    EXPECT_FALSE(info.acknowledgements.empty());
}

// Adds an updater on top of the shell fixture. It is given the fixture's settings by reference,
// which fixes the order of setup and teardown.
class SettingsViewTest : public test::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // m_settings comes from the base fixture, so the base has to be set up before this line.
        updater = std::make_unique<UpdaterModel>(true, "Quirefold.receiveBetaUpdates", AppBundle{}, *m_settings);
    }
    void TearDown() override
    {
        // The updater goes first because it was built on the settings that the base fixture owns.
        updater.reset();
        ShellFixture::TearDown();
    }
    std::unique_ptr<UpdaterModel> updater;
};

TEST_F(SettingsViewTest, PaneSelectionLivesInTheWorkspace)
{
    WorkspaceViewModel& model = makeWorkspace();
    SettingsView view(model, *updater, *m_settings);
    view.resize(820, 620);
    view.show();
    SettingsWindow* window = view.settingsWindow();
    ASSERT_EQ(window->sidebar()->count(), 4);
    QStringList titles;
    for (int i = 0; i < 4; ++i)
        titles << window->sidebar()->item(i)->text();
    EXPECT_EQ(titles, (QStringList{"General", "Appearance", "Shelves", "About"}));
    EXPECT_EQ(window->selection(), "General");
    EXPECT_NE(view.generalPane(), nullptr);

    // The menus choose Shelves in the model: the window follows.
    model.setSettingsSection(SettingsSection::shelves);
    EXPECT_EQ(window->selection(), "Shelves");
    EXPECT_EQ(window->detailContent(), view.shelvesPane());

    // Picking in the sidebar writes the model; picking the same pane again notifies nobody.
    QSignalSpy changes(&model, &WorkspaceViewModel::settingsSectionChanged);
    // Row 1 is Appearance. This is the single change the spy should see: choosing the same pane
    // again changes nothing, and "appearance" and "Nothing" match no pane ID and are ignored.
    window->sidebar()->setCurrentRow(1);
    EXPECT_EQ(model.settingsSection(), SettingsSection::appearance);
    EXPECT_EQ(changes.count(), 1);
    view.setPaneSelection("Appearance");
    view.setPaneSelection("appearance");
    view.setPaneSelection("Nothing");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model.settingsSection(), SettingsSection::appearance);

    window->sidebar()->setCurrentRow(3);
    auto* about = qobject_cast<AboutView*>(window->detailContent());
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->linkRows().isEmpty());
    // There is one toggle for each acknowledgement, so the count follows the list and needs no
    // update here when an entry is added.
    EXPECT_EQ(about->acknowledgementToggles().size(), qsizetype(quirefoldAcknowledgements().size()));
}

TEST_F(SettingsViewTest, GeneralPaneWithoutUpdatesShowsOnlyTheLibrary)
{
    WorkspaceViewModel& model = makeWorkspace();
    settle();
    GeneralSettingsSection pane(model, *updater);
    pane.show();
    EXPECT_FALSE(pane.updatesSection()->isVisible());
    // The section stays hidden even when it is told to show, so a parent or layout that makes its
    // children visible cannot bring it up.
    pane.updatesSection()->setVisible(true);
    EXPECT_FALSE(pane.updatesSection()->isVisible());
    LibraryLocationSection* location = pane.locationSection();
    EXPECT_EQ(location->pathField()->text(), "No library selected");
    // isVisibleTo asks whether the widget would be visible if the pane were, so it reflects the
    // section's own decision. With no library there is nothing to reveal, while the buttons for
    // choosing one stay enabled.
    EXPECT_FALSE(location->revealButton()->isVisibleTo(&pane));
    EXPECT_TRUE(location->locationActions()->createButton()->isEnabled());
}

TEST_F(SettingsViewTest, AppearancePaneWritesTheKeysAndShowsOnlyWhatApplies)
{
    AppearanceSettingsSection pane(*m_settings);
    pane.show();
    auto visible = [&](QWidget* w) { return w->isVisibleTo(&pane); };
    EXPECT_EQ(pane.modePicker()->currentText(), "Off");
    EXPECT_FALSE(visible(pane.palettePicker()));
    EXPECT_FALSE(visible(pane.followsSystemSwitch()));
    EXPECT_TRUE(visible(pane.note()));
    EXPECT_EQ(pane.followsSystemSwitch()->text(), "Only when the system uses a dark style");

    pane.modePicker()->setCurrentIndex(2);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex. The test sends
    // it by hand, so the pane takes this as a pick and stores it.
    emit pane.modePicker()->activated(2);
    EXPECT_EQ(m_settings->value(PageThemeSettings::modeKey).toString(), "monochrome");
    EXPECT_TRUE(visible(pane.palettePicker()));
    EXPECT_TRUE(visible(pane.followsSystemSwitch()));
    // Nothing has been stored for this key by the test, so the checked switch shows the default.
    // The click further down therefore turns it off and stores false.
    EXPECT_TRUE(pane.followsSystemSwitch()->isChecked());

    pane.palettePicker()->setCurrentIndex(1);
    emit pane.palettePicker()->activated(1);
    EXPECT_EQ(m_settings->value(PageThemeSettings::paletteKey).toString(), "sepia");
    pane.followsSystemSwitch()->click();
    EXPECT_EQ(m_settings->value(PageThemeSettings::followsSystemKey).toBool(), false);

    // Off hides the palette without changing it; back to Paper and Ink shows Sepia again.
    pane.modePicker()->setCurrentIndex(0);
    emit pane.modePicker()->activated(0);
    EXPECT_FALSE(visible(pane.palettePicker()));
    EXPECT_FALSE(visible(pane.followsSystemSwitch()));
    EXPECT_EQ(m_settings->value(PageThemeSettings::paletteKey).toString(), "sepia");
    m_settings->setValue(PageThemeSettings::modeKey, "monochrome");  // written elsewhere: followed live
    // The palette stayed stored while it was hidden, so returning to this mode brings the earlier
    // choice back.
    EXPECT_EQ(pane.palettePicker()->currentText(), "Sepia");
    EXPECT_TRUE(visible(pane.palettePicker()));

    // An unknown stored mode selects nothing and keeps the switch.
    m_settings->setValue(PageThemeSettings::modeKey, "dusk");
    // An index of -1 leaves the picker blank. The last check matters as much: the pane must not
    // replace a stored value that it does not recognise, so "dusk" is still there afterwards.
    EXPECT_EQ(pane.modePicker()->currentIndex(), -1);
    EXPECT_FALSE(visible(pane.palettePicker()));
    EXPECT_TRUE(visible(pane.followsSystemSwitch()));
    EXPECT_EQ(m_settings->value(PageThemeSettings::modeKey).toString(), "dusk");
}

TEST_F(SettingsViewTest, LocationSectionFollowsTheOpenLibrary)
{
    openEmptyLibrary();
    LibraryLocationSection section(ws());
    section.resize(700, 120);
    section.show();
    // The field shows the path with the platform's own separators, while the reveal below is given
    // the path as root() returns it.
    EXPECT_EQ(section.pathField()->text(), QDir::toNativeSeparators(root()));
    EXPECT_TRUE(section.pathField()->isReadOnly());
    EXPECT_LE(section.pathField()->maximumWidth(), LibraryLocationSection::pathMaximumWidth);
    ASSERT_TRUE(section.revealButton()->isVisibleTo(&section));
    EXPECT_EQ(section.revealButton()->text(), "Reveal in File Manager");
    test::click(section.revealButton());
    EXPECT_EQ(revealer_->revealed, std::vector<QString>{root()});

    // A very long path stays one line no wider than the limit, and all of it can be copied.
    EXPECT_EQ(libraryLocationSectionState(QString("/a").repeated(300)).pathText, QString("/a").repeated(300));
    test::click(section.locationActions()->openButton());
    ASSERT_EQ(chooser_->requests.size(), 1u);
    EXPECT_EQ(chooser_->requests[0].prompt, "Open Existing Library");
}

TEST(LibraryRevealTest, ARevealThatNothingCouldShowOpensAWindowNamingTheFolder)
{
    FakeFileRevealer revealer;
    // Makes the fake report that this folder could not be shown, which is what leads to the
    // message window.
    revealer.failsWithFolder = QStringLiteral("/x/Other/library");
    ShellDesktopServices::installRevealer(&revealer);
    QWidget window;
    auto* button = new LibraryFolderRevealButton("/x/Other/library", LibraryFolderRevealButton::Presentation::path, &window);
    window.show();
    test::click(button);
    // The services hold a plain pointer to the local revealer, so it has to be taken out before
    // the test ends. It is done ahead of the assertions because a failing ASSERT returns at once
    // and would skip a later reset.
    ShellDesktopServices::installRevealer(nullptr);
    // The alert is found as a child of the window, and the test gets this far because showing it
    // does not block. It is modal to that window alone and closes with Escape.
    auto* alert = window.findChild<QMessageBox*>();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->text(), revealFailureMessage("/x/Other/library"));
    EXPECT_TRUE(alert->text().contains("/x/Other/library"));
    QTest::keyClick(alert, Qt::Key_Escape);
    EXPECT_FALSE(alert->isVisible());
}

TEST(LibraryRevealTest, ButtonLooksAndWhatItReveals)
{
    FakeFileRevealer revealer;
    ShellDesktopServices::installRevealer(&revealer);
    LibraryFolderRevealButton title("/x/Other/library", LibraryFolderRevealButton::Presentation::title);
    LibraryFolderRevealButton path("/x/Other/library", LibraryFolderRevealButton::Presentation::path);
    EXPECT_EQ(title.text(), "Reveal Library Folder");
    // The label stays "Quirefold/library" although the folder is /x/Other/library, so the text is
    // not taken from the path. The click still reveals the folder that was passed in.
    EXPECT_EQ(path.text(), "Quirefold/library");
    for (LibraryFolderRevealButton* button : {&title, &path}) {
        // Both looks share one accessible name and description, so a screen reader announces the
        // same action whichever text is visible.
        EXPECT_EQ(button->accessibleName(), "Open Library Folder");
        EXPECT_EQ(button->accessibleDescription(), "Open Quirefold/library in the file manager");
        test::click(button);
    }
    // One entry per button, in click order, shows that a click reveals the folder exactly once.
    EXPECT_EQ(revealer.revealed, (std::vector<QString>{"/x/Other/library", "/x/Other/library"}));
    ShellDesktopServices::installRevealer(nullptr);
    EXPECT_EQ(libraryLocationSectionState(std::nullopt),
              (LibraryLocationSectionState{"No library selected", std::nullopt}));
}

}  // namespace
}  // namespace qf
