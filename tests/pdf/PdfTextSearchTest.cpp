/*
 * Checks searching a whole PDF: a match is handed to a callback as it is found and also returned
 * in the result list, and a cancel flag raised in that callback ends the search early.
 */
#include "Fixtures.h"

#include "pdf/PdfTextSearch.h"

#include <gtest/gtest.h>

using namespace qf;
using namespace qf::test;

TEST(PdfTextSearch, FindsEveryMatchInPageOrderAndReportsEachAtOnce)
{
    PdfContent pdf = samplePdf();
    pdf.pages[1].texts.push_back({100, 400, 12, "Othello"});
    const auto doc = openBytes(buildPdf(pdf));
    std::vector<int> seen;
    const auto matches = findInDocument(*doc, u"HELLO"_qs, [&](const PdfMatch& m) { seen.push_back(m.pageIndex); });
    ASSERT_EQ(matches.size(), 4u);
    // The last page holds two of the four matches, so its index is reported twice.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 2}));
    EXPECT_EQ(matches[0].selection.text, u"Hello"_qs);
    EXPECT_EQ(matches[3].selection.text, u"HELLO"_qs);
    ASSERT_EQ(matches[0].selection.lines.size(), 1u);
    EXPECT_NEAR(matches[0].selection.lines[0].rect.left(), 72, 0.5);
    EXPECT_TRUE(findInDocument(*doc, QString()).empty());
    EXPECT_TRUE(findInDocument(*doc, u"absent words"_qs).empty());
}

TEST(PdfTextSearch, ACancelledSearchStopsWithWhatItFound)
{
    const auto doc = openBytes(buildPdf(samplePdf()));
    CancelFlag flag;
    const auto matches = findInDocument(
        *doc, u"hello"_qs, [&](const PdfMatch&) { flag.cancel(); }, &flag);
    // The flag is raised during the first report, so that match is kept and no later one is added.
    EXPECT_EQ(matches.size(), 1u);
}
