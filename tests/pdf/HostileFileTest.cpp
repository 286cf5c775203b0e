#include "Fixtures.h"

#include "pdf/PDFOutlineService.h"
#include "pdf/PDFPageLabelService.h"
#include "pdf/PdfDocument.h"

#include <gtest/gtest.h>

using namespace qf;
using namespace qf::test;

namespace {

// A PDF of numbered objects (1 catalog, 2 page tree, 3 page, then the given ones from 4 on)
// with a correct cross-reference table.
QByteArray rawPdf(const QByteArray& catalogExtra, const std::vector<QByteArray>& objects)
{
    std::vector<QByteArray> bodies = {
        "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
    };
    bodies.insert(bodies.end(), objects.begin(), objects.end());
    QByteArray out = "%PDF-1.7\n";
    std::vector<qsizetype> offsets;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(out.size());
        out += QByteArray::number(int(i) + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    const int size = int(bodies.size()) + 1;
    out += "xref\n0 " + QByteArray::number(size) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(size) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QByteArray ref(int n)
{
    return QByteArray::number(n) + " 0 R";
}

}  // namespace

TEST(HostileFiles, LabelTreeSharingItsNodesIsReadOnce)
{
    // Each node lists the next one twice: walked naively, 2^30 visits to the leaf.
    constexpr int depth = 30;
    std::vector<QByteArray> nodes;
    for (int i = 0; i < depth; ++i)
        nodes.push_back("<< /Kids [" + ref(5 + i) + " " + ref(5 + i) + "] >>");
    nodes.push_back("<< /Nums [0 << /S /D >>] >>");
    const auto doc = openBytes(rawPdf("/PageLabels 4 0 R", nodes));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pageLabels(), (std::vector<std::optional<QString>>{u"1"_qs}));
    // The walk leaves no node marked behind it.
    EXPECT_EQ(doc->pageLabels(), (std::vector<std::optional<QString>>{u"1"_qs}));
}

TEST(HostileFiles, OutlineSharingItsItemsEnds)
{
    constexpr int depth = 30;
    // Item pairs: items 5+2i and 6+2i both have the pair i+1 as children.
    std::vector<QByteArray> objects = {"<< /Type /Outlines /First 5 0 R /Last 6 0 R /Count 2 >>"};
    for (int i = 0; i < depth; ++i) {
        const int a = 5 + 2 * i;
        const QByteArray kids = i + 1 < depth ? " /First " + ref(a + 2) + " /Last " + ref(a + 3) + " /Count 2" : "";
        objects.push_back("<< /Title (a) /Next " + ref(a + 1) + kids + " /Dest [3 0 R /Fit] >>");
        objects.push_back("<< /Title (b)" + kids + " /Dest [3 0 R /Fit] >>");
    }
    const auto doc = openBytes(rawPdf("/Outlines 4 0 R", objects));
    ASSERT_TRUE(doc);
    // The engine takes a shared item for a cycle and gives up on the outline.
    EXPECT_LE(doc->outline().size(), 2u);
}

TEST(HostileFiles, DeepOutlineEnds)
{
    constexpr int depth = 5000;
    std::vector<QByteArray> objects = {"<< /Type /Outlines /First 5 0 R /Count 1 >>"};
    for (int i = 0; i < depth; ++i)
        objects.push_back("<< /Title (x)" + (i + 1 < depth ? " /First " + ref(6 + i) + " /Count 1" : QByteArray())
                          + " /Dest [3 0 R /Fit] >>");
    const auto doc = openBytes(rawPdf("/Outlines 4 0 R", objects));
    ASSERT_TRUE(doc);
    const auto entries = PDFOutlineService::entries(*doc);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].pageIndex, 0);
}

TEST(HostileFiles, DeeplyNestedArraysEnd)
{
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    const QByteArray bytes = rawPdf("/Junk " + deep, {});
    PdfOpenResult result = PdfDocument::openData(bytes);
    if (result.document) {
        (void)result.document->pageLabels();
        (void)result.document->outline();
        (void)result.document->renderPage(0, 0.1);
    }
}

TEST(HostileFiles, DeeplyNestedDictionariesEnd)
{
    QByteArray deep;
    for (int i = 0; i < 50000; ++i)
        deep += "<< /A ";
    deep += "1";
    for (int i = 0; i < 50000; ++i)
        deep += " >>";
    const QByteArray bytes = rawPdf("/PageLabels " + deep, {});
    PdfOpenResult result = PdfDocument::openData(bytes);
    if (result.document)
        (void)result.document->pageLabels();
}

TEST(HostileFiles, APageCountBeyondTheFileIsNotBelieved)
{
    QByteArray bytes = rawPdf("/PageLabels << /Nums [0 << /S /D >>] >>", {});
    bytes.replace("/Count 1 ", "/Count 2000000000 ");
    const auto doc = openBytes(bytes);
    ASSERT_TRUE(doc);
    EXPECT_LE(doc->pageCount(), 4);
    EXPECT_EQ(doc->pageLabels().size(), std::size_t(doc->pageCount()));
    EXPECT_FALSE(doc->renderPage(0, 0.1).isNull());
}
