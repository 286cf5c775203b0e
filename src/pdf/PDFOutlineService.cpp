/*
 * Copies a document's outline into plain entries and finds the section for a page in them. The
 * versions that take a path open or read the file and then pass on to those that work on loaded
 * data. Both the copying and the search recurse through the children, depth first.
 */
#include "PDFOutlineService.h"

#include "PdfDocument.h"

namespace qf {

namespace {

PDFOutlineEntry makeEntry(const PdfOutlineItem& item, const QString& path)
{
    std::optional<std::vector<PDFOutlineEntry>> children;
    for (std::size_t j = 0; j < item.children.size(); ++j) {
        // Created at the first child only, so a leaf keeps an absent list.
        if (!children)
            children.emplace();
        // The second child of "0" gets the path "0.1"; positions count from 0.
        children->push_back(makeEntry(item.children[j], path + u'.' + QString::number(j)));
    }
    QString title = item.title.trimmed();
    if (title.isEmpty())
        title = QStringLiteral("Untitled");
    std::optional<std::int64_t> pageIndex;
    if (item.pageIndex)
        pageIndex = *item.pageIndex;
    return PDFOutlineEntry(path, std::move(title), pageIndex, std::move(children));
}

// `best` is shared by the whole recursion and only ever points to an entry with a page index, so
// reading that index is valid. With entries on pages 0, 4, 4 and 9, page 6 gives the first entry
// on page 4.
void bestInPreOrder(const std::vector<PDFOutlineEntry>& entries, std::int64_t page, const PDFOutlineEntry*& best)
{
    for (const PDFOutlineEntry& entry : entries) {
        // Strictly greater: of several entries on one page the first in pre-order stays.
        if (entry.pageIndex && *entry.pageIndex <= page && (!best || *entry.pageIndex > *best->pageIndex))
            best = &entry;
        // Children are searched even when their parent has no page index or starts after the page.
        if (entry.children)
            bestInPreOrder(*entry.children, page, best);
    }
}

}  // namespace

std::vector<PDFOutlineEntry> PDFOutlineService::entries(const PdfDocument& document)
{
    const std::vector<PdfOutlineItem> items = document.outline();
    std::vector<PDFOutlineEntry> result;
    result.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        result.push_back(makeEntry(items[i], QString::number(i)));
    return result;
}

std::vector<PDFOutlineEntry> PDFOutlineService::entries(const QString& path)
{
    const PdfOpenResult opened = PdfDocument::open(path);
    if (!opened.document)
        return {};
    return entries(*opened.document);
}

std::optional<QString> PDFOutlineService::sectionTitle(std::int64_t page, const std::vector<PDFOutlineEntry>& entries)
{
    const PDFOutlineEntry* best = nullptr;
    bestInPreOrder(entries, page, best);
    if (!best)
        return std::nullopt;
    // Returns a copy, since `best` points into the caller's list, which may be a temporary.
    return best->title;
}

std::optional<QString> PDFOutlineService::sectionTitle(std::int64_t page, const QString& path)
{
    return sectionTitle(page, entries(path));
}

}  // namespace qf
