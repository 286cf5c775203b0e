/*
 * Pins down what an About view shows: the ready-made links and which of them remain in each kind
 * of build, the MIT notice text, the version string and the component notices. The link and notice
 * cases build values in place and compare them exactly. The version of the running application is
 * compared with two macros that the build has to supply. The component list is checked by
 * position, so its order matters as much as its content.
 */
#include "platform/core/AboutInfo.h"
#include "platform/core/AppAcknowledgements.h"

#include <gtest/gtest.h>

namespace qf {
namespace {

// Calls the factories in the order the tests rely on: the table of expected values is matched by
// index, and sayThanks has to stay last because the visibility test expects the first four links
// to remain.
std::vector<AboutLink> readyMadeLinks()
{
    const QUrl url(QStringLiteral("https://example.com"));
    return {AboutLink::website(url), AboutLink::privacyPolicy(url), AboutLink::sourceCode(url),
            AboutLink::reportIssue(url), AboutLink::sayThanks(url)};
}

TEST(AboutInfoTest, ReadyMadeLinksCarryTheirTitlesSymbolsAndFlags)
{
    const auto links = readyMadeLinks();
    const std::vector<std::tuple<QString, QString, bool>> expected = {
        {QStringLiteral("Website"), QStringLiteral("globe"), false},
        {QStringLiteral("Privacy Policy"), QStringLiteral("checkmark.shield"), false},
        {QStringLiteral("Source Code"), QStringLiteral("chevron.left.forwardslash.chevron.right"), false},
        {QStringLiteral("Report an Issue"), QStringLiteral("exclamationmark.bubble"), false},
        {QStringLiteral("Say Thanks"), QStringLiteral("heart"), true},
    };
    // ASSERT stops the test on a size mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(links.size(), expected.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links[i].title, std::get<0>(expected[i]));
        // The id is expected to equal the title, so two links with the same title would share an
        // id.
        EXPECT_EQ(links[i].id(), std::get<0>(expected[i]));
        EXPECT_EQ(links[i].symbol, std::get<1>(expected[i]));
        EXPECT_EQ(links[i].directDistributionOnly, std::get<2>(expected[i]));
        EXPECT_EQ(links[i].url, QUrl(QStringLiteral("https://example.com")));
    }
}

TEST(AboutInfoTest, AppStoreBuildsHideDirectDistributionLinks)
{
    const AboutInfo info{QStringLiteral("Quirefold"), QStringLiteral("tagline"), readyMadeLinks(), {}};
    // Passing true drops the links whose directDistributionOnly is set. Of the five, only "Say
    // Thanks" has it, so the first four remain in their order; false returns all five.
    EXPECT_EQ(info.visibleLinks(false), readyMadeLinks());
    const auto all = readyMadeLinks();
    EXPECT_EQ(info.visibleLinks(true), (std::vector<AboutLink>(all.begin(), all.begin() + 4)));

    const AboutInfo empty{QStringLiteral("Quirefold"), QString(), {}, {}};
    EXPECT_TRUE(empty.visibleLinks(false).empty());
    EXPECT_TRUE(empty.visibleLinks(true).empty());
}

TEST(AboutInfoTest, EqualityAndHashCoverEveryField)
{
    AboutLink link = AboutLink::website(QUrl(QStringLiteral("https://example.com")));
    AboutLink flagged = link;
    flagged.directDistributionOnly = true;
    // Only the flag differs between the two links. Unequal values may share a hash in general, but
    // this pair must not, which shows that the flag goes into the hash as well as into the
    // comparison.
    EXPECT_NE(link, flagged);
    EXPECT_NE(link.hash(), flagged.hash());
    EXPECT_EQ(link.hash(), AboutLink(link).hash());

    const Acknowledgement a{QStringLiteral("X"), QStringLiteral("notice")};
    EXPECT_EQ(a, (Acknowledgement{QStringLiteral("X"), QStringLiteral("notice")}));
    EXPECT_EQ(a.hash(), (Acknowledgement{QStringLiteral("X"), QStringLiteral("notice")}).hash());
    // The names are the same here, so the difference has to come from the notice.
    EXPECT_NE(a, (Acknowledgement{QStringLiteral("X"), QStringLiteral("other")}));
}

TEST(AboutInfoTest, MitNoticeJoinsItsPartsWithBlankLines)
{
    const QString& permission = License::mitPermission();
    // The exact length catches a character lost or added in the middle, which the checks on the
    // start and end would miss.
    EXPECT_EQ(permission.size(), 1022);
    EXPECT_TRUE(permission.startsWith(QStringLiteral("Permission is hereby granted, free of charge,")));
    EXPECT_TRUE(permission.endsWith(QStringLiteral("OTHER DEALINGS IN THE SOFTWARE.")));
    EXPECT_EQ(permission.count(QStringLiteral("\n\n")), 2);
    // The two blank lines above account for two newlines each, so a total of four means that no
    // paragraph is wrapped inside.
    EXPECT_EQ(permission.count(QLatin1Char('\n')), 4);

    const Acknowledgement plain = Acknowledgement::mit(QStringLiteral("Lib"), QStringLiteral("2020-2024 Jane Doe"));
    EXPECT_EQ(plain.name, QStringLiteral("Lib"));
    EXPECT_EQ(plain.notice, QStringLiteral("MIT License\n\nCopyright (c) 2020-2024 Jane Doe\n\n") + permission);

    const Acknowledgement withPreamble =
        Acknowledgement::mit(QStringLiteral("Lib"), QStringLiteral("Jane"), QStringLiteral("Portions of Lib."));
    // A preamble goes before the "MIT License" heading with a blank line between them; without
    // one, the notice starts at the heading.
    EXPECT_EQ(withPreamble.notice,
              QStringLiteral("Portions of Lib.\n\nMIT License\n\nCopyright (c) Jane\n\n") + permission);
}

TEST(AppVersionTest, VersionTextFallsBackForMissingOrNonTextValues)
{
    // Builds a bundle with just the given entries, so that a key can be left out or hold a value
    // of the wrong type.
    const auto bundle = [](std::initializer_list<std::pair<QString, QVariant>> values) {
        QVariantMap info;
        for (const auto& [key, value] : values)
            info.insert(key, value);
        return AppBundle{info};
    };
    const QString s = AppBundle::shortVersionKey;
    const QString b = AppBundle::buildVersionKey;
    // The two parts fall back separately: 1.0 for the short version and 1 for the build.
    EXPECT_EQ(AppVersion::displayString(AppBundle{}), QStringLiteral("Version 1.0 (1)"));
    EXPECT_EQ(AppVersion::displayString(bundle({})), QStringLiteral("Version 1.0 (1)"));
    EXPECT_EQ(AppVersion::displayString(bundle({{s, QStringLiteral("2.3")}, {b, QStringLiteral("45")}})),
              QStringLiteral("Version 2.3 (45)"));
    // A number counts as missing even though QVariant could turn it into text: 2.3 stored as a
    // double gives 1.0, while the text build 45 is kept. The next case swaps the roles.
    EXPECT_EQ(AppVersion::displayString(bundle({{s, 2.3}, {b, QStringLiteral("45")}})),
              QStringLiteral("Version 1.0 (45)"));
    EXPECT_EQ(AppVersion::displayString(bundle({{s, QStringLiteral("2.3")}, {b, 45}})),
              QStringLiteral("Version 2.3 (1)"));
}

TEST(AppVersionTest, TheApplicationBundleCarriesTheBuildsVersion)
{
    // QStringLiteral needs a string literal, so both macros must be defined with their quotes. The
    // two-argument arg() fills both places in one pass, so a percent sign in the version is not
    // taken for a marker.
    EXPECT_EQ(AppVersion::displayString(AppBundle::main()),
              QStringLiteral("Version %1 (%2)").arg(QStringLiteral(QUIREFOLD_TEST_PROJECT_VERSION),
                                                   QStringLiteral(QUIREFOLD_TEST_BUILD_NUMBER)));
}

TEST(AppAcknowledgementsTest, ListsTheShippedComponentsInOrder)
{
    const auto acknowledgements = quirefoldAcknowledgements();
    QStringList names;
    for (const Acknowledgement& a : acknowledgements) {
        names << a.name;
        EXPECT_FALSE(a.notice.isEmpty()) << a.name.toStdString();
    }
    // The table below refers to components by their position in this list, from 0 for Qt to 6 for
    // Lucide, so one inserted in the middle shifts the indexes after it.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Qt"), QStringLiteral("MuPDF"), QStringLiteral("SQLite"),
                                  QStringLiteral("BLAKE3"), QStringLiteral("nlohmann/json"), QStringLiteral("OpenSSL"),
                                  QStringLiteral("Lucide")}));
    // Each notice is the licence's full text, not a reference to it.
    const std::vector<std::pair<std::size_t, QStringList>> fullTexts{
        {0, {"The Qt Company", "GNU LESSER GENERAL PUBLIC LICENSE", "Version 3, 29 June 2007",
             "GNU GENERAL PUBLIC LICENSE", "END OF TERMS AND CONDITIONS"}},
        {1, {"Artifex Software", "GNU AFFERO GENERAL PUBLIC LICENSE", "13. Remote Network Interaction",
             "END OF TERMS AND CONDITIONS"}},
        {2, {"May you do good and not evil.", "May you share freely, never taking more than you give."}},
        {3, {"Jack O'Connor", "CC0 1.0 Universal", "Statement of Purpose", "Apache License",
             "END OF TERMS AND CONDITIONS"}},
        {4, {"Niels Lohmann", "THE SOFTWARE IS PROVIDED \"AS IS\""}},
        {5, {"The OpenSSL Project Authors", "Apache License", "Version 2.0, January 2004",
             "END OF TERMS AND CONDITIONS"}},
        {6, {"ISC License", "Lucide Icons and Contributors", "THE SOFTWARE IS PROVIDED \"AS IS\""}},
    };
    for (const auto& [index, phrases] : fullTexts)
        for (const QString& phrase : phrases)
            EXPECT_TRUE(acknowledgements[index].notice.contains(phrase))
                << acknowledgements[index].name.toStdString() << ": " << phrase.toStdString();
    // This is the layout that Acknowledgement::mit produces without a preamble.
    EXPECT_TRUE(acknowledgements[4].notice.startsWith(QStringLiteral("MIT License\n\nCopyright (c) ")));
    EXPECT_TRUE(acknowledgements[6].notice.startsWith(QStringLiteral("ISC License")));
    for (const Acknowledgement& a : acknowledgements)
        EXPECT_FALSE(a.notice.endsWith(QLatin1Char('\n'))) << a.name.toStdString();
}

}  // namespace
}  // namespace qf
