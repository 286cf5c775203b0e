/*
 * Checks the update controls as plain state values, as live widgets and as alerts for a check
 * result. The fixture builds a model over a settings file in a temporary directory, with a driver
 * that shows nothing; tests then change the settings, the model or a switch and read the effect on
 * another side. A model must exist before the widgets built on it. The alert tests need no model
 * and pass hand-built results straight to the content function and the standard driver.
 */
#include "UpdateTestSupport.h"

#include "platform/core/Settings.h"
#include "platform/updates/UpdateAlert.h"
#include "platform/updates/UpdateControls.h"
#include "platform/updates/UpdaterModel.h"
#include "platform/updates/UpdatesSettingsSection.h"
#include "support/FakeUrlOpener.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qf {
namespace {

using test::betaUpdatesKey;
const QString kCheckTitle = QStringLiteral("Check for Updates\u2026");

class NullDriver : public UpdateUserDriver {
public:
    void showCheckResult(const UpdateCheckResult&, bool, const QString&) override {}
};

class UpdateControlsTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on settings without
    // its own directory.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // With configured false the bundle holds neither feed URL nor key; with starting false the
    // updater waits for startUpdater(). The model gets the address of m_driver, so it must die
    // before the fixture, which a local unique_ptr in the test body ensures.
    std::unique_ptr<UpdaterModel> makeModel(bool configured, bool starting = true)
    {
        QVariantMap info;
        if (configured) {
            // A feed nobody serves: these tests never start a check.
            info.insert(AppBundle::updateFeedURLKey, QStringLiteral("https://example.org/feed.xml"));
            info.insert(AppBundle::updatePublicKeyKey, m_key.publicKeyBase64());
        }
        auto model = std::make_unique<UpdaterModel>(starting, betaUpdatesKey, AppBundle{info}, m_settings, &m_driver);
        // Delivers whatever construction left in the event queue, so a test begins with a settled
        // model.
        QCoreApplication::processEvents();
        return model;
    }

    // Must stay above m_settings: members initialise in declaration order and the settings path
    // comes from this directory. Destruction runs in reverse, so the settings object goes before
    // the directory does.
    QTemporaryDir m_dir;
    Settings m_settings{std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat)};
    test::TestSigningKey m_key;
    NullDriver m_driver;
};

TEST_F(UpdateControlsTest, AnUnconfiguredModelHidesTheSectionAndDisablesTheButtonForGood)
{
    auto model = makeModel(false);
    EXPECT_EQ(updatesSectionState(*model, true), std::nullopt);
    EXPECT_EQ(checkForUpdatesButtonState(*model), (UpdateButtonState{kCheckTitle, false}));

    UpdatesSettingsSection section(*model, true);
    // Even an explicit show() has to leave the section of an unconfigured model hidden, while the
    // button stays readable but disabled.
    section.show();
    EXPECT_FALSE(section.isVisible());
    CheckForUpdatesButton button(*model);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.text(), kCheckTitle);
}

TEST_F(UpdateControlsTest, TheSectionListsItsControlsInOrder)
{
    auto model = makeModel(true);
    // Written after the model was built, so the expected true below proves that the state follows
    // later writes. Nothing writes the automatic setting, hence its false.
    m_settings.setValue(betaUpdatesKey, true);
    EXPECT_EQ(updatesSectionState(*model, true),
              (UpdatesSectionState{QStringLiteral("Updates"),
                                   {QStringLiteral("Check for updates automatically"), false},
                                   UpdateSwitchState{QStringLiteral("Receive beta updates"), true},
                                   {kCheckTitle, true}}));
    // Without the beta option the switch is absent from the state, which differs from a switch
    // that is present and off.
    EXPECT_EQ(updatesSectionState(*model, false)->betaUpdates, std::nullopt);
    EXPECT_EQ(checkForUpdatesButtonState(*model), (UpdateButtonState{kCheckTitle, true}));
}

TEST_F(UpdateControlsTest, ButtonsFollowWhetherACheckCanStart)
{
    // Configured but not started: unlike the unconfigured case, the section shows and only its
    // button is disabled.
    auto model = makeModel(true, false);
    EXPECT_FALSE(updatesSectionState(*model, false)->checkButton.isEnabled);

    UpdatesSettingsSection section(*model, false);
    CheckForUpdatesButton button(*model);
    section.show();
    EXPECT_TRUE(section.isVisible());
    EXPECT_FALSE(section.checkButton()->isEnabled());
    EXPECT_FALSE(button.isEnabled());

    // Both widgets already exist at this point, so they have to pick up the change themselves;
    // processEvents() delivers any queued notification before the checks.
    model->controller()->startUpdater();
    QCoreApplication::processEvents();
    EXPECT_TRUE(section.checkButton()->isEnabled());
    EXPECT_TRUE(button.isEnabled());
}

TEST_F(UpdateControlsTest, TheSwitchesWriteTheModelAndReadItBack)
{
    m_settings.setValue(Updater::lastCheckDateKey, currentDate());  // no automatic check falls due here
    auto model = makeModel(true);
    UpdatesSettingsSection section(*model, true);
    section.show();
    EXPECT_EQ(section.title(), QStringLiteral("Updates"));
    EXPECT_EQ(section.automaticChecksSwitch()->text(), QStringLiteral("Check for updates automatically"));
    ASSERT_NE(section.betaUpdatesSwitch(), nullptr);
    EXPECT_EQ(section.betaUpdatesSwitch()->text(), QStringLiteral("Receive beta updates"));
    EXPECT_EQ(section.checkButton()->text(), kCheckTitle);

    // The settings file is new, so the switch starts off and one click turns it on. The choice
    // must reach both the stored value and the channel set that the delegate reports.
    section.betaUpdatesSwitch()->click();
    EXPECT_EQ(m_settings.value(betaUpdatesKey).toBool(), true);
    EXPECT_EQ(model->delegate().allowedChannels(model->controller()->updater()), QSet<QString>{QStringLiteral("beta")});

    section.automaticChecksSwitch()->click();
    EXPECT_TRUE(model->automaticallyChecksForUpdates());

    // A write from elsewhere shows at once.
    model->setReceiveBetaUpdates(false);
    // The click above left this switch on, so an unchecked state can only come from the model's
    // write.
    EXPECT_FALSE(section.betaUpdatesSwitch()->isChecked());

    UpdatesSettingsSection withoutBeta(*model, false);
    EXPECT_EQ(withoutBeta.betaUpdatesSwitch(), nullptr);
}

TEST(UpdateAlertTest, ContentOfEachResult)
{
    const UpdateItem item{QStringLiteral("1.4"), std::nullopt, QUrl(QStringLiteral("https://example.org/get")), {}};
    const UpdateCheckResult available{UpdateCheckResult::Kind::updateAvailable, item, {}};
    const UpdateCheckResult upToDate{UpdateCheckResult::Kind::upToDate, std::nullopt, {}};
    const UpdateCheckResult failed{UpdateCheckResult::Kind::failed, std::nullopt, QStringLiteral("Why.")};

    // The second argument separates a check the user asked for from an automatic one. An available
    // update yields content even with false; the other two kinds do so only with true.
    const auto offer = updateAlertContent(available, false, QStringLiteral("1.0"));
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->text, QStringLiteral("Quirefold 1.4 is available."));
    EXPECT_EQ(offer->openButtonTitle, QStringLiteral("Open Download Page"));
    EXPECT_EQ(offer->downloadPage, item.downloadPage);
    EXPECT_EQ(offer->closeButtonTitle, QStringLiteral("Close"));

    EXPECT_EQ(updateAlertContent(upToDate, true, QStringLiteral("1.0"))->text, QStringLiteral("You’re up to date."));
    EXPECT_EQ(updateAlertContent(upToDate, true, QStringLiteral("1.0"))->openButtonTitle, std::nullopt);
    EXPECT_EQ(updateAlertContent(failed, true, QStringLiteral("1.0"))->text, QStringLiteral("The update check failed."));
    EXPECT_EQ(updateAlertContent(failed, true, QStringLiteral("1.0"))->informativeText, QStringLiteral("Why."));
    // Automatic checks speak up only for a newer version.
    EXPECT_EQ(updateAlertContent(upToDate, false, QStringLiteral("1.0")), std::nullopt);
    EXPECT_EQ(updateAlertContent(failed, false, QStringLiteral("1.0")), std::nullopt);
}

TEST(UpdateAlertTest, TheStandardDriverShowsOneDialogAtATime)
{
    StandardUserDriver driver;
    const UpdateItem item{QStringLiteral("1.4"), std::nullopt, QUrl(QStringLiteral("https://example.org/get")), {}};
    driver.showCheckResult({UpdateCheckResult::Kind::updateAvailable, item, {}}, true, QStringLiteral("1.0"));
    // showCheckResult() returns while the dialog is still open, so the test can inspect it and
    // click its buttons directly.
    QMessageBox* first = driver.currentAlert();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->text(), QStringLiteral("Quirefold 1.4 is available."));
    QStringList titles;
    for (QAbstractButton* button : first->buttons())
        titles << button->text();
    // Sorted so that the comparison does not depend on the order in which the message box returns
    // its buttons.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Close"), QStringLiteral("Open Download Page")}));

    // The open button hands the page to the browser and closes the dialog.
    test::FakeUrlOpener browser;
    for (QAbstractButton* button : first->buttons())
        if (button->text() == QStringLiteral("Open Download Page"))
            button->click();
    EXPECT_EQ(browser.opened, std::vector<QUrl>{item.downloadPage});
    EXPECT_FALSE(first->isVisible());

    // The click only hid the old dialog. QPointer becomes null once its object is destroyed, so
    // the check after the next call proves that the old dialog was deleted before that call
    // returned; first must not be used from then on.
    const QPointer<QMessageBox> guard(first);
    driver.showCheckResult({UpdateCheckResult::Kind::failed, std::nullopt, QStringLiteral("<b>x</b>")}, true,
                           QStringLiteral("1.0"));
    EXPECT_TRUE(guard.isNull());
    ASSERT_NE(driver.currentAlert(), nullptr);
    EXPECT_EQ(driver.currentAlert()->buttons().size(), 1);
    // The markup comes back character for character, neither stripped nor escaped on its way into
    // the dialog.
    EXPECT_EQ(driver.currentAlert()->informativeText(), QStringLiteral("<b>x</b>"));

    // An automatic up-to-date result has no content, so the failure dialog remains the current
    // alert.
    driver.showCheckResult({UpdateCheckResult::Kind::upToDate, std::nullopt, {}}, false, QStringLiteral("1.0"));
    EXPECT_EQ(driver.currentAlert()->text(), QStringLiteral("The update check failed."));  // nothing new shown
}

}  // namespace
}  // namespace qf

