#include "Fixtures.h"

#include "pdf/PDFOutlineService.h"
#include "pdf/PDFPageLabelService.h"
#include "pdf/PDFPageRenderer.h"
#include "pdf/PdfDocument.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace qf;
using namespace qf::test;

namespace {

// A PDF of numbered objects: 1 catalogue, 2 page tree, 3 page, then the given ones from 4 on,
// with a correct cross-reference table.
struct RawPdf {
    QByteArray catalogExtra;
    QByteArray pageTree = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
    std::vector<QByteArray> objects;
    QByteArray trailerExtra;
};

QByteArray build(const RawPdf& pdf)
{
    const QByteArray catalog = "<< /Type /Catalog /Pages 2 0 R " + pdf.catalogExtra + " >>";
    std::vector<const QByteArray*> bodies = {&catalog, &pdf.pageTree, &pdf.page};
    qsizetype total = 0;
    for (const QByteArray& object : pdf.objects) {
        bodies.push_back(&object);
        total += object.size();
    }
    QByteArray out = "%PDF-1.7\n";
    out.reserve(total + qsizetype(bodies.size()) * 50 + 1024);
    std::vector<qsizetype> offsets;
    offsets.reserve(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        offsets.push_back(out.size());
        out.append(QByteArray::number(int(i) + 1)).append(" 0 obj\n").append(*bodies[i]).append("\nendobj\n");
    }
    const qsizetype xref = out.size();
    const int size = int(bodies.size()) + 1;
    out += "xref\n0 " + QByteArray::number(size) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        out.append(QByteArray::number(o).rightJustified(10, '0')).append(" 00000 n \n");
    out += "trailer\n<< /Size " + QByteArray::number(size) + " /Root 1 0 R " + pdf.trailerExtra
        + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

QByteArray rawPdf(const QByteArray& catalogExtra, std::vector<QByteArray> objects)
{
    RawPdf pdf;
    pdf.catalogExtra = catalogExtra;
    pdf.objects = std::move(objects);
    return build(pdf);
}

QByteArray ref(int n)
{
    return QByteArray::number(n) + " 0 R";
}

QByteArray stream(const QByteArray& dictionary, const QByteArray& content)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "\nendstream";
}

QByteArray form(const QByteArray& resources, const QByteArray& content)
{
    return stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << " + resources + " >>", content);
}

int depthOf(const std::vector<PdfOutlineItem>& items)
{
    int depth = 0;
    for (const auto* level = &items; !level->empty(); level = &level->front().children)
        ++depth;
    return depth;
}

// A PDF of one page whose cross-reference stream declares `size` objects: 0 to 4 are in the
// file (4 is the stream itself), every later one is free. Compressed, millions of free entries
// take a few kilobytes.
QByteArray crossReferenceStreamPdf(int size)
{
    QByteArray out = "%PDF-1.7\n";
    const QByteArray bodies[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
    std::vector<qsizetype> offsets;
    for (int i = 0; i < 3; ++i) {
        offsets.push_back(out.size());
        out.append(QByteArray::number(i + 1)).append(" 0 obj\n").append(bodies[i]).append("\nendobj\n");
    }
    offsets.push_back(out.size());
    // Entries of three bytes: the type, then a two-byte offset.
    QByteArray entries(qsizetype(size) * 3, '\0');
    for (int i = 1; i <= 4; ++i) {
        entries[3 * i] = 1;
        entries[3 * i + 1] = char(offsets[std::size_t(i - 1)] >> 8);
        entries[3 * i + 2] = char(offsets[std::size_t(i - 1)] & 0xFF);
    }
    const QByteArray deflated = qCompress(entries, 9).mid(4);  // the zlib stream, without Qt's length
    out += "4 0 obj\n<< /Type /XRef /Size " + QByteArray::number(size) + " /W [1 2 0] /Root 1 0 R /Filter /FlateDecode"
        + " /Length " + QByteArray::number(deflated.size()) + " >>\nstream\n" + deflated + "\nendstream\nendobj\n";
    out += "startxref\n" + QByteArray::number(offsets.back()) + "\n%%EOF\n";
    return out;
}

int countOf(const std::vector<PdfOutlineItem>& items)
{
    int count = 0;
    for (const PdfOutlineItem& item : items)
        count += 1 + countOf(item.children);
    return count;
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

TEST(HostileFiles, OutlineSharingItsItemsIsReadOnce)
{
    constexpr int depth = 30;
    // Item pairs: items 5+2i ("a") and 6+2i ("b") both have the pair i+1 as children, so that
    // a naive walk visits 2^30 items.
    std::vector<QByteArray> objects = {"<< /Type /Outlines /First 5 0 R /Last 6 0 R /Count 2 >>"};
    for (int i = 0; i < depth; ++i) {
        const int a = 5 + 2 * i;
        const QByteArray kids = i + 1 < depth ? " /First " + ref(a + 2) + " /Last " + ref(a + 3) + " /Count 2" : "";
        objects.push_back("<< /Title (a) /Next " + ref(a + 1) + kids + " /Dest [3 0 R /Fit] >>");
        objects.push_back("<< /Title (b)" + kids + " /Dest [3 0 R /Fit] >>");
    }
    const auto doc = openBytes(rawPdf("/Outlines 4 0 R", objects));
    ASSERT_TRUE(doc);
    // Each item once: the "a" chain holds the pairs, every "b" finds its children read.
    const auto outline = doc->outline();
    ASSERT_EQ(outline.size(), 2u);
    EXPECT_EQ(depthOf(outline), depth);
    EXPECT_EQ(countOf(outline), 2 * depth);
    EXPECT_TRUE(outline[1].children.empty());
    EXPECT_EQ(outline[1].pageIndex, 0);
}

TEST(HostileFiles, AnOutlineItemMetAgainEndsItsList)
{
    // "a" lists itself as its child, "b" names "a" as the next item.
    const auto doc = openBytes(rawPdf("/Outlines 4 0 R", {"<< /First 5 0 R >>",
                                                          "<< /Title (a) /First 5 0 R /Next 6 0 R >>",
                                                          "<< /Title (b) /Next 5 0 R >>"}));
    ASSERT_TRUE(doc);
    const auto outline = doc->outline();
    ASSERT_EQ(outline.size(), 2u);
    EXPECT_EQ(outline[0].title, u"a"_qs);
    EXPECT_TRUE(outline[0].children.empty());
    EXPECT_EQ(outline[1].title, u"b"_qs);
    // The walk leaves no item marked behind it.
    EXPECT_EQ(doc->outline(), outline);
}

TEST(HostileFiles, ADeepOutlineIsCutAtItsDepthLimit)
{
    // Read recursively, an outline this deep overflows the stack.
    constexpr int depth = 100000;
    std::vector<QByteArray> objects = {"<< /Type /Outlines /First 5 0 R /Count 1 >>"};
    objects.reserve(depth + 1);
    for (int i = 0; i < depth; ++i) {
        QByteArray item = "<< /Title (x) /Dest [3 0 R /Fit]";
        if (i + 1 < depth)
            item.append(" /First ").append(ref(6 + i)).append(" /Count 1");
        objects.push_back(item.append(" >>"));
    }
    const auto doc = openBytes(rawPdf("/Outlines 4 0 R", std::move(objects)));
    ASSERT_TRUE(doc);
    const auto outline = doc->outline();
    EXPECT_EQ(depthOf(outline), 64);
    EXPECT_EQ(countOf(outline), 64);
    const auto entries = PDFOutlineService::entries(*doc);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].pageIndex, 0);
    EXPECT_EQ(entries[0].title, u"x"_qs);
}

TEST(HostileFiles, AnOutlineOfAFileClaimingMillionsOfPagesCostsWhatItHolds)
{
    // The engine's own outline reader builds and sorts a page map as large as the claim.
    RawPdf pdf;
    pdf.pageTree = "<< /Type /Pages /Kids [3 0 R] /Count 100000000 >>";
    pdf.catalogExtra = "/Outlines 4 0 R";
    pdf.objects = {"<< /First 5 0 R >>", "<< /Title (Start) /Dest [3 0 R /Fit] >>"};
    const auto doc = openBytes(build(pdf));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pageCount(), 1);
    ASSERT_EQ(doc->outline().size(), 1u);
    EXPECT_EQ(doc->outline()[0].pageIndex, 0);
}

TEST(HostileFiles, OutlineDestinationsThatAreNotPagesOfTheDocumentHaveNoPage)
{
    struct Item {
        QByteArray title;
        QByteArray target;  // the item's /Dest or /A entry
        std::optional<int> page;
    };
    // Object 5 looks like a page but is not in the page tree.
    const Item items[] = {
        {"outside the tree", "/Dest [5 0 R /Fit]", std::nullopt},
        {"first page", "/Dest [3 0 R /Fit]", 0},
        {"missing object", "/Dest [99 0 R /Fit]", std::nullopt},
        {"catalogue", "/Dest [1 0 R /Fit]", std::nullopt},
        {"no destination", "", std::nullopt},
        {"page number", "/Dest [0 /Fit]", 0},
        {"page number past the end", "/Dest [1 /Fit]", std::nullopt},
        {"named in the tree", "/Dest (intro)", 0},
        {"named, outside the tree", "/Dest (elsewhere)", std::nullopt},
        {"named nowhere", "/Dest (nowhere)", std::nullopt},
        {"named in the old dictionary", "/Dest /chapter", 0},
        {"go-to action", "/A << /S /GoTo /D [3 0 R /XYZ 0 0 0] >>", 0},
        {"go-to action outside", "/A << /S /GoTo /D [5 0 R /XYZ 0 0 0] >>", std::nullopt},
        {"web link", "/A << /S /URI /URI (https://example.com) >>", std::nullopt},
    };
    const int first = 8;
    std::vector<QByteArray> objects = {
        "<< /First " + ref(first) + " >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        // Names in a tree of two levels.
        "<< /Kids [7 0 R] >>",
        "<< /Limits [(elsewhere) (intro)] /Names [(elsewhere) [5 0 R /Fit] (intro) << /D [3 0 R /Fit] >>] >>",
    };
    const int count = int(std::size(items));
    for (int i = 0; i < count; ++i)
        objects.push_back("<< /Title (" + items[i].title + ") " + items[i].target
                          + (i + 1 < count ? " /Next " + ref(first + i + 1) : QByteArray()) + " >>");
    const auto doc = openBytes(
        rawPdf("/Outlines 4 0 R /Names << /Dests 6 0 R >> /Dests << /chapter [3 0 R /Fit] >>", objects));
    ASSERT_TRUE(doc);
    const auto outline = doc->outline();
    ASSERT_EQ(outline.size(), std::size_t(count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(outline[i].title, QString::fromLatin1(items[i].title));
        EXPECT_EQ(outline[i].pageIndex, items[i].page) << items[i].title.constData();
    }
    // An item without a page lends its title to no page.
    EXPECT_EQ(PDFOutlineService::sectionTitle(0, PDFOutlineService::entries(*doc)), u"first page"_qs);
}

TEST(HostileFiles, ANamedDestinationInAFileWithoutNamesHasNoPage)
{
    // No name tree and no old-style dictionary: the lookup has nothing to sort or search.
    const auto doc = openBytes(rawPdf("/Outlines 4 0 R", {"<< /First 5 0 R >>", "<< /Title (Intro) /Dest (intro) >>"}));
    ASSERT_TRUE(doc);
    const auto outline = doc->outline();
    ASSERT_EQ(outline.size(), 1u);
    EXPECT_EQ(outline[0].title, u"Intro"_qs);
    EXPECT_FALSE(outline[0].pageIndex);
}

TEST(HostileFiles, AClaimOfMillionsOfObjectsCostsWhatTheFileHolds)
{
    // Taken at its word, the claim makes the engine build a table of 8,000,000 slots (some
    // 360 MB) at every open of these few kilobytes: the reader's, its clones', the cover's.
    const QByteArray hostile = crossReferenceStreamPdf(8'000'000);
    ASSERT_LT(hostile.size(), 64 * 1024);
    const auto fromBytes = openBytes(hostile);
    ASSERT_TRUE(fromBytes);
    auto fromFile = PdfDocument::open(writeTemp(QStringLiteral("claims-millions.pdf"), hostile)).document;
    ASSERT_TRUE(fromFile);
    const auto clone = fromFile->clone();
    ASSERT_TRUE(clone);
    for (const PdfDocument* doc : {fromBytes.get(), fromFile.get(), clone.get()}) {
        EXPECT_EQ(doc->pageCount(), 1);
        EXPECT_LE(doc->objectSlotCount(), 16);
        EXPECT_FALSE(doc->renderPage(0, 0.25).isNull());
    }
    // Claims within what opening may cost stand as made.
    const auto plain = openBytes(crossReferenceStreamPdf(5));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->objectSlotCount(), 5);
    const auto roomy = openBytes(crossReferenceStreamPdf(20'000));
    ASSERT_TRUE(roomy);
    EXPECT_EQ(roomy->objectSlotCount(), 20'000);
}

TEST(HostileFiles, ThePageCountIsThePagesTheTreeHolds)
{
    struct Case {
        const char* name;
        QByteArray pageTree;  // object 2; object 3 is a page 612 wide
        std::vector<QByteArray> objects;
        QByteArray trailerExtra;
        int pages;
        std::vector<double> widths;  // of the pages in order
    };
    const QByteArray page100 = "<< /Type /Page /MediaBox [0 0 100 100] >>";
    const QByteArray page200 = "<< /Type /Page /MediaBox [0 0 200 100] >>";
    const Case cases[] = {
        {"a count beyond the file", "<< /Type /Pages /Kids [3 0 R] /Count 2000000000 >>", {}, {}, 1, {612}},
        // The cross-reference table claims objects enough for the pages the tree claims.
        {"a table claiming many objects", "<< /Type /Pages /Kids [3 0 R] /Count 300000 >>", {}, "/Size 300000", 1,
         {612}},
        {"a count below the file", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 1 >>", {page100}, {}, 2, {612, 100}},
        {"nested nodes", "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 3 >>",
         {"<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 2 >>", page100, page200}, {}, 3, {100, 200, 612}},
        // The engine finds pages by the counts that nodes state: past a node that states
        // another count than it holds, its indexes are not the pages'.
        {"a node claiming more", "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 2 >>",
         {"<< /Type /Pages /Kids [5 0 R] /Count 5 >>", page100}, {}, 1, {100}},
        {"a node claiming fewer", "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 3 >>",
         {"<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 1 >>", page100, page200}, {}, 1, {100}},
        {"a node listed twice", "<< /Type /Pages /Kids [4 0 R 4 0 R 3 0 R] /Count 3 >>",
         {"<< /Type /Pages /Kids [5 0 R] /Count 1 >>", page100}, {}, 1, {100}},
        {"a node containing the root", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
         {"<< /Type /Pages /Kids [2 0 R] /Count 1 >>"}, {}, 1, {612}},
        {"a kid that is not a page", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
         {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", page100}, {}, 1, {612}},
        {"a missing kid", "<< /Type /Pages /Kids [3 0 R 99 0 R] /Count 2 >>", {}, {}, 1, {612}},
        {"no kids", "<< /Type /Pages /Count 4 >>", {}, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPdf pdf;
        pdf.pageTree = c.pageTree;
        pdf.objects = c.objects;
        pdf.trailerExtra = c.trailerExtra;
        pdf.catalogExtra = "/PageLabels << /Nums [0 << /S /D >>] >>";
        QByteArray bytes = build(pdf);
        if (!c.trailerExtra.isEmpty())
            bytes.replace("<< /Size " + QByteArray::number(int(c.objects.size()) + 4) + " ", "<< ");
        const auto doc = openBytes(bytes);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->pageCount(), c.pages);
        EXPECT_EQ(doc->pageLabels().size(), std::size_t(c.pages));
        for (int i = 0; i < c.pages; ++i) {
            ASSERT_TRUE(doc->pageGeometry(i));
            EXPECT_EQ(doc->pageGeometry(i)->mediaBox.width(), c.widths[std::size_t(i)]) << i;
            EXPECT_FALSE(doc->renderPage(i, 0.05).isNull()) << i;
        }
        EXPECT_FALSE(doc->pageGeometry(c.pages));
        std::vector<std::optional<PageGeometry>> onePerLookup;
        for (int i = 0; i < c.pages; ++i)
            onePerLookup.push_back(doc->pageGeometry(i));
        EXPECT_EQ(doc->pageGeometries(), onePerLookup);
    }
}

TEST(HostileFiles, AllPagesGeometryIsEachPagesLookedUpOneByOne)
{
    // Boxes and rotations inherited through nested nodes, overridden, out of range, empty,
    // absurdly large, and rotations that are no multiple of 90.
    RawPdf pdf;
    pdf.pageTree = "<< /Type /Pages /Kids [4 0 R 3 0 R 5 0 R] /Count 6 /MediaBox [0 0 500 700] /Rotate 90 >>";
    pdf.page = "<< /Type /Page /Parent 2 0 R >>";
    pdf.objects = {
        "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R 8 0 R] /Count 3 /CropBox [10 10 300 900] /Rotate 180 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [9 0 R 10 0 R] /Count 2 /MediaBox [0 0 100000 50] >>",
        "<< /Type /Page /Parent 4 0 R >>",
        "<< /Type /Page /Parent 4 0 R /Rotate 45 /MediaBox [50 50 250 350] >>",
        "<< /Type /Page /Parent 4 0 R /Rotate -270 /CropBox [0 0 0 0] >>",
        "<< /Type /Page /Parent 5 0 R /CropBox [-10 -10 20000 70] >>",
        "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 0 0] /Rotate 91 >>",
    };
    const QByteArray bytes = build(pdf);
    const auto doc = openBytes(bytes);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->pageCount(), 6);
    std::vector<std::optional<PageGeometry>> onePerLookup;
    for (int i = 0; i < doc->pageCount(); ++i)
        onePerLookup.push_back(doc->pageGeometry(i));
    const auto all = doc->pageGeometries();
    EXPECT_EQ(all, onePerLookup);
    ASSERT_EQ(all.size(), 6u);
    ASSERT_TRUE(all[0] && all[3] && all[4]);
    EXPECT_EQ(all[0]->mediaBox, QRectF(0, 0, 500, 700));
    EXPECT_EQ(all[0]->cropBox, QRectF(10, 10, 290, 690));
    EXPECT_EQ(all[0]->rotation, 180);
    EXPECT_EQ(all[3]->mediaBox, QRectF(0, 0, 500, 700));
    EXPECT_EQ(all[3]->rotation, 90);
    EXPECT_EQ(all[4]->mediaBox, QRectF(0, 0, 100000, 50));
    EXPECT_EQ(all[4]->cropBox, QRectF(0, 0, 20000, 50));

    // Another instance of the same bytes finds the same pages without walking the tree.
    const auto clone = doc->clone();
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->pageCount(), 6);
    EXPECT_EQ(clone->pageGeometries(), all);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(clone->pageGeometry(i), all[std::size_t(i)]) << i;
    EXPECT_FALSE(clone->renderPage(5, 0.05).isNull());
}

TEST(HostileFiles, AFileWithoutADocumentCatalogueIsDamaged)
{
    // What is left of a file cut before its catalogue and its cross-reference table.
    const QByteArray truncated = "%PDF-1.7\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
                                 "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n";
    // A table and a trailer that names no catalogue.
    QByteArray noRoot = rawPdf({}, {});
    noRoot.replace("/Root 1 0 R", "");
    noRoot.replace("/Type /Catalog", "/Type /Nothing");
    for (const QByteArray& bytes : {truncated, noRoot}) {
        const PdfOpenResult result = PdfDocument::openData(bytes);
        EXPECT_EQ(result.status, PdfOpenStatus::damaged);
        EXPECT_FALSE(result.document);
    }
}

TEST(HostileFiles, APageNestingFormsTooDeeplyIsNotDrawn)
{
    // Each form draws the next; the last one a black square. Loading a page this deep takes
    // the engine minutes (a cycle check per level), and drawing it the stack.
    const auto nested = [](int depth) {
        RawPdf pdf;
        pdf.page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /X 4 0 R >> >> "
                   "/Contents " + ref(4 + depth) + " >>";
        for (int i = 0; i < depth; ++i) {
            pdf.objects.push_back(i + 1 < depth ? form("/XObject << /X " + ref(5 + i) + " >>", "/X Do")
                                                : form({}, "0 0 0 rg 0 0 100 100 re f"));
        }
        pdf.objects.push_back(stream({}, "/X Do"));
        return build(pdf);
    };
    const auto shallow = openBytes(nested(10));
    ASSERT_TRUE(shallow);
    const QImage drawn = PDFPageRenderer::render(*shallow, 0, PageBox::media, {50, 50}, 1);
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn.pixel(25, 25), 0xFF000000u);

    const auto deep = openBytes(nested(20000));
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->pageCount(), 1);
    EXPECT_TRUE(PDFPageRenderer::render(*deep, 0, PageBox::media, {50, 50}, 1).isNull());
    EXPECT_TRUE(deep->renderPage(0, 0.5).isNull());
    EXPECT_FALSE(deep->textPage(0));
    EXPECT_TRUE(deep->links(0).empty());
    // The page's geometry is still known.
    EXPECT_TRUE(deep->pageGeometry(0));
}

TEST(HostileFiles, APageThatTakesTooLongToDrawGivesNoImage)
{
    // Nine forms, each drawing the next ten times: 10^9 squares, from a few hundred bytes.
    constexpr int levels = 9;
    RawPdf pdf;
    pdf.page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /X 4 0 R >> >> "
               "/Contents " + ref(4 + levels) + " >>";
    QByteArray tenTimes;
    for (int i = 0; i < 10; ++i)
        tenTimes += "/X Do ";
    for (int i = 0; i < levels; ++i)
        pdf.objects.push_back(i + 1 < levels ? form("/XObject << /X " + ref(5 + i) + " >>", tenTimes)
                                             : form({}, "0 0 0 rg 10 10 1 1 re f"));
    pdf.objects.push_back(stream({}, "/X Do"));
    const auto doc = openBytes(build(pdf));
    ASSERT_TRUE(doc);

    using std::chrono::milliseconds;
    EXPECT_TRUE(PDFPageRenderer::render(*doc, 0, PageBox::media, {50, 50}, 1, milliseconds(50)).isNull());

    CancelFlag flag;
    PdfRenderOptions options;
    options.size = QSize(50, 50);
    options.scaleX = options.scaleY = 0.5;
    options.cancel = &flag;
    options.timeLimit = milliseconds(50);
    bool ranOutOfTime = false;
    EXPECT_TRUE(doc->renderPage(0, options, &ranOutOfTime).isNull());
    EXPECT_TRUE(flag.isCancelled());
    EXPECT_TRUE(ranOutOfTime);

    // Stopped by its owner (the quit) before the limit: given up, but not for lack of time.
    CancelFlag quit;
    std::thread stopper([&quit] {
        std::this_thread::sleep_for(milliseconds(50));
        quit.cancel();
    });
    ranOutOfTime = true;
    EXPECT_TRUE(PDFPageRenderer::render(*doc, 0, PageBox::media, {50, 50}, 1, milliseconds(60000), &ranOutOfTime,
                                        &quit)
                    .isNull());
    stopper.join();
    EXPECT_FALSE(ranOutOfTime);
    ranOutOfTime = false;
    EXPECT_TRUE(PDFPageRenderer::render(*doc, 0, PageBox::media, {50, 50}, 1, milliseconds(50), &ranOutOfTime)
                    .isNull());
    EXPECT_TRUE(ranOutOfTime);
}

TEST(HostileFiles, DeeplyNestedArraysEnd)
{
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    const QByteArray bytes = rawPdf("/Junk " + deep, {});
    const PdfOpenResult result = PdfDocument::openData(bytes);
    // The engine gives up on the catalogue; without one there is nothing to show.
    EXPECT_EQ(result.status, PdfOpenStatus::damaged);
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
    const PdfOpenResult result = PdfDocument::openData(bytes);
    EXPECT_EQ(result.status, PdfOpenStatus::damaged);
}

TEST(HostileFiles, AnObjectStreamClaimingMillionsOfObjectsCostsWhatItHolds)
{
    // Taken at its word, the claim makes the engine set aside two arrays of 8,000,000 entries
    // (some 96 MB) before it reads the stream, every time it looks up an object in it: at
    // open when the catalogue is in it, at every drawing and text extraction for a font.
    struct Case {
        const char* what;
        ObjectStream objectStream;
        std::optional<int> claim;
    };
    const Case cases[] = {
        {"every object, as written", ObjectStream::everything, std::nullopt},
        {"every object, millions claimed", ObjectStream::everything, 8'000'000},
        {"the font, millions claimed", ObjectStream::font, 8'000'000},
        {"the font, more than the engine takes", ObjectStream::font, 100'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfContent content;
        PageContent page;
        page.texts = {{72, 700, 24, "Streamed"}};
        page.blackRects = {QRectF(100, 100, 200, 200)};
        content.pages = {page};
        content.objectStream = c.objectStream;
        content.objectStreamClaim = c.claim;
        const QByteArray bytes = buildPdf(content);
        ASSERT_LT(bytes.size(), 4096);
        PdfDocument::takeLargestEngineRequest();
        const auto doc = openBytes(bytes);
        if (!doc) {
            ADD_FAILURE() << "did not open";
            continue;
        }
        PdfDocument::takeLargestEngineRequest();
        EXPECT_EQ(doc->pageCount(), 1);
        const auto text = doc->textPage(0);
        EXPECT_EQ(text ? text->text() : QString(), u"Streamed"_qs);
        const QImage image = doc->renderPage(0, 0.5);
        if (image.isNull()) {
            ADD_FAILURE() << "no image";
            continue;
        }
        EXPECT_EQ(qGray(image.pixel(100, 300)), 0);  // the square, drawn from the page's contents
        EXPECT_LT(PdfDocument::takeLargestEngineRequest(), std::size_t(1) << 20);
    }
}

TEST(HostileFiles, AnObjectStreamReadAgainByARepairIsBoundedAgain)
{
    // The contents' entry points one byte past the object: the first drawing repairs the
    // file, which reads the object stream and its claim anew.
    PdfContent content;
    PageContent page;
    page.texts = {{72, 700, 24, "Streamed"}};
    content.pages = {page};
    content.objectStream = ObjectStream::everything;
    content.objectStreamClaim = 8'000'000;
    QByteArray bytes = buildPdf(content);
    // Entries of seven bytes: the type, four bytes of offset, two of generation.
    const qsizetype table = bytes.indexOf("stream\n", bytes.indexOf("/Type /XRef")) + 7;
    const qsizetype entry = table + 7 * 5;  // the contents, after the catalogue, tree, font and page
    qint64 offset = 0;
    for (int i = 1; i <= 4; ++i)
        offset = offset << 8 | quint8(bytes[entry + i]);
    ASSERT_EQ(bytes.mid(offset, 7), "5 0 obj");
    ++offset;
    for (int i = 4; i >= 1; --i, offset >>= 8)
        bytes[entry + i] = char(offset & 0xFF);
    const auto doc = openBytes(bytes);
    ASSERT_TRUE(doc);
    doc->textPage(0);
    PdfDocument::takeLargestEngineRequest();
    const auto text = doc->textPage(0);
    EXPECT_EQ(text ? text->text() : QString(), u"Streamed"_qs);
    EXPECT_LT(PdfDocument::takeLargestEngineRequest(), std::size_t(1) << 20);
}
