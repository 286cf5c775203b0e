/*
 * Checks how googletest prints QString values, alone and inside std::optional: quoted, with
 * special characters escaped, and with a null string told apart from an empty one.
 */
#include <QString>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>

// The shared printer reaches this binary through the build, not through an include.
TEST(QStringPrinter, AFailingComparisonShowsTheTexts)
{
    // EXPECT_NONFATAL_FAILURE passes only if the inner check fails with a message containing the
    // given text.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QStringLiteral("Preface"), QStringLiteral("Préface")),
                            "\"Préface\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(std::optional<QString>(QStringLiteral("a")), std::nullopt), "\"a\"");
    EXPECT_EQ(testing::PrintToString(QStringLiteral("say \"hi\"\n\tback\\slash\x01")),
              "\"say \\\"hi\\\"\\n\\tback\\\\slash\\x01\"");
    EXPECT_EQ(testing::PrintToString(QString()), "null QString");
    EXPECT_EQ(testing::PrintToString(QStringLiteral("")), "\"\"");
}
