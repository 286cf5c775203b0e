/*
 * Checks how an UpdaterModel passes settings, commands and results between a settings store, an
 * updater and a user driver. A fixture builds the model from an in-memory bundle, with settings in
 * a temporary INI file, a local HTTP server for the feed and a driver that only records what it is
 * given. The can-check value travels from the updater to the model through the event queue, so
 * tests process events between starting the updater and reading the model.
 */
#include "UpdateTestSupport.h"

#include "platform/core/Settings.h"
#include "platform/updates/UpdaterModel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace qf {
namespace {

using test::feedItem;
using test::feedWithItems;

using test::betaUpdatesKey;

// Takes the place of a user interface: results pile up in arrival order, so a test can wait for
// the list to grow and then look at the newest entry.
class RecordingDriver : public UpdateUserDriver {
public:
    struct Shown {
        UpdateCheckResult result;
        bool userInitiated;
    };
    std::vector<Shown> shown;
    void showCheckResult(const UpdateCheckResult& result, bool userInitiated, const QString&) override
    {
        shown.push_back({result, userInitiated});
    }
};

// An invalid variant leaves its key out of the bundle altogether, so `{}` tests a missing entry
// while a blank string tests one that is present but unusable.
AppBundle bundleWith(const QVariant& feed, const QVariant& key, const QString& version = QStringLiteral("1.0"))
{
    QVariantMap info;
    info.insert(AppBundle::shortVersionKey, version);
    if (feed.isValid())
        info.insert(AppBundle::updateFeedURLKey, feed);
    if (key.isValid())
        info.insert(AppBundle::updatePublicKeyKey, key);
    return AppBundle{info};
}

class UpdaterModelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Pass false for `starting` to have the updater built but not started; the test then calls
    // startUpdater() itself and can watch what that sets off.
    std::unique_ptr<UpdaterModel> configuredModel(bool starting = true)
    {
        return std::make_unique<UpdaterModel>(
            starting, betaUpdatesKey,
            bundleWith(m_server.url(QStringLiteral("/feed.xml")).toString(), m_key.publicKeyBase64()), m_settings,
            &m_driver);
    }
    std::unique_ptr<UpdaterModel> unconfiguredModel(const AppBundle& bundle)
    {
        return std::make_unique<UpdaterModel>(true, betaUpdatesKey, bundle, m_settings, &m_driver);
    }

    // Declared before the settings, whose file path comes from it; destruction runs in reverse, so
    // the settings object goes before its directory is removed.
    QTemporaryDir m_dir;
    Settings m_settings{std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat)};
    test::TestSigningKey m_key;
    test::TestHttpServer m_server;
    RecordingDriver m_driver;
};

TEST_F(UpdaterModelTest, WithoutFeedOrKeyTheModelStaysUnconfigured)
{
    const QString feed = QStringLiteral("https://example.org/feed.xml");
    const AppBundle bundles[] = {
        AppBundle{},
        bundleWith({}, m_key.publicKeyBase64()),
        bundleWith(QStringLiteral("  "), m_key.publicKeyBase64()),
        bundleWith(QStringLiteral("\n"), m_key.publicKeyBase64()),  // a lone line break is no address
        bundleWith(QStringLiteral(" $(UPDATE_FEED) "), m_key.publicKeyBase64()),
        bundleWith(feed, {}),
        bundleWith(feed, QStringLiteral("\t")),
    };
    for (const AppBundle& bundle : bundles) {
        // A new model for each bundle starts its revision at 0, which is why one write gives
        // exactly 1 below.
        auto model = unconfiguredModel(bundle);
        QCoreApplication::processEvents();
        EXPECT_EQ(model->controller(), nullptr);
        EXPECT_FALSE(model->canCheckForUpdates());
        model->setAutomaticallyChecksForUpdates(true);
        EXPECT_FALSE(model->automaticallyChecksForUpdates());
        EXPECT_EQ(model->stored(), 1);  // the write still counts
        model->checkForUpdates();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(m_driver.shown.empty());
    // The switch was set seven times, once per bundle, yet none of those writes may reach the
    // stored settings.
    EXPECT_FALSE(m_settings.contains(Updater::automaticChecksKey));
}

TEST_F(UpdaterModelTest, AConfiguredModelFollowsTheUpdatersCanCheckValue)
{
    auto model = std::make_unique<UpdaterModel>(
        false, betaUpdatesKey,
        bundleWith(QStringLiteral("  ") + m_server.url(QStringLiteral("/feed.xml")).toString() + QStringLiteral("\n"),
                   m_key.publicKeyBase64()),
        m_settings, &m_driver);
    ASSERT_NE(model->controller(), nullptr);
    // The trimmed address is what the updater uses.
    EXPECT_EQ(model->controller()->updater().configuration().feedURL, m_server.url(QStringLiteral("/feed.xml")).toString());

    QSignalSpy changes(model.get(), &UpdaterModel::canCheckForUpdatesChanged);
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->canCheckForUpdates());
    EXPECT_EQ(changes.count(), 0);  // the initial false changes nothing

    model->controller()->startUpdater();
    EXPECT_FALSE(model->canCheckForUpdates());  // arrives through the event queue
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->canCheckForUpdates());
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(UpdaterModelTest, SettingWritesIncreaseTheRevisionEveryTime)
{
    auto model = configuredModel();
    QSignalSpy revisions(model.get(), &UpdaterModel::storedChanged);

    model->setReceiveBetaUpdates(true);
    EXPECT_EQ(m_settings.value(betaUpdatesKey).toBool(), true);
    EXPECT_TRUE(model->receiveBetaUpdates());
    EXPECT_EQ(model->stored(), 1);
    // Writing the value it already has still counts, 1 to 2: the revision numbers writes, not
    // changes.
    model->setReceiveBetaUpdates(true);
    EXPECT_EQ(model->stored(), 2);

    model->setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(model->automaticallyChecksForUpdates());
    EXPECT_EQ(model->stored(), 3);
    EXPECT_EQ(revisions.count(), 3);
}

TEST_F(UpdaterModelTest, TheDelegateOffersBetaOnlyWhileThePreferenceIsOn)
{
    auto model = configuredModel();
    const Updater& updater = model->controller()->updater();
    EXPECT_TRUE(model->delegate().allowedChannels(updater).isEmpty());
    // Stored directly, past the model's setter: text that is no boolean has to read as off and not
    // open the beta channel.
    m_settings.setValue(betaUpdatesKey, QStringLiteral("garbage"));
    EXPECT_TRUE(model->delegate().allowedChannels(updater).isEmpty());
    model->setReceiveBetaUpdates(true);
    EXPECT_EQ(model->delegate().allowedChannels(updater), QSet<QString>{QStringLiteral("beta")});
    model->setReceiveBetaUpdates(false);
    EXPECT_TRUE(model->delegate().allowedChannels(updater).isEmpty());
}

TEST_F(UpdaterModelTest, UserChecksShowTheirResultAndTheBetaChannelFollowsThePreference)
{
    // Both versions are newer than the bundle's 1.0, so the version offered tells whether beta
    // items were considered: 1.1 without them, 1.5 with them.
    const QByteArray feed = feedWithItems({feedItem("1.1"), feedItem("1.5", "beta")});
    m_server.set(QStringLiteral("/feed.xml"), {200, feed});
    m_server.set(QStringLiteral("/feed.xml.sig"), {200, m_key.sign(feed)});
    auto model = configuredModel();
    QCoreApplication::processEvents();
    ASSERT_TRUE(model->canCheckForUpdates());

    const auto checkAndWait = [&] {
        // The count is taken before the check starts, so a result delivered at once would still
        // end the wait.
        const std::size_t before = m_driver.shown.size();
        model->checkForUpdates();
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_driver.shown.size() > before; }, 5000));
        QCoreApplication::processEvents();
    };
    checkAndWait();
    ASSERT_EQ(m_driver.shown.size(), 1u);
    EXPECT_TRUE(m_driver.shown[0].userInitiated);
    EXPECT_EQ(m_driver.shown[0].result.item->version, QStringLiteral("1.1"));

    model->setReceiveBetaUpdates(true);
    checkAndWait();
    ASSERT_EQ(m_driver.shown.size(), 2u);
    EXPECT_EQ(m_driver.shown[1].result.item->version, QStringLiteral("1.5"));
    EXPECT_TRUE(model->canCheckForUpdates());
}

TEST_F(UpdaterModelTest, ACanCheckReportAfterTheModelIsGoneIsDropped)
{
    // A model that stays gets the report through its event queue, not at once.
    auto kept = configuredModel(false);
    kept->controller()->startUpdater();
    EXPECT_FALSE(kept->canCheckForUpdates());
    QCoreApplication::processEvents();
    EXPECT_TRUE(kept->canCheckForUpdates());

    auto model = configuredModel(false);
    // The spy sits on the updater itself and so proves the report was sent before the model went
    // away; without it the test could pass with nothing queued.
    QSignalSpy reported(&model->controller()->updater(), &Updater::canCheckForUpdatesChanged);
    model->controller()->startUpdater();  // the report waits in the queue
    ASSERT_EQ(reported.count(), 1);
    EXPECT_TRUE(reported.at(0).at(0).toBool());
    // QPointer turns null when its QObject is destroyed, so it can still be asked after reset().
    QPointer<UpdaterModel> gone = model.get();
    model.reset();
    QCoreApplication::processEvents();  // must not reach the destroyed model
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(kept->canCheckForUpdates());
}

}  // namespace
}  // namespace qf
