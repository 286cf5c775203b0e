// The engine's reading of the document's outline, and of the named destinations its items point to.

#include "PdfDocumentImpl.h"
#include "PdfLog.h"
#include "PdfObjectLists.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace qf {

using namespace engine;

namespace {

// Outlines nest a few levels and hold at most some thousand items; deeper items and those
// past the count are left out.
constexpr int maxOutlineDepth = 64;
constexpr int maxOutlineItems = 100000;
// Name-tree levels, and hops from a name to the destination it stands for.
constexpr int maxNameTreeDepth = 32;
constexpr int maxDestinationHops = 10;

struct NamedDest {
    const char* key;  // the bytes of a kept string object
    size_t length;
    pdf_obj* value;  // kept
};

// The document's named destinations, read once per outline and sorted by name.
struct NamedDests {
    NamedDest* items = nullptr;
    int count = 0;
    int capacity = 0;
    bool loaded = false;
    ObjArray kept;
};

int compareNamedDests(const void* a, const void* b)
{
    const auto* x = static_cast<const NamedDest*>(a);
    const auto* y = static_cast<const NamedDest*>(b);
    const int order = memcmp(x->key, y->key, std::min(x->length, y->length));
    if (order != 0)
        return order;
    return x->length < y->length ? -1 : (x->length > y->length ? 1 : 0);
}

// Reads the "Dests" name tree: iteratively, each node once, at most maxNameTreeDepth deep.
// Throws on engine errors.
void loadNamedDests(fz_context* ctx, pdf_document* doc, NamedDests* out)
{
    out->loaded = true;
    Visited visited;
    fz_try(ctx)
    {
        struct Pending {
            pdf_obj* node;
            int depth;
        };
        // Depth first; a node's kids wait on the stack, at most maxNameTreeDepth levels of them.
        Pending* stack = nullptr;
        int size = 0;
        int capacity = 0;
        fz_var(stack);
        fz_try(ctx)
        {
            stack = fz_malloc_array(ctx, 16, Pending);
            capacity = 16;
            stack[size++] = {pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Names/Dests"), 0};
            while (size > 0) {
                const Pending pending = stack[--size];
                if (!pdf_is_dict(ctx, pending.node) || !visitOnce(ctx, &visited, pending.node))
                    continue;
                pdf_obj* names = pdf_dict_get(ctx, pending.node, PDF_NAME(Names));
                const int n = pdf_array_len(ctx, names);
                for (int i = 0; i + 1 < n; i += 2) {
                    pdf_obj* key = pdf_array_get(ctx, names, i);
                    if (!pdf_is_string(ctx, key))
                        continue;
                    if (out->count == out->capacity) {
                        const int grown = out->capacity ? out->capacity * 2 : 64;
                        out->items = fz_realloc_array(ctx, out->items, grown, NamedDest);
                        out->capacity = grown;
                    }
                    pdf_obj* value = pdf_array_get(ctx, names, i + 1);
                    append(ctx, &out->kept, key);
                    append(ctx, &out->kept, value);
                    out->items[out->count++] = {pdf_to_str_buf(ctx, key), pdf_to_str_len(ctx, key), value};
                }
                if (pending.depth + 1 >= maxNameTreeDepth)
                    continue;
                pdf_obj* kids = pdf_dict_get(ctx, pending.node, PDF_NAME(Kids));
                // In reverse, so that the first kid is read first.
                for (int i = pdf_array_len(ctx, kids) - 1; i >= 0; --i) {
                    if (size == capacity) {
                        stack = fz_realloc_array(ctx, stack, capacity * 2, Pending);
                        capacity *= 2;
                    }
                    stack[size++] = {pdf_array_get(ctx, kids, i), pending.depth + 1};
                }
            }
            if (out->count > 0)  // no array at all without names
                qsort(out->items, size_t(out->count), sizeof *out->items, compareNamedDests);
        }
        fz_always(ctx) fz_free(ctx, stack);
        fz_catch(ctx) fz_rethrow(ctx);
    }
    fz_always(ctx) unmarkAll(ctx, &visited);
    fz_catch(ctx) fz_rethrow(ctx);
}

void freeNamedDests(fz_context* ctx, NamedDests* dests)
{
    fz_free(ctx, dests->items);
    freeObjects(ctx, &dests->kept);
    *dests = NamedDests{};
}

// What a name stands for: the old-style "Dests" dictionary first, then the name tree.
// Throws on engine errors.
pdf_obj* lookupNamedDest(fz_context* ctx, pdf_document* doc, pdf_obj* name, NamedDests* dests)
{
    const char* key;
    size_t length;
    if (pdf_is_name(ctx, name)) {
        key = pdf_to_name(ctx, name);
        length = strlen(key);
    } else {
        key = pdf_to_str_buf(ctx, name);
        length = pdf_to_str_len(ctx, name);
    }
    pdf_obj* oldStyle = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Dests");
    if (pdf_is_dict(ctx, oldStyle) && strlen(key) == length) {
        if (pdf_obj* found = pdf_dict_gets(ctx, oldStyle, key))
            return found;
    }
    if (!dests->loaded)
        loadNamedDests(ctx, doc, dests);
    if (dests->count == 0)
        return nullptr;
    const NamedDest needle = {key, length, nullptr};
    const auto* found = static_cast<const NamedDest*>(
        bsearch(&needle, dests->items, size_t(dests->count), sizeof needle, compareNamedDests));
    return found ? found->value : nullptr;
}

// The page index a destination points to, or -1 when it has none in this document: a page
// object outside the page tree, a missing object or one that is not a page has none.
// Throws on engine errors.
int destinationPage(fz_context* ctx, pdf_document* doc, pdf_obj* dest, NamedDests* dests)
{
    for (int hop = 0; hop < maxDestinationHops && dest; ++hop) {
        if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest)) {
            dest = lookupNamedDest(ctx, doc, dest, dests);
        } else if (pdf_is_dict(ctx, dest)) {
            dest = pdf_dict_get(ctx, dest, PDF_NAME(D));
        } else if (pdf_is_array(ctx, dest)) {
            pdf_obj* page = pdf_array_get(ctx, dest, 0);
            if (pdf_is_int(ctx, page)) {
                const int index = pdf_to_int(ctx, page);
                return index >= 0 && index < doc->map_page_count ? index : -1;
            }
            // A lookup in the page map installed at opening: -1 for any other object.
            return pdf_is_indirect(ctx, page) ? pdf_lookup_page_number(ctx, doc, page) : -1;
        } else {
            return -1;
        }
    }
    return -1;
}

struct RawOutlineItem {
    int depth;
    int page;  // -1 without one
    int open;
    char* title;  // null without one
};

struct RawOutline {
    RawOutlineItem* items = nullptr;
    int count = 0;
    int capacity = 0;
};

// The outline in pre-order with each item's depth: iteratively, each item once (an item met
// again, shared or in a cycle, ends its list), at most maxOutlineDepth deep and
// maxOutlineItems in all. Throws on engine errors.
void collectOutline(fz_context* ctx, pdf_document* doc, Visited* visited, NamedDests* dests, RawOutline* out)
{
    pdf_obj* stack[maxOutlineDepth];  // per level, the next item of its list
    int depth = 0;
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Outlines");
    if (!pdf_is_dict(ctx, root))
        return;
    stack[depth++] = pdf_dict_get(ctx, root, PDF_NAME(First));
    while (depth > 0 && out->count < maxOutlineItems) {
        pdf_obj* node = stack[depth - 1];
        if (!pdf_is_dict(ctx, node) || !visitOnce(ctx, visited, node)) {
            --depth;
            continue;
        }
        stack[depth - 1] = pdf_dict_get(ctx, node, PDF_NAME(Next));
        if (out->count == out->capacity) {
            const int capacity = out->capacity ? out->capacity * 2 : 64;
            out->items = fz_realloc_array(ctx, out->items, capacity, RawOutlineItem);
            out->capacity = capacity;
        }
        RawOutlineItem* item = &out->items[out->count++];
        *item = {depth - 1, -1, 0, nullptr};
        item->open = pdf_dict_get_int(ctx, node, PDF_NAME(Count)) > 0;
        if (pdf_obj* title = pdf_dict_get(ctx, node, PDF_NAME(Title)))
            item->title = fz_strdup(ctx, pdf_to_text_string(ctx, title));
        pdf_obj* dest = pdf_dict_get(ctx, node, PDF_NAME(Dest));
        if (!dest) {
            pdf_obj* action = pdf_dict_get(ctx, node, PDF_NAME(A));
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo)))
                dest = pdf_dict_get(ctx, action, PDF_NAME(D));
        }
        item->page = destinationPage(ctx, doc, dest, dests);
        pdf_obj* first = pdf_dict_get(ctx, node, PDF_NAME(First));
        if (first && depth < maxOutlineDepth)
            stack[depth++] = first;
    }
}

// False when the outline could not be read completely; what was read before is kept.
bool readOutline(fz_context* ctx, pdf_document* doc, RawOutline* out)
{
    Visited visited;
    NamedDests dests;
    int ok = 0;
    fz_var(ok);
    fz_try(ctx)
    {
        collectOutline(ctx, doc, &visited, &dests, out);
        ok = 1;
    }
    fz_always(ctx)
    {
        unmarkAll(ctx, &visited);
        freeNamedDests(ctx, &dests);
    }
    fz_catch(ctx) ok = 0;
    return ok != 0;
}

void freeOutline(fz_context* ctx, RawOutline* outline)
{
    for (int i = 0; i < outline->count; ++i)
        fz_free(ctx, outline->items[i].title);
    fz_free(ctx, outline->items);
    *outline = RawOutline{};
}

}  // namespace

std::vector<PdfOutlineItem> PdfDocument::outline() const
{
    d->keepClaimsBounded();
    RawOutline raw;
    if (!readOutline(d->ctx, d->doc, &raw))
        qCInfo(lcPdf, "%s: the outline could not be read completely", documentName(d->ctx));
    // Items come in pre-order, each one level below its parent at most: a stack of the lists
    // being filled, one per level.
    std::vector<PdfOutlineItem> items;
    std::vector<std::vector<PdfOutlineItem>*> levels = {&items};
    for (int i = 0; i < raw.count; ++i) {
        const RawOutlineItem& source = raw.items[i];
        levels.resize(std::size_t(source.depth) + 1);
        PdfOutlineItem item;
        if (source.title)
            item.title = QString::fromUtf8(source.title);
        if (source.page >= 0 && source.page < d->pageCount)
            item.pageIndex = source.page;
        item.isOpen = source.open != 0;
        levels.back()->push_back(std::move(item));
        levels.push_back(&levels.back()->back().children);
    }
    freeOutline(d->ctx, &raw);
    if (d->fileChanged())
        return {};
    return items;
}

}  // namespace qf
