/*
 * Checks how page numbers become label text and how label ranges spread over pages. One function
 * formats a single number; the other turns a list of ranges and a page count into one optional
 * label per page, empty where no range has begun.
 */
#include "pdf/PageLabelRanges.h"

#include <gtest/gtest.h>

using namespace qf;

TEST(PageLabelRanges, FormatsNumbersInEveryStyle)
{
    struct Case {
        PageLabelStyle style;
        std::int64_t number;
        const char* text;
    };
    // Letters repeat rather than count on: 54 is two alphabets and 2 more, so b three times. 2601
    // would need 101 letters and comes out as digits, as do Roman 0 and 100001.
    const Case cases[] = {
        {PageLabelStyle::decimal, 7, "7"},          {PageLabelStyle::upperRoman, 1994, "MCMXCIV"},
        {PageLabelStyle::lowerRoman, 14, "xiv"},    {PageLabelStyle::lowerRoman, 4000, "mmmm"},
        {PageLabelStyle::upperLetters, 1, "A"},     {PageLabelStyle::upperLetters, 26, "Z"},
        {PageLabelStyle::upperLetters, 27, "AA"},   {PageLabelStyle::lowerLetters, 54, "bbb"},
        {PageLabelStyle::none, 5, ""},              {PageLabelStyle::upperRoman, 0, "0"},
        {PageLabelStyle::upperRoman, 100001, "100001"}, {PageLabelStyle::lowerLetters, 2601, "2601"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatPageLabelNumber(c.style, c.number), QString::fromLatin1(c.text)) << c.text;
    EXPECT_EQ(formatPageLabelNumber(PageLabelStyle::lowerLetters, 2600), QString(100, u'z'));
}

TEST(PageLabelRanges, ResolvesRangesInAnyOrder)
{
    const std::vector<PageLabelRange> ranges = {
        {4, PageLabelStyle::decimal, QString(), 1},
        {2, PageLabelStyle::lowerRoman, u"p-"_qs, 3},
        {4, PageLabelStyle::upperLetters, QString(), 1},  // a second range on page 4 is ignored
        {6, PageLabelStyle::none, u"Index"_qs, 1},
        {-1, PageLabelStyle::decimal, QString(), 1},
        {9, PageLabelStyle::decimal, QString(), 1},  // past the last page
    };
    const auto labels = resolvePageLabels(ranges, 8);
    // The range at -1 must not reach page 0, so the first two pages stay unlabelled. Page 2 starts
    // at 3, hence iii and iv.
    const std::vector<std::optional<QString>> expected = {
        std::nullopt, std::nullopt, u"p-iii"_qs, u"p-iv"_qs, u"1"_qs, u"2"_qs, u"Index"_qs, u"Index"_qs};
    EXPECT_EQ(labels, expected);
    EXPECT_TRUE(resolvePageLabels({}, 0).empty());
    EXPECT_EQ(resolvePageLabels({}, 2), (std::vector<std::optional<QString>>{std::nullopt, std::nullopt}));
}

TEST(PageLabelRanges, ExtremeStartValuesStayBounded)
{
    // The second label, 2147483648, shows the start capped at 2147483647 before 1 is added.
    const auto labels = resolvePageLabels({{0, PageLabelStyle::decimal, QString(), INT64_MAX}}, 2);
    EXPECT_EQ(labels[1], u"2147483648"_qs);
    // Spelled out in letters this label would be 82,595,500 characters long.
    const auto letters = resolvePageLabels({{0, PageLabelStyle::upperLetters, QString(), 2147483000}}, 1);
    EXPECT_EQ(letters[0], u"2147483000"_qs);
}
