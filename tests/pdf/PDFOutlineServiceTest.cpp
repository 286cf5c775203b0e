/*
 * Checks how a PDF outline becomes a tree of entries with dotted paths, trimmed titles and
 * optional page indexes, and how a page index then maps to a section title. Documents are built in
 * memory from a PdfContent, then opened directly or written to a temporary file, so both the
 * document and the path overloads run. Hand-built entry trees exercise the title lookup without
 * any parsing.
 */
#include "Fixtures.h"

#include "pdf/PDFOutlineService.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace qf;
using namespace qf::test;

namespace {

PDFOutlineEntry entry(const char* id, const char* title, std::optional<std::int64_t> page,
                      std::optional<std::vector<PDFOutlineEntry>> children = std::nullopt)
{
    return PDFOutlineEntry(QString::fromLatin1(id), QString::fromLatin1(title), page, std::move(children));
}

// Thirteen pages make index 12, the target of Chapter 3, the last valid one. The parentheses
// inside the titles are PDF string syntax. Both children of the first node must come out as
// Untitled: one has a title of spaces only, the other has neither title nor page.
PdfContent outlinedPdf()
{
    PdfContent pdf;
    pdf.pages.resize(13);
    OutlineNode first{"(  Preface\n)", 0, {}, true, {}};
    first.children = {{"(   )", 1, {}, true, {}}, {{}, {}, {}, true, {}}};
    OutlineNode second{"(Part Two)", 10, {}, false, {}};
    second.children = {{"(Chapter 3)", 12, {}, true, {}}};
    pdf.outline = {first, second};
    return pdf;
}

}  // namespace

TEST(PDFOutlineService, BuildsPathsTitlesAndPages)
{
    const auto doc = openBytes(buildPdf(outlinedPdf()));
    const std::vector<PDFOutlineEntry> expected = {
        entry("0", "Preface", 0, std::vector{entry("0.0", "Untitled", 1), entry("0.1", "Untitled", std::nullopt)}),
        entry("1", "Part Two", 10, std::vector{entry("1.0", "Chapter 3", 12)}),
    };
    EXPECT_EQ(PDFOutlineService::entries(*doc), expected);
}

TEST(PDFOutlineService, WithoutOutlineThereAreNoEntries)
{
    PdfContent pdf;
    pdf.pages.resize(2);
    EXPECT_TRUE(PDFOutlineService::entries(*openBytes(buildPdf(pdf))).empty());
    pdf.emptyOutlineRoot = true;
    EXPECT_TRUE(PDFOutlineService::entries(*openBytes(buildPdf(pdf))).empty());
    // A missing file and one that isn't a PDF give an empty list, so callers can't tell them from
    // a PDF without an outline.
    EXPECT_TRUE(PDFOutlineService::entries(tempPath(u"no-such-file.pdf"_qs)).empty());
    EXPECT_TRUE(PDFOutlineService::entries(writeTemp(u"not-a-pdf.pdf"_qs, "hello")).empty());
    EXPECT_FALSE(PDFOutlineService::sectionTitle(3, tempPath(u"no-such-file.pdf"_qs)));
}

TEST(PDFOutlineService, EqualityAndHashTellAbsentFromEmpty)
{
    const PDFOutlineEntry leaf = entry("0", "A", 1);
    const PDFOutlineEntry emptyChildren = entry("0", "A", 1, std::vector<PDFOutlineEntry>{});
    const PDFOutlineEntry noPage = entry("0", "A", std::nullopt);
    EXPECT_NE(leaf, emptyChildren);
    EXPECT_NE(leaf, noPage);
    EXPECT_EQ(leaf, entry("0", "A", 1));
    EXPECT_EQ(leaf.hash(), entry("0", "A", 1).hash());
    // Equality only demands that equal entries share a hash; this goes further and wants these
    // three near-identical entries not to collide.
    const std::unordered_set<std::size_t> hashes = {leaf.hash(), emptyChildren.hash(), noPage.hash()};
    EXPECT_EQ(hashes.size(), 3u);
}

TEST(PDFOutlineService, SectionTitleIsTheLastEntryAtOrBeforeThePage)
{
    const std::vector<PDFOutlineEntry> entries = {
        entry("0", "First", 0),
        entry("1", "Second", 10, std::vector{entry("1.0", "Child", 12), entry("1.1", "Same page", 12)}),
    };
    struct Case {
        std::int64_t page;
        std::optional<QString> title;
    };
    // Page 11 lies between Second at 10 and Child at 12, so Second names it. On page 12 two
    // siblings start together and the earlier one wins. Page -1 precedes every entry and gets no
    // title.
    const Case cases[] = {{9, u"First"_qs}, {10, u"Second"_qs}, {11, u"Second"_qs},
                          {12, u"Child"_qs}, {400, u"Child"_qs}, {-1, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(PDFOutlineService::sectionTitle(c.page, entries), c.title) << c.page;

    // An entry without a page can't name a section. If its absent page counted as 0, page 9 would
    // wrongly get First.
    const std::vector<PDFOutlineEntry> withoutFirstPage = {entry("0", "First", std::nullopt), entry("1", "Second", 10)};
    EXPECT_FALSE(PDFOutlineService::sectionTitle(9, withoutFirstPage));
    // A parent and its first child on one page: the parent names it.
    const std::vector<PDFOutlineEntry> nested = {entry("0", "Parent", 5, std::vector{entry("0.0", "Kid", 5)})};
    EXPECT_EQ(PDFOutlineService::sectionTitle(7, nested), u"Parent"_qs);
    EXPECT_FALSE(PDFOutlineService::sectionTitle(0, std::vector<PDFOutlineEntry>{}));
}

TEST(PDFOutlineService, SectionTitleFromAFile)
{
    const QString path = writeTemp(u"outlined.pdf"_qs, buildPdf(outlinedPdf()));
    EXPECT_EQ(PDFOutlineService::sectionTitle(11, path), u"Part Two"_qs);
    // The placeholder title counts like a real one: entry 0.0 starts on page 1 and takes over from
    // Preface.
    EXPECT_EQ(PDFOutlineService::sectionTitle(1, path), u"Untitled"_qs);
}
