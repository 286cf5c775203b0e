/*
 * Follows an update from feed bytes to an offer: parsing into items, comparing versions, choosing
 * the newest item that the allowed channels permit, verifying the signature over the raw bytes,
 * and reading feed URL and key from the bundle. Two helpers split the parser's result, one for
 * tests that expect items and one for those that expect an error. Each stage is called as a free
 * function on values built in the test, so the tests share no state.
 */
#include "UpdateTestSupport.h"

#include "platform/updates/FeedSignature.h"
#include "platform/updates/UpdateFeed.h"
#include "platform/updates/UpdaterConfiguration.h"

#include <gtest/gtest.h>

namespace qf {
namespace {

using test::feedItem;
using test::feedWithItems;

// A parse error is recorded as a non-fatal failure and yields an empty list, so tests that index
// the result assert its size first.
std::vector<UpdateItem> itemsOf(const QByteArray& feed)
{
    auto parsed = parseUpdateFeed(feed);
    if (const auto* error = std::get_if<UpdateFeedError>(&parsed)) {
        ADD_FAILURE() << error->message.toStdString();
        return {};
    }
    return std::get<std::vector<UpdateItem>>(parsed);
}

// A successful parse gives a null string, which fails a comparison with any expected message.
QString errorOf(const QByteArray& feed)
{
    auto parsed = parseUpdateFeed(feed);
    const auto* error = std::get_if<UpdateFeedError>(&parsed);
    return error ? error->message : QString();
}

TEST(UpdateFeedTest, ReadsItemsWithVersionChannelAndDownloadPage)
{
    const auto items = itemsOf(feedWithItems({feedItem("1.2"), feedItem("1.3b1", "beta", "https://example.org/beta")}));
    ASSERT_EQ(items.size(), 2u);
    // An item without a channel element has no channel at all, not an empty one. The last field is
    // the title, which feedItem builds from the version.
    EXPECT_EQ(items[0], (UpdateItem{QStringLiteral("1.2"), std::nullopt, QUrl(QStringLiteral("https://example.org/download")),
                                    QStringLiteral("Quirefold 1.2")}));
    EXPECT_EQ(items[1].channel, QStringLiteral("beta"));
    EXPECT_EQ(items[1].downloadPage, QUrl(QStringLiteral("https://example.org/beta")));
}

TEST(UpdateFeedTest, ElementsNestedDeepInsideAnItemAreReadWithoutRecursion)
{
    // Read one call per nesting level, 60,000 levels overflow the stack.
    constexpr int depth = 60000;
    QByteArray nested;
    // Opening and closing tags take 3 + 4 = 7 bytes per level, 420,000 in all, so the 480,000
    // reserved also cover the digit between them.
    nested.reserve(depth * 8);
    for (int i = 0; i < depth; ++i)
        nested += "<a>";
    nested += "2";
    for (int i = 0; i < depth; ++i)
        nested += "</a>";
    const QByteArray item = "<item><quirefold:version>1." + nested
                            + "</quirefold:version><link>https://example.org/download</link></item>";
    const auto items = itemsOf(feedWithItems({item, feedItem("1.3")}));
    ASSERT_EQ(items.size(), 2u);
    // The "1." in the version element and the "2" at the innermost level join into one text,
    // giving 1.2. The second item shows that reading resumes at the right level after all the
    // closing tags.
    EXPECT_EQ(items[0].version, QStringLiteral("1.2"));
    EXPECT_EQ(items[1].version, QStringLiteral("1.3"));
}

TEST(UpdateFeedTest, SkipsUnusableItemsButFailsWhenNoneIsLeft)
{
    // A null version makes feedItem leave the element out; the two spaces below produce an element
    // that holds only white space.
    const QByteArray noVersion = feedItem(QByteArray());
    const QByteArray blankVersion = feedItem("  ");
    // This item and the next carry 9.0, above the usable 1.1, so keeping either despite its link
    // scheme would change the result.
    const QByteArray fileLink = feedItem("9.0", {}, "file:///etc/passwd");
    const QByteArray customScheme = feedItem("9.0", {}, "quirefold://open");

    const auto items = itemsOf(feedWithItems({noVersion, feedItem("1.1"), fileLink, customScheme, blankVersion}));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].version, QStringLiteral("1.1"));

    EXPECT_EQ(errorOf(feedWithItems({noVersion, fileLink})),
              QStringLiteral("The update feed lists no version with a download page."));
    // No items at all is a success, whereas items of which none is usable are an error. itemsOf
    // reports a failure on any parse error, so this line checks both success and emptiness.
    EXPECT_TRUE(itemsOf(feedWithItems({})).empty());  // an empty feed offers nothing newer
}

TEST(UpdateFeedTest, TextThatIsNotAnRssDocumentFails)
{
    EXPECT_TRUE(errorOf("this is not xml").startsWith(QStringLiteral("The update feed is not valid XML")));
    EXPECT_TRUE(errorOf("<rss><channel><item>").startsWith(QStringLiteral("The update feed is not valid XML")));
    // Well-formed XML with another root gets past the XML check and fails with its own message.
    EXPECT_EQ(errorOf("<feed><item/></feed>"), QStringLiteral("The update feed is not an RSS document."));
    EXPECT_TRUE(errorOf("").startsWith(QStringLiteral("The update feed is not valid XML")));
}

TEST(UpdateFeedTest, VersionsCompareByNumberedParts)
{
    // The order is the exact result expected for a against b. Missing parts count as zero (1.2
    // equals 1.2.0), parts compare as numbers (1.10 is above 1.9), and so do numbers within
    // suffixes (b2 is below b10). The last pair has parts too large for a signed 64-bit integer,
    // so converting them to one would not do.
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"1.2", "1.2.0", 0}, {"1.10", "1.9", 1}, {"0.1.0", "0.2", -1}, {"2", "10", -1},
        {"1.0", "1.0.1", -1}, {"1.2b", "1.2a", 1}, {"1.2", "1.2", 0},
        // A suffix marks a pre-release: older than the release, newer than the one before.
        {"1.3b1", "1.3", -1}, {"1.3b1", "1.2.9", 1}, {"1.10", "1.9b", 1}, {"2.0b2", "2.0b10", -1},
        {"1.2rc1", "1.2.1", -1}, {"1.02", "1.2", 0}, {"1.99999999999999999999", "1.100000000000000000000", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order) << c.a << " " << c.b;
        // Swapping the operands must flip the sign, and equal versions must stay at 0.
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), -c.order) << c.b << " " << c.a;
    }
}

TEST(UpdateFeedTest, NewestItemComesFromAllowedChannelsOnly)
{
    const auto items = itemsOf(feedWithItems({feedItem("1.1"), feedItem("1.3", "beta"), feedItem("1.2"),
                                              feedItem("2.0", "nightly"), feedItem("1.2")}));
    // An empty set still admits items without a channel. Naming beta on the next line adds 1.3 to
    // the candidates, but 2.0 stays out because nightly is not allowed.
    EXPECT_EQ(newestAllowedItem(items, {})->version, QStringLiteral("1.2"));
    EXPECT_EQ(newestAllowedItem(items, {QStringLiteral("beta")})->version, QStringLiteral("1.3"));
    EXPECT_EQ(newestAllowedItem({}, {QStringLiteral("beta")}), std::nullopt);
    // The only item is in a channel that was not allowed, so the result is empty rather than a
    // fallback to it.
    EXPECT_EQ(newestAllowedItem(itemsOf(feedWithItems({feedItem("1.3", "beta")})), {}), std::nullopt);
    // A beta of a version already released is not newer than the release.
    const auto released = itemsOf(feedWithItems({feedItem("1.3b1", "beta"), feedItem("1.3")}));
    EXPECT_EQ(newestAllowedItem(released, {QStringLiteral("beta")})->version, QStringLiteral("1.3"));
}

TEST(FeedSignatureTest, AcceptsOnlyTheKeysSignatureOverTheExactBytes)
{
    const test::TestSigningKey key;
    const test::TestSigningKey otherKey;
    const QByteArray feed = feedWithItems({feedItem("1.0")});
    const QByteArray signature = key.sign(feed);

    EXPECT_TRUE(verifyEd25519Signature(feed, signature, key.publicKey()));
    // White space around the base64 text is accepted, while one extra space in the feed itself, as
    // on the next line, breaks the signature.
    EXPECT_TRUE(verifyEd25519Signature(feed, "  " + signature.trimmed() + "\r\n", key.publicKey()));
    EXPECT_FALSE(verifyEd25519Signature(feed + " ", signature, key.publicKey()));
    EXPECT_FALSE(verifyEd25519Signature(feed, otherKey.sign(feed), key.publicKey()));
    EXPECT_FALSE(verifyEd25519Signature(feed, "not base64 at all!", key.publicKey()));
    // These 64 characters are valid base64 but decode to 48 bytes, not the 64 of an Ed25519
    // signature. The next line does the same for a key one byte short of 32.
    EXPECT_FALSE(verifyEd25519Signature(feed, QByteArray(64, 'A'), key.publicKey()));
    EXPECT_FALSE(verifyEd25519Signature(feed, signature, QByteArray(31, '\0')));

    EXPECT_EQ(decodeEd25519PublicKey(key.publicKeyBase64()), key.publicKey());
    // Eight base64 characters with one pad hold 5 bytes, so this decodes but has the wrong length;
    // the next text is not base64 at all.
    EXPECT_EQ(decodeEd25519PublicKey(QStringLiteral("c2hvcnQ=")), std::nullopt);
    EXPECT_EQ(decodeEd25519PublicKey(QStringLiteral("$$$")), std::nullopt);
}

TEST(FeedSignatureTest, KnownAnswerOfTheReferenceVector)
{
    // The first Ed25519 test vector: the empty message.
    const QByteArray publicKey =
        QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const QByteArray signature = QByteArray::fromHex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    // The vector is written in hex but the verifier takes base64, hence the conversion.
    EXPECT_TRUE(verifyEd25519Signature(QByteArray(), signature.toBase64(), publicKey));
    EXPECT_FALSE(verifyEd25519Signature(QByteArray("x"), signature.toBase64(), publicKey));
}

TEST(UpdaterConfigurationTest, BothValuesMustBePresentNonBlankAndExpanded)
{
    const QString feedKey = AppBundle::updateFeedURLKey;
    const QString keyKey = AppBundle::updatePublicKeyKey;
    // An invalid QVariant leaves its entry out, while an empty string or a number is stored, so
    // one call form covers missing, blank and wrongly typed values.
    const auto bundle = [&](const QVariant& feed, const QVariant& key) {
        QVariantMap info;
        if (feed.isValid())
            info.insert(feedKey, feed);
        if (key.isValid())
            info.insert(keyKey, key);
        return AppBundle{info};
    };
    const QString feed = QStringLiteral("https://example.org/feed.xml");
    const QString key = QStringLiteral("a2V5");

    // The key text holds just 3 bytes, yet it is accepted: this step passes the text on without
    // checking that it decodes to a usable key.
    EXPECT_EQ(updaterConfiguration(bundle(feed, key)), (UpdaterConfiguration{feed, key}));
    // Surrounding white space, line breaks included, is trimmed and the trimmed value passed on.
    EXPECT_EQ(updaterConfiguration(bundle(QStringLiteral(" \t") + feed + QStringLiteral("\n"), key + QStringLiteral("\r\n"))),
              (UpdaterConfiguration{feed, key}));

    // The padded placeholder shows that leading blanks do not hide an unexpanded variable. The
    // number 42 must be refused although QVariant could convert it to a string.
    const QVariant unconfiguredFeeds[] = {QVariant(), QString(), QStringLiteral("   \t"), QStringLiteral("\n"),
                                          QStringLiteral(" \r\n "), QStringLiteral("$(UPDATE_FEED_URL)"),
                                          QStringLiteral("  $(UPDATE_FEED_URL)"), QVariant(42)};
    // Each bad value is paired with a good one on either side, so a single unusable entry is
    // enough to leave the updater unconfigured.
    for (const QVariant& value : unconfiguredFeeds) {
        EXPECT_EQ(updaterConfiguration(bundle(value, key)), std::nullopt) << value.toString().toStdString();
        EXPECT_EQ(updaterConfiguration(bundle(feed, value)), std::nullopt) << value.toString().toStdString();
    }
    EXPECT_EQ(updaterConfiguration(AppBundle{}), std::nullopt);
}

}  // namespace
}  // namespace qf
