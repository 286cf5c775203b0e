/*
 * Checks the small building blocks under the model: UUID text, the replaceable clock, number
 * formatting and the typed JSON readers. Parsing and reading are strict, giving an empty result or
 * a DecodingError instead of converting input that nearly fits.
 */
#include "model/Date.h"
#include "model/Json.h"
#include "model/Uuid.h"

#include <gtest/gtest.h>

using namespace qf;

TEST(Uuid, TextIsCanonicalUpperCaseAndParsesEitherCase)
{
    const auto lower = Uuid::parse(u"0f8fad5b-d9cb-469f-a165-70867728950e");
    const auto upper = Uuid::parse(u"0F8FAD5B-D9CB-469F-A165-70867728950E");
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(lower->toString(), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(Uuid::parse(lower->toString()), lower);
}

TEST(Uuid, RejectsEveryOtherForm)
{
    // Braces, no hyphens, a digit short, a trailing space, an underscore, a letter beyond f, and
    // empty text.
    for (const char16_t* text : {u"{0f8fad5b-d9cb-469f-a165-70867728950e}", u"0f8fad5bd9cb469fa16570867728950e",
                                 u"0f8fad5b-d9cb-469f-a165-70867728950", u"0f8fad5b-d9cb-469f-a165-70867728950e ",
                                 u"0f8fad5b_d9cb-469f-a165-70867728950e", u"0g8fad5b-d9cb-469f-a165-70867728950e", u""})
        EXPECT_FALSE(Uuid::parse(text)) << QString::fromUtf16(text).toStdString();
}

TEST(Uuid, RandomIdentifiersDiffer)
{
    EXPECT_NE(Uuid::random(), Uuid::random());
    // All zeros is valid text and parses to the nil identifier.
    EXPECT_TRUE(Uuid::parse(u"00000000-0000-0000-0000-000000000000")->isNil());
}

TEST(Clock, OverrideIsScoped)
{
    {
        // The inner block ends the override; afterwards the real time, far above 1234.5, must be
        // back.
        ScopedClockOverride fixed(1234.5);
        EXPECT_EQ(currentDate(), 1234.5);
    }
    EXPECT_GT(currentDate(), 1.7e9);
}

TEST(JsonNumbers, ShortestRoundTripText)
{
    EXPECT_EQ(shortestNumberText(72.0), "72");
    EXPECT_EQ(shortestNumberText(100.5), "100.5");
    EXPECT_EQ(shortestNumberText(0.1), "0.1");
    EXPECT_EQ(shortestNumberText(-0.25), "-0.25");
}

TEST(JsonReaders, AreStrictAboutTypes)
{
    const Json object = {{"n", 3.5}, {"s", "x"}, {"i", 4}};
    // 3.5 is refused, not cut to 3.
    EXPECT_THROW(json::toInt64(object["n"], "n"), DecodingError);
    EXPECT_THROW(json::toText(object["i"], "i"), DecodingError);
    EXPECT_EQ(json::toInt64(object["i"], "i"), 4);
    EXPECT_THROW(json::require(object, "missing"), DecodingError);
    // A missing key yields no value here, where require throws.
    EXPECT_FALSE(json::optional(object, "missing", json::toText));
}
