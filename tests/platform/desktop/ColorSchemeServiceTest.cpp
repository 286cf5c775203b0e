/*
 * Checks how ColorSchemeService turns an override word or a desktop portal value into an optional
 * Appearance, and how a forced scheme takes precedence over the system's. The two parsers are
 * static and need no service state. The last test works on the shared instance, so it clears the
 * forced scheme both before and after its checks.
 */
#include "platform/desktop/ColorSchemeService.h"

#include <QDBusVariant>

#include <gtest/gtest.h>

namespace qf {
namespace {

using Appearance = ColorSchemeService::Appearance;

TEST(ColorSchemeServiceTest, OverrideWords)
{
    struct Case {
        const char* value;
        std::optional<Appearance> expected;
    };
    // Case and surrounding whitespace are ignored, but the whole word must match: " Dark\n" is
    // accepted and "darker" is not.
    const Case cases[] = {
        {"dark", Appearance::dark}, {" Dark\n", Appearance::dark}, {"LIGHT", Appearance::light},
        {"", std::nullopt},         {"dim", std::nullopt},         {"darker", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColorSchemeService::schemeFromOverride(c.value), c.expected) << c.value;
}

TEST(ColorSchemeServiceTest, PortalValuesAreUnwrappedAndOnlyAPreferenceCounts)
{
    EXPECT_EQ(ColorSchemeService::schemeFromPortalValue(QVariant(1u)), Appearance::dark);
    EXPECT_EQ(ColorSchemeService::schemeFromPortalValue(QVariant(2u)), Appearance::light);
    EXPECT_EQ(ColorSchemeService::schemeFromPortalValue(QVariant(0u)), std::nullopt);
    EXPECT_EQ(ColorSchemeService::schemeFromPortalValue(QVariant(7u)), std::nullopt);
    EXPECT_EQ(ColorSchemeService::schemeFromPortalValue(QVariant(QStringLiteral("dark"))), std::nullopt);
    // The value may arrive in one or more QDBusVariant layers; both depths must lead to the inner
    // 1.
    const QVariant once = QVariant::fromValue(QDBusVariant(QVariant(1u)));
    const QVariant twice = QVariant::fromValue(QDBusVariant(once));
    EXPECT_EQ(ColorSchemeService::schemeFromPortalValue(once), Appearance::dark);
    EXPECT_EQ(ColorSchemeService::schemeFromPortalValue(twice), Appearance::dark);
}

TEST(ColorSchemeServiceTest, ForcedSchemeWinsAndAnnouncesOnlyRealChanges)
{
    ColorSchemeService& service = ColorSchemeService::instance();
    service.setForcedScheme(std::nullopt);
    const Appearance system = service.systemScheme();
    // Chosen relative to the system scheme, so the test holds on dark and light desktops alike.
    const Appearance other = system == Appearance::dark ? Appearance::light : Appearance::dark;
    int changes = 0;
    // Declared after the counter and so destroyed before it, which drops the connection while the
    // captured reference is still valid; the service outlives both.
    QObject context;
    QObject::connect(&service, &ColorSchemeService::effectiveSchemeChanged, &context, [&] { ++changes; });

    // Forcing what the system already uses leaves the effective scheme as it was, so no signal is
    // due.
    service.setForcedScheme(system);
    EXPECT_EQ(changes, 0);
    service.setForcedScheme(other);
    EXPECT_EQ(service.effectiveScheme(), other);
    EXPECT_EQ(service.systemScheme(), system);
    EXPECT_EQ(changes, 1);
    service.setForcedScheme(std::nullopt);
    EXPECT_EQ(service.effectiveScheme(), system);
    EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace qf
