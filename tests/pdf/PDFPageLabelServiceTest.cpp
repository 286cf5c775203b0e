/*
 * Checks that page labels come back as one optional string per page, trimmed, with an absent label
 * kept apart from a blank one.
 */
#include "Fixtures.h"

#include "pdf/PDFPageLabelService.h"

#include <gtest/gtest.h>

using namespace qf;
using namespace qf::test;

TEST(PDFPageLabelService, TrimsLabelsAndKeepsBlankOnesAsEmptyText)
{
    PdfContent pdf;
    pdf.pages.resize(4);
    // The keys are zero-based page indexes, so page 0 has no label. Without /S the label is the
    // prefix alone; on page 3 the blank prefix and the roman numeral give " i", trimmed to "i".
    pdf.pageLabels = "<< /Nums [1 << /P ( \\n Cover\\t) >> 2 << /P (   ) >> 3 << /S /r /P ( ) >>] >>";
    const auto labels = PDFPageLabelService::labels(*openBytes(buildPdf(pdf)));
    const std::vector<std::optional<QString>> expected = {std::nullopt, u"Cover"_qs, QString(), u"i"_qs};
    EXPECT_EQ(labels, expected);
    ASSERT_TRUE(labels[2]);
}

TEST(PDFPageLabelService, FilesWithoutLabelsOrPagesGiveAbsentOrNoEntries)
{
    EXPECT_EQ(PDFPageLabelService::labels(*openBytes(buildPdf(samplePdf()))),
              (std::vector<std::optional<QString>>{u"i"_qs, u"ii"_qs, u"A-5"_qs}));
    PdfContent plain;
    plain.pages.resize(2);
    EXPECT_EQ(PDFPageLabelService::labels(*openBytes(buildPdf(plain))), std::vector<std::optional<QString>>(2));
    PdfContent empty;
    // A PDF without pages may be refused on opening; either outcome passes, but if it opens it
    // must have no labels.
    const auto doc = PdfDocument::openData(buildPdf(empty)).document;
    if (doc) {
        EXPECT_EQ(doc->pageCount(), 0);
        EXPECT_TRUE(PDFPageLabelService::labels(*doc).empty());
    }
}
