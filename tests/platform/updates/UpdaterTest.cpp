/*
 * Runs the updater against a local HTTP server and checks what it reports for good, broken, slow,
 * oversized and redirected feeds, and when it checks by itself. A check loads the feed, then its
 * signature from the address with ".sig" added, and ends in a checkFinished signal holding the
 * result and whether the user asked. Tests fill the server's table, start an updater and read that
 * signal through check(); for automatic checks they wait on the signal themselves. Timing tests
 * replace the wall clock, so the expected delays can be worked out.
 */
#include "UpdateTestSupport.h"

#include "platform/core/Settings.h"
#include "platform/updates/Updater.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qf {
namespace {

using test::feedItem;
using test::feedWithItems;
using Kind = UpdateCheckResult::Kind;

class FixedChannels : public UpdaterDelegate {
public:
    QSet<QString> channels;
    mutable int calls = 0;
    QSet<QString> allowedChannels(const Updater&) const override
    {
        ++calls;
        return channels;
    }
};

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // The updater comes back already started, so settings that start() should see, such as the
    // automatic-check switch, have to be written before this call. It gets the address of
    // m_channels, so later changes to that set reach it.
    std::unique_ptr<Updater> makeUpdater(const QString& feedURL, const QString& currentVersion = QStringLiteral("1.0"))
    {
        auto updater = std::make_unique<Updater>(UpdaterConfiguration{feedURL, m_key.publicKeyBase64()},
                                                 currentVersion, m_settings, &m_channels);
        updater->setTimeoutMs(5000);  // generous: only the timeout test waits for it
        updater->start();
        return updater;
    }

    // Feed and signature are separate arguments so that a test can pair a feed with a signature
    // that does not belong to it. A further call replaces the earlier answers for both paths.
    void serveFeed(const QByteArray& feed, const QByteArray& signature)
    {
        m_server.set(QStringLiteral("/feed.xml"), {200, feed});
        m_server.set(QStringLiteral("/feed.xml.sig"), {200, signature});
    }
    void serveSignedFeed(const QByteArray& feed) { serveFeed(feed, m_key.sign(feed)); }

    UpdateCheckResult check(Updater& updater)
    {
        QSignalSpy finished(&updater, &Updater::checkFinished);
        updater.checkForUpdates();
        // A check may finish inside checkForUpdates(), and waiting then would be for a second
        // signal that does not come; hence the look at the spy first.
        if (finished.isEmpty() && !finished.wait(5000)) {
            ADD_FAILURE() << "the check did not finish";
            return {};
        }
        EXPECT_TRUE(finished.at(0).at(1).toBool());  // user-initiated
        return finished.at(0).at(0).value<UpdateCheckResult>();
    }

    QTemporaryDir m_dir;
    Settings m_settings{std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat)};
    test::TestSigningKey m_key;
    test::TestHttpServer m_server;
    FixedChannels m_channels;
};

TEST_F(UpdaterTest, ASignedFeedWithANewerVersionOffersIt)
{
    // The newest version stands in the middle, so taking the first or the last item would not give
    // 1.4.
    serveSignedFeed(feedWithItems({feedItem("1.0"), feedItem("1.4"), feedItem("1.2")}));
    auto updater = makeUpdater(m_server.url(QStringLiteral("/feed.xml")).toString());

    const UpdateCheckResult result = check(*updater);
    ASSERT_EQ(result.kind, Kind::updateAvailable) << result.message.toStdString();
    EXPECT_EQ(result.item->version, QStringLiteral("1.4"));
    EXPECT_EQ(result.item->downloadPage, QUrl(QStringLiteral("https://example.org/download")));
    // The delegate is asked once per check, not once per item: three items, one call.
    EXPECT_EQ(m_channels.calls, 1);
    EXPECT_TRUE(updater->canCheckForUpdates());
}

TEST_F(UpdaterTest, NoNewerVersionIsUpToDate)
{
    // 1.0.0 against the running 1.0 counts as equal, so a longer spelling of the same version is
    // not an update.
    serveSignedFeed(feedWithItems({feedItem("0.9"), feedItem("1.0.0")}));
    auto updater = makeUpdater(m_server.url(QStringLiteral("/feed.xml")).toString(), QStringLiteral("1.0"));
    EXPECT_EQ(check(*updater), (UpdateCheckResult{Kind::upToDate, std::nullopt, {}}));
}

TEST_F(UpdaterTest, BetaItemsAreOfferedOnlyWhenTheChannelIsAllowed)
{
    serveSignedFeed(feedWithItems({feedItem("1.1"), feedItem("2.0b1", "beta")}));
    auto updater = makeUpdater(m_server.url(QStringLiteral("/feed.xml")).toString());

    EXPECT_EQ(check(*updater).item->version, QStringLiteral("1.1"));
    // Changed under the same updater: the channels are asked for anew at the next check, so no
    // restart is needed.
    m_channels.channels = {QStringLiteral("beta")};
    EXPECT_EQ(check(*updater).item->version, QStringLiteral("2.0b1"));
}

TEST_F(UpdaterTest, AFeedWhoseSignatureFailsIsIgnored)
{
    const QByteArray feed = feedWithItems({feedItem("9.0")});
    const test::TestSigningKey stranger;
    // A sound signature by another key, this key's signature over the feed plus one space, and
    // text far too short for the 64 bytes of an Ed25519 signature all have to give the same
    // message.
    const struct {
        const char* label;
        QByteArray signature;
    } cases[] = {
        {"other key", stranger.sign(feed)},
        {"other bytes", m_key.sign(feed + " ")},
        {"garbage", "garbage"},
    };
    auto updater = makeUpdater(m_server.url(QStringLiteral("/feed.xml")).toString());
    for (const auto& c : cases) {
        serveFeed(feed, c.signature);
        EXPECT_EQ(check(*updater), (UpdateCheckResult{Kind::failed, std::nullopt,
                                                      QStringLiteral("The update feed's signature is not valid.")}))
            << c.label;
    }

    // A signature that cannot be fetched has its own message, apart from one that is fetched and
    // does not match; only the start is compared because the reason follows.
    m_server.set(QStringLiteral("/feed.xml.sig"), {404, "missing"});
    const UpdateCheckResult missing = check(*updater);
    EXPECT_EQ(missing.kind, Kind::failed);
    EXPECT_TRUE(missing.message.startsWith(QStringLiteral("The update feed's signature could not be loaded.")));
}

TEST_F(UpdaterTest, SignedButBrokenFeedsFailWithTheirReason)
{
    auto updater = makeUpdater(m_server.url(QStringLiteral("/feed.xml")).toString());

    serveSignedFeed("not xml at all");
    UpdateCheckResult result = check(*updater);
    EXPECT_EQ(result.kind, Kind::failed);
    EXPECT_TRUE(result.message.startsWith(QStringLiteral("The update feed is not valid XML"))) << result.message.toStdString();

    // Well-formed XML whose one item has an empty version; such an item does not count, which
    // leaves the feed with nothing to offer.
    serveSignedFeed(feedWithItems({feedItem(QByteArray())}));
    EXPECT_EQ(check(*updater).message, QStringLiteral("The update feed lists no version with a download page."));
}

TEST_F(UpdaterTest, AServerThatDoesNotAnswerInTimeFails)
{
    m_server.set(QStringLiteral("/feed.xml"), {200, {}, false});
    auto updater = makeUpdater(m_server.url(QStringLiteral("/feed.xml")).toString());
    updater->setTimeoutMs(150);

    // Placed after makeUpdater(), so the change to true made by start() is not counted: the two
    // signals are false when the check begins and true when it ends.
    QSignalSpy canCheck(updater.get(), &Updater::canCheckForUpdatesChanged);
    const UpdateCheckResult result = check(*updater);
    EXPECT_EQ(result.kind, Kind::failed);
    EXPECT_EQ(result.message,
              QStringLiteral("The update feed could not be loaded. The update server did not answer in time."));
    // No check could start while this one ran; afterwards one can.
    ASSERT_EQ(canCheck.count(), 2);
    EXPECT_FALSE(canCheck.at(0).at(0).toBool());
    EXPECT_TRUE(canCheck.at(1).at(0).toBool());
}

TEST_F(UpdaterTest, AnOversizedFeedIsRefused)
{
    // One byte over the limit is the smallest size that has to be refused. The content does not
    // matter, since the download is turned down before it is parsed.
    serveSignedFeed(QByteArray(kMaxUpdateFeedBytes + 1, ' '));
    auto updater = makeUpdater(m_server.url(QStringLiteral("/feed.xml")).toString());
    const UpdateCheckResult result = check(*updater);
    EXPECT_EQ(result.kind, Kind::failed);
    EXPECT_EQ(result.message, QStringLiteral("The update feed could not be loaded. The download is larger than 1024 KiB."));
    // The signature is asked for after the feed has loaded, so a refused feed costs no second
    // request.
    EXPECT_EQ(m_server.requests(QStringLiteral("/feed.xml.sig")), 0);
}

TEST_F(UpdaterTest, AServerTricklingBytesMeetsTheCheckDeadline)
{
    // A byte every 20 ms never trips a timeout of inactivity; the whole body would take 20 s.
    test::TestHttpServer::Response trickle{200, QByteArray(1000, ' ')};
    trickle.trickleMs = 20;
    m_server.set(QStringLiteral("/feed.xml"), trickle);
    auto updater = makeUpdater(m_server.url(QStringLiteral("/feed.xml")).toString());
    // About ten bytes arrive in 200 ms, each one a sign of life, so it takes a deadline for the
    // whole check to end this.
    updater->setTimeoutMs(200);
    EXPECT_EQ(check(*updater).message,
              QStringLiteral("The update feed could not be loaded. The update server did not answer in time."));
    EXPECT_TRUE(updater->canCheckForUpdates());
}

TEST_F(UpdaterTest, ADeclaredLengthOverTheLimitIsRefusedAtOnce)
{
    // The headers promise 10 MB and then nothing comes.
    test::TestHttpServer::Response promise{200, {}};
    // With no body on the way, the refusal has to come from the Content-Length header; an updater
    // that counted received bytes alone would end with the time-out message.
    promise.declaredLength = 10'000'000;
    m_server.set(QStringLiteral("/feed.xml"), promise);
    auto updater = makeUpdater(m_server.url(QStringLiteral("/feed.xml")).toString());
    EXPECT_EQ(check(*updater).message,
              QStringLiteral("The update feed could not be loaded. The download is larger than 1024 KiB."));
}

TEST_F(UpdaterTest, AnAnswerThatIsNotTheDocumentFailsWithItsStatus)
{
    const QByteArray feed = feedWithItems({feedItem("1.4")});
    // A valid signature for the feed is in place, so a 302, 404 or 203 answer with the real feed
    // as its body would pass if the status were ignored.
    m_server.set(QStringLiteral("/feed.xml.sig"), {200, m_key.sign(feed)});
    auto updater = makeUpdater(m_server.url(QStringLiteral("/feed.xml")).toString());
    const QByteArray self = m_server.url(QStringLiteral("/feed.xml")).toEncoded();
    // Each /rN leads to the next, /r0 to /r1 and on to /r20. No address repeats, so the message
    // expected below shows that the number of hops is limited too.
    for (int i = 0; i < 20; ++i)
        m_server.set(QStringLiteral("/r%1").arg(i), {302, {}, true, m_server.url(QStringLiteral("/r%1").arg(i + 1)).toEncoded()});
    const struct {
        test::TestHttpServer::Response response;
        const char* message;
    } cases[] = {
        // A redirect loop, and a chain longer than any feed needs.
        {{302, {}, true, self}, "The update server redirected without reaching the feed."},
        {{302, {}, true, m_server.url(QStringLiteral("/r0")).toEncoded()},
         "The update server redirected without reaching the feed."},
        // A redirect without an address, with the feed as its body.
        {{302, feed}, "The update server answered with HTTP status 302."},
        {{404, feed}, "The update server answered with HTTP status 404."},
        {{204, {}}, "The update server answered with HTTP status 204."},
        {{203, feed}, "The update server answered with HTTP status 203."},
    };
    for (const auto& c : cases) {
        m_server.set(QStringLiteral("/feed.xml"), c.response);
        EXPECT_EQ(check(*updater).message, QStringLiteral("The update feed could not be loaded. ") + QString::fromUtf8(c.message))
            << c.response.status;
    }
}

// From HTTPS the only way on is HTTPS, even when the target is this computer. From plain HTTP on
// this computer, both HTTPS and another local address are allowed, and a remote plain address is
// not.
TEST(UpdaterRedirectTest, NeverFromHttpsToPlainHttp)
{
    const struct {
        const char* from;
        const char* to;
        bool allowed;
    } cases[] = {
        {"https://example.org/feed.xml", "https://cdn.example.org/feed.xml", true},
        {"https://example.org/feed.xml", "http://example.org/feed.xml", false},
        {"https://example.org/feed.xml", "http://127.0.0.1/feed.xml", false},
        {"https://example.org/feed.xml", "http://localhost/feed.xml", false},
        {"https://example.org/feed.xml", "ftp://example.org/feed.xml", false},
        {"http://127.0.0.1/feed.xml", "http://localhost/moved.xml", true},
        {"http://127.0.0.1/feed.xml", "http://example.org/feed.xml", false},
        {"http://127.0.0.1/feed.xml", "https://example.org/feed.xml", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isAllowedRedirect(QUrl(QString::fromLatin1(c.from)), QUrl(QString::fromLatin1(c.to))), c.allowed)
            << c.from << " -> " << c.to;
}

TEST_F(UpdaterTest, RedirectsAreFollowedOnlyToAllowedAddresses)
{
    const QByteArray feed = feedWithItems({feedItem("1.4")});
    m_server.set(QStringLiteral("/moved.xml"), {200, feed});
    // The signature stays beside the configured address: nothing is served at /moved.xml.sig, so
    // looking there would fail the check.
    m_server.set(QStringLiteral("/feed.xml.sig"), {200, m_key.sign(feed)});
    m_server.set(QStringLiteral("/feed.xml"), {302, {}, true, m_server.url(QStringLiteral("/moved.xml")).toEncoded()});
    auto updater = makeUpdater(m_server.url(QStringLiteral("/feed.xml")).toString());
    EXPECT_EQ(check(*updater).item->version, QStringLiteral("1.4"));

    m_server.set(QStringLiteral("/feed.xml"), {302, {}, true, "http://example.org/feed.xml"});
    EXPECT_EQ(check(*updater).message, QStringLiteral("The update feed could not be loaded. The update server "
                                                      "redirected to an address that is not HTTPS."));
}

TEST_F(UpdaterTest, PlainHttpIsRefusedExceptOnThisComputerAndBadKeysFail)
{
    const QString plain = QStringLiteral("http://example.org/feed.xml");
    EXPECT_EQ(check(*makeUpdater(plain)).message, QStringLiteral("The update feed address is not a valid HTTPS address."));
    EXPECT_EQ(check(*makeUpdater(QStringLiteral("not a url"))).message,
              QStringLiteral("The update feed address is not a valid HTTPS address."));

    // Four Base64 characters hold at most three bytes, and an Ed25519 public key has 32.
    Updater badKey(UpdaterConfiguration{m_server.url(QStringLiteral("/feed.xml")).toString(), QStringLiteral("a2V5")},
                   QStringLiteral("1.0"), m_settings, &m_channels);
    badKey.start();
    EXPECT_EQ(check(badKey).message, QStringLiteral("The update signing key is not a valid Ed25519 public key."));
    // The key is examined before anything is loaded, so a bad one causes no request.
    EXPECT_EQ(m_server.requests(QStringLiteral("/feed.xml")), 0);
}

TEST_F(UpdaterTest, ChecksWaitForStartAndDoNotOverlap)
{
    serveSignedFeed(feedWithItems({feedItem("1.0")}));
    Updater updater(UpdaterConfiguration{m_server.url(QStringLiteral("/feed.xml")).toString(), m_key.publicKeyBase64()},
                    QStringLiteral("1.0"), m_settings, &m_channels);
    QSignalSpy finished(&updater, &Updater::checkFinished);
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.checkForUpdates();
    EXPECT_EQ(m_server.requests(QStringLiteral("/feed.xml")), 0);

    updater.start();
    updater.checkForUpdates();
    updater.checkForUpdates();  // ignored: one runs
    ASSERT_TRUE(finished.wait(5000));
    // Gives a wrongly started second check time to reach the server before the counts are read.
    QTest::qWait(50);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(m_server.requests(QStringLiteral("/feed.xml")), 1);
}

TEST_F(UpdaterTest, AutomaticChecksAreKeptInTheSettingsAndScheduledDaily)
{
    auto updater = makeUpdater(m_server.url(QStringLiteral("/feed.xml")).toString());
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
    EXPECT_EQ(updater->scheduledCheckDelayMs(), std::nullopt);

    const ScopedClockOverride clock(1'000'000.0);
    // The last check was an hour ago by the fixed clock, so 23 of the 24 hours are left:
    // 82,800,000 ms, with a second's tolerance.
    m_settings.setValue(Updater::lastCheckDateKey, 1'000'000.0 - 3600.0);
    updater->setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(m_settings.boolValue(Updater::automaticChecksKey));
    ASSERT_TRUE(updater->scheduledCheckDelayMs().has_value());
    EXPECT_NEAR(double(*updater->scheduledCheckDelayMs()), 23.0 * 3600 * 1000, 1000.0);

    updater->setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(updater->scheduledCheckDelayMs(), std::nullopt);
}

TEST_F(UpdaterTest, AnAutomaticCheckIsQuietAndRecordsItsTime)
{
    serveSignedFeed(feedWithItems({feedItem("1.0")}));
    const ScopedClockOverride clock(2'000'000.0);
    m_settings.setValue(Updater::automaticChecksKey, true);
    auto updater = makeUpdater(m_server.url(QStringLiteral("/feed.xml")).toString());  // never checked: due now

    QSignalSpy finished(updater.get(), &Updater::checkFinished);
    // The test waits by itself, since check() would start a check in the user's name and expect
    // that flag to be true.
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_FALSE(finished.at(0).at(1).toBool());
    EXPECT_EQ(m_settings.value(Updater::lastCheckDateKey).toDouble(), 2'000'000.0);
    ASSERT_TRUE(updater->scheduledCheckDelayMs().has_value());
    EXPECT_GT(*updater->scheduledCheckDelayMs(), 86'000'000);
}

TEST_F(UpdaterTest, TimeAsleepCountsTowardsTheDailyCheck)
{
    serveSignedFeed(feedWithItems({feedItem("1.0")}));
    // The clock reads this variable by reference, so adding to it below moves the time the updater
    // sees.
    Date now = 3'000'000.0;
    const ScopedClockOverride clock([&now] { return now; });
    m_settings.setValue(Updater::automaticChecksKey, true);
    m_settings.setValue(Updater::lastCheckDateKey, now - 3600.0);
    Updater updater(UpdaterConfiguration{m_server.url(QStringLiteral("/feed.xml")).toString(), m_key.publicKeyBase64()},
                    QStringLiteral("1.0"), m_settings, &m_channels);
    // Set before start(). With a wake time of 10 ms the updater looks at the clock again soon
    // after the jump; the 23 hours it has left would not pass during the test.
    updater.setScheduleWakeMs(10);
    QSignalSpy finished(&updater, &Updater::checkFinished);
    updater.start();
    ASSERT_TRUE(updater.scheduledCheckDelayMs().has_value());
    EXPECT_EQ(*updater.scheduledCheckDelayMs(), 23 * 3600 * 1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0);

    // The computer sleeps for two days: the wall clock moves on, the timers do not.
    now += 2 * Updater::automaticCheckInterval;
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_FALSE(finished.at(0).at(1).toBool());
    // The check is dated with the time after the jump, so the next is due a full interval from
    // there, not from the old date.
    EXPECT_EQ(m_settings.value(Updater::lastCheckDateKey).toDouble(), now);
    EXPECT_EQ(updater.scheduledCheckDelayMs(), qint64(Updater::automaticCheckInterval * 1000));
}

// The delay is the interval less the time since the last check, kept between zero and one
// interval. With 1.5 seconds left it is 1500 ms; three days after the last check gives 0, not a
// negative number; a last check ten days ahead gives one day, not eleven.
TEST(AutomaticCheckDelayTest, ADayAfterTheLastCheck)
{
    const Date day = Updater::automaticCheckInterval;
    EXPECT_EQ(automaticCheckDelayMs(std::nullopt, 5000.0), 0);
    EXPECT_EQ(automaticCheckDelayMs(1000.0, 1000.0), qint64(day * 1000));
    EXPECT_EQ(automaticCheckDelayMs(1000.0, 1000.0 + day - 1.5), 1500);
    EXPECT_EQ(automaticCheckDelayMs(1000.0, 1000.0 + 3 * day), 0);
    EXPECT_EQ(automaticCheckDelayMs(1000.0 + 10 * day, 1000.0), qint64(day * 1000));  // clock went back
}

}  // namespace
}  // namespace qf
