// The engine's reading of the page tree: which objects are the document's pages, in order, and the
// engine's map from them to their indexes.

#include "PdfDocumentImpl.h"
#include "PdfObjectLists.h"

#include <algorithm>
#include <cstdlib>

namespace qf::engine {

namespace {

// Page trees are a few levels deep; nodes below this are left out.
constexpr int maxPageTreeDepth = 64;

// A node of the page tree as the engine's page lookup tells them apart.
bool isPageTreeNode(fz_context* ctx, pdf_obj* kid)
{
    pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
    if (type)
        return pdf_name_eq(ctx, type, PDF_NAME(Pages));
    return pdf_dict_get(ctx, kid, PDF_NAME(Kids)) && !pdf_dict_get(ctx, kid, PDF_NAME(MediaBox));
}

// The object numbers of the pages the tree really holds, in order, as far as the engine
// finds each of them at its index. The engine finds page i by skipping over nodes by the
// page counts they state, so its pages and ours agree while every node (below the root,
// whose count it does not use) states the count it holds, and every kid is a page or a node
// met once. The walk stops at the first place where they would part, keeping the pages
// before it: a few bytes that claim millions of pages give the pages that are there, and
// each node and page is read once. Throws on engine errors.
void collectPages(fz_context* ctx, pdf_document* doc, Visited* visited, IntArray* pages)
{
    struct Level {
        pdf_obj* kids;
        int next;
        int count;
        int start;    // pages before this node
        int claimed;  // the node's stated page count; -1 for the root
    };
    Level stack[maxPageTreeDepth];
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    if (!pdf_is_dict(ctx, root) || !visitOnce(ctx, visited, root))
        return;
    int depth = 0;
    pdf_obj* kids = pdf_dict_get(ctx, root, PDF_NAME(Kids));
    stack[depth++] = {kids, 0, pdf_array_len(ctx, kids), 0, -1};
    while (depth > 0) {
        Level* top = &stack[depth - 1];
        if (top->next >= top->count) {
            if (top->claimed >= 0 && pages->count - top->start != top->claimed) {
                // Past the smaller of the two the engine's indexes and ours differ.
                pages->count = top->start + std::min(pages->count - top->start, top->claimed);
                return;
            }
            --depth;
            continue;
        }
        pdf_obj* kid = pdf_array_get(ctx, top->kids, top->next++);
        if (!pdf_is_dict(ctx, kid) || !visitOnce(ctx, visited, kid))
            return;
        if (isPageTreeNode(ctx, kid)) {
            pdf_obj* claimed = pdf_dict_get(ctx, kid, PDF_NAME(Count));
            if (depth == maxPageTreeDepth || !pdf_is_int(ctx, claimed) || pdf_to_int(ctx, claimed) < 0)
                return;
            kids = pdf_dict_get(ctx, kid, PDF_NAME(Kids));
            stack[depth++] = {kids, 0, pdf_array_len(ctx, kids), pages->count, pdf_to_int(ctx, claimed)};
            continue;
        }
        pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
        // Pages are indirect objects; a dictionary of another type is not one.
        if ((type && !pdf_name_eq(ctx, type, PDF_NAME(Page))) || pdf_to_num(ctx, kid) <= 0)
            return;
        append(ctx, pages, pdf_to_num(ctx, kid));
    }
}

int compareByObject(const void* a, const void* b)
{
    const int x = static_cast<const pdf_rev_page_map*>(a)->object;
    const int y = static_cast<const pdf_rev_page_map*>(b)->object;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Hands the engine the map from page objects to their indexes. Throws on engine errors.
void installReverseMap(fz_context* ctx, pdf_document* doc, const int* objects, int count)
{
    // At least one element, so that the engine takes the map for loaded.
    pdf_rev_page_map* reverse = fz_malloc_array(ctx, std::max(count, 1), pdf_rev_page_map);
    for (int i = 0; i < count; ++i)
        reverse[i] = {i, objects[i]};
    qsort(reverse, size_t(count), sizeof *reverse, compareByObject);
    // Only the reverse map: with a forward map the engine's page lookup returns a
    // reference that page loading never drops. Nothing unloads it before the document
    // goes, which frees it.
    doc->rev_page_map = reverse;
    doc->map_page_count = count;
    doc->page_map_nesting = 1;
}
}  // namespace

// For another instance of the very same bytes: the pages another instance found, without
// walking the tree again. False when the engine fails.
bool installKnownPageMap(fz_context* ctx, pdf_document* doc, const std::vector<int>& objects)
{
    const int* items = objects.data();
    const int count = int(objects.size());
    int ok = 0;
    fz_var(ok);
    fz_try(ctx)
    {
        installReverseMap(ctx, doc, items, count);
        ok = 1;
    }
    fz_catch(ctx) ok = 0;
    return ok != 0;
}

// Counts the pages and hands the engine the map from page objects to their indexes, so that
// a destination naming any other object has no page; `objects` gets the page objects' numbers
// in page order. -1 when the engine fails.
int installPageMap(fz_context* ctx, pdf_document* doc, std::vector<int>* objects)
{
    Visited visited;
    IntArray pages;
    int count = -1;
    fz_var(count);
    fz_try(ctx)
    {
        collectPages(ctx, doc, &visited, &pages);
        installReverseMap(ctx, doc, pages.items, pages.count);
        count = pages.count;
    }
    fz_always(ctx) unmarkAll(ctx, &visited);
    fz_catch(ctx) count = -1;
    if (count >= 0)
        objects->assign(pages.items, pages.items + count);
    fz_free(ctx, pages.items);
    return count;
}

}  // namespace qf::engine
