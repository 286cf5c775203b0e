#include "pdf/TextPage.h"

#include <gtest/gtest.h>

using namespace qf;

namespace {

// Characters 10 points wide and 12 high, from (x, y) rightwards, in page space.
std::vector<TextChar> line(const QString& text, double x, double y)
{
    std::vector<TextChar> chars;
    const auto codes = text.toUcs4();
    for (int i = 0; i < codes.size(); ++i)
        chars.push_back({char32_t(codes[i]), QRectF(x + 10 * i, y, 10, 12)});
    return chars;
}

TextPage twoLines(int rotation = 0)
{
    PageGeometry g;
    g.rotation = rotation;
    return TextPage(g, {line(u"Hello"_qs, 100, 700), {}, line(u"World"_qs, 100, 680)});
}

}  // namespace

TEST(TextPage, KeepsLinesAndTextInReadingOrder)
{
    const TextPage page = twoLines();
    ASSERT_EQ(page.lines().size(), 2u);  // the empty line is dropped
    EXPECT_EQ(page.lines()[1].first, 5);
    EXPECT_EQ(page.lines()[0].box, QRectF(100, 700, 50, 12));
    EXPECT_EQ(page.text(), u"Hello\nWorld"_qs);
    EXPECT_TRUE(TextPage().isEmpty());
    EXPECT_EQ(TextPage().caretAt(QPointF(1, 1)), 0);
}

TEST(TextPage, HitTestsCharactersAndCarets)
{
    const TextPage page = twoLines();
    EXPECT_EQ(page.charAt(QPointF(125, 705)), 2);  // the first "l"
    EXPECT_EQ(page.charAt(QPointF(125, 690)), 7);  // "r"
    EXPECT_FALSE(page.charAt(QPointF(125, 695)));   // between the lines

    EXPECT_EQ(page.caretAt(QPointF(103, 705)), 0);  // left half of "H"
    EXPECT_EQ(page.caretAt(QPointF(107, 705)), 1);  // right half of "H"
    EXPECT_EQ(page.caretAt(QPointF(400, 705)), 5);  // past the end of the line
    EXPECT_EQ(page.caretAt(QPointF(10, 600)), 5);   // below everything: start of the last line
    EXPECT_EQ(page.caretAt(QPointF(121, 750)), 2);  // above: nearest line is the first
}

TEST(TextPage, SelectsBetweenPointsWithOneRectanglePerLine)
{
    const TextPage page = twoLines();
    const TextSelection s = page.selection(QPointF(127, 690), QPointF(112, 705));  // backwards
    EXPECT_EQ(s.first, 1);
    EXPECT_EQ(s.count, 7);
    EXPECT_EQ(s.text, u"ello\nWor"_qs);
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(s.lines[0].rect, QRectF(110, 700, 40, 12));
    EXPECT_EQ(s.lines[0].text, u"ello"_qs);
    EXPECT_EQ(s.lines[1].rect, QRectF(100, 680, 30, 12));
    EXPECT_TRUE(page.selection(QPointF(103, 705), QPointF(104, 706)).isEmpty());
}

TEST(TextPage, SelectsCharacterRangesInEitherOrderClamped)
{
    const TextPage page = twoLines();
    EXPECT_EQ(page.selection(6, 3).text, u"lo\nWo"_qs);
    EXPECT_EQ(page.selection(-4, 1).text, u"He"_qs);
    EXPECT_EQ(page.selection(8, 99).text, u"ld"_qs);
    EXPECT_TRUE(TextPage().selection(0, 3).isEmpty());
}

TEST(TextPage, FindsIgnoringCaseAcrossLineBreaksWithoutOverlap)
{
    PageGeometry g;
    const TextPage page(g, {line(u"Ana banana"_qs, 0, 700), line(u"ANA"_qs, 0, 680)});
    const auto matches = page.find(u"ana"_qs);
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].first, 0);
    EXPECT_EQ(matches[1].first, 5);  // b-ANA-na: the overlapping "ana" after it is skipped
    EXPECT_EQ(matches[2].first, 10);
    EXPECT_EQ(matches[2].text, u"ANA"_qs);

    const auto across = page.find(u"NA an"_qs);
    ASSERT_EQ(across.size(), 1u);
    EXPECT_EQ(across[0].text, u"na\nAN"_qs);
    ASSERT_EQ(across[0].lines.size(), 2u);
    EXPECT_EQ(across[0].lines[1].rect, QRectF(0, 680, 20, 12));

    // A match that starts with the line break begins on the next line.
    const auto leading = page.find(u" ana"_qs);
    ASSERT_EQ(leading.size(), 1u);
    EXPECT_EQ(leading[0].first, 10);
    EXPECT_EQ(leading[0].text, u"ANA"_qs);
    EXPECT_TRUE(page.find(QString()).empty());
}

TEST(TextPage, CountsCharactersOutsideTheBasicPlane)
{
    PageGeometry g;
    const TextPage page(g, {line(QString::fromUcs4(U"a\U0001D400b"), 0, 700)});
    const auto matches = page.find(u"b"_qs);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].first, 2);
    EXPECT_EQ(matches[0].lines[0].rect, QRectF(20, 700, 10, 12));
}

TEST(TextPage, HitTestsAlongTheShownDirectionOfARotatedPage)
{
    // On a page shown rotated by 90 degrees, text running up the page reads left to right.
    PageGeometry g;
    g.rotation = 90;
    std::vector<TextChar> column;
    for (int i = 0; i < 4; ++i)
        column.push_back({char32_t('a' + i), QRectF(300, 100 + 10 * i, 12, 10)});
    const TextPage page(g, {column});
    EXPECT_EQ(page.caretAt(QPointF(306, 112)), 1);
    EXPECT_EQ(page.caretAt(QPointF(306, 118)), 2);
    EXPECT_EQ(page.selection(QPointF(306, 112), QPointF(306, 138)).text, u"bcd"_qs);
}
