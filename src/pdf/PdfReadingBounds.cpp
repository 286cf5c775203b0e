// What keeps the engine's reading of a hostile file bounded once it is open: the object
// counts that object streams claim, and how deeply and how many resources a page draws.

#include "PdfDocumentImpl.h"
#include "PdfLog.h"
#include "PdfObjectLists.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

namespace qf::engine {

namespace {

// An object stream states how many objects it holds (/N), and each time the engine looks up an
// object in it, it first sets aside two zero-filled arrays of that many entries (12 bytes an
// object): a few bytes that claim millions cost some 100 MB at every lookup, in any later
// drawing or text extraction. A file holds fewer objects than bytes, so a stream claiming more
// than the file's size is taken at the number of object pairs its header really lists (up to
// that bound): the objects the engine can read from it in any case.

// The object streams the cross-reference table points into, in *streams; a stream may come
// more than once. Throws on engine errors.
void collectObjectStreams(fz_context* ctx, pdf_document* doc, IntArray* streams)
{
    const int length = pdf_xref_len(ctx, doc);
    for (int i = 1; i < length; ++i) {
        const pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, i);
        if (!entry || entry->type != 'o' || entry->ofs <= 0 || entry->ofs >= length)
            continue;
        const int stream = int(entry->ofs);
        if (streams->count == 0 || streams->items[streams->count - 1] != stream)
            append(ctx, streams, stream);
    }
}

// Sorts the numbers and drops repeats.
void sortUnique(IntArray* numbers)
{
    if (numbers->count == 0)
        return;  // no array at all
    int* const end = numbers->items + numbers->count;
    std::sort(numbers->items, end);
    numbers->count = int(std::unique(numbers->items, end) - numbers->items);
}

// The object pairs (number and offset) an object stream's header lists, counted up to `limit`:
// as far as its data reads, none when it is no stream.
int countListedObjects(fz_context* ctx, pdf_document* doc, int number, int limit)
{
    fz_stream* stream = nullptr;
    pdf_lexbuf buf;
    pdf_lexbuf_init(ctx, &buf, PDF_LEXBUF_SMALL);
    int count = 0;
    fz_var(stream);
    fz_var(count);
    fz_try(ctx)
    {
        stream = pdf_open_stream_number(ctx, doc, number);
        while (count < limit && pdf_lex(ctx, stream, &buf) == PDF_TOK_INT &&
               pdf_lex(ctx, stream, &buf) == PDF_TOK_INT)
            ++count;
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stream);
        pdf_lexbuf_fin(ctx, &buf);
    }
    fz_catch(ctx)
    {
    }
    return count;
}

// Puts the bounded count in place of a claim past `limit`, in the dictionary the engine reads
// the claim from (a copy, so that the document is not edited); 1 when it did. Throws on engine
// errors.
int boundClaim(fz_context* ctx, pdf_document* doc, int number, int limit)
{
    pdf_obj* stream = nullptr;
    pdf_obj* bounded = nullptr;
    int done = 0;
    fz_var(stream);
    fz_var(bounded);
    fz_var(done);
    fz_try(ctx)
    {
        stream = pdf_load_object(ctx, doc, number);
        if (pdf_is_dict(ctx, stream) && pdf_dict_get_int(ctx, stream, PDF_NAME(N)) > limit) {
            const int listed = countListedObjects(ctx, doc, number, limit);
            bounded = pdf_copy_dict(ctx, stream);
            pdf_dict_put_int(ctx, bounded, PDF_NAME(N), listed);
            pdf_set_obj_parent(ctx, bounded, number);
            pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, number);
            if (entry->obj == stream) {
                pdf_drop_obj(ctx, entry->obj);
                entry->obj = bounded;
                bounded = nullptr;
                done = 1;
            }
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, bounded);
        pdf_drop_obj(ctx, stream);
    }
    fz_catch(ctx) fz_rethrow(ctx);
    return done;
}

// Bounds the claim of a stream stored as a plain object (`plain`) or of one stored otherwise.
// 1 when it bounded the claim; 0 when there was nothing to bound, or the stream cannot be read
// (the engine then fails on it as it would anyway).
int tryBoundClaim(fz_context* ctx, pdf_document* doc, int number, int limit, bool plain)
{
    int done = 0;
    fz_var(done);
    fz_try(ctx)
    {
        if ((pdf_get_xref_entry_no_null(ctx, doc, number)->type == 'n') == plain)
            done = boundClaim(ctx, doc, number, limit);
    }
    fz_catch(ctx) done = 0;
    return done;
}

// The streams' numbers; false when the engine fails.
bool objectStreamsOf(fz_context* ctx, pdf_document* doc, IntArray* streams)
{
    int ok = 0;
    fz_var(ok);
    fz_try(ctx)
    {
        collectObjectStreams(ctx, doc, streams);
        ok = 1;
    }
    fz_catch(ctx) ok = 0;
    sortUnique(streams);
    return ok != 0;
}

}  // namespace

// Bounds every object stream's claim by the file's size; the streams stored as plain objects
// first, so that a stream stored in another is read through a bounded one. A repair on the
// way renumbers the table: the streams are then taken again. False when the engine fails.
bool boundObjectStreams(fz_context* ctx, pdf_document* doc, std::int64_t fileSize)
{
    const int limit = int(std::clamp<std::int64_t>(fileSize, 0, std::numeric_limits<int>::max()));
    int bounded = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const int repaired = doc->repair_attempted;
        IntArray streams;
        const bool ok = objectStreamsOf(ctx, doc, &streams);
        for (const bool plain : {true, false})
            for (int i = 0; ok && i < streams.count; ++i)
                bounded += tryBoundClaim(ctx, doc, streams.items[i], limit, plain);
        fz_free(ctx, streams.items);
        if (!ok)
            return false;
        if (doc->repair_attempted == repaired)
            break;
    }
    if (bounded > 0)
        qCInfo(lcPdf, "%s: %d object streams claim more objects than the file can hold", documentName(ctx), bounded);
    return true;
}

namespace {

void appendValues(fz_context* ctx, pdf_obj* dict, ObjArray* out)
{
    const int n = pdf_dict_len(ctx, dict);
    for (int i = 0; i < n; ++i) {
        pdf_obj* value = pdf_dict_get_val(ctx, dict, i);
        if (pdf_is_dict(ctx, value))
            append(ctx, out, value);
    }
}

// The objects that a page, form, tiling pattern, Type 3 font or soft-mask group draws
// through its resources, and for a page the normal appearances of its annotations. False
// when the engine fails.
bool resourceChildren(fz_context* ctx, pdf_obj* node, bool isPage, ObjArray* out)
{
    int ok = 0;
    fz_var(ok);
    fz_try(ctx)
    {
        pdf_obj* resources = isPage ? pdf_dict_get_inheritable(ctx, node, PDF_NAME(Resources))
                                    : pdf_dict_get(ctx, node, PDF_NAME(Resources));
        appendValues(ctx, pdf_dict_get(ctx, resources, PDF_NAME(XObject)), out);
        appendValues(ctx, pdf_dict_get(ctx, resources, PDF_NAME(Pattern)), out);
        appendValues(ctx, pdf_dict_get(ctx, resources, PDF_NAME(Font)), out);
        pdf_obj* states = pdf_dict_get(ctx, resources, PDF_NAME(ExtGState));
        const int n = pdf_dict_len(ctx, states);
        for (int i = 0; i < n; ++i) {
            pdf_obj* group = pdf_dict_getp(ctx, pdf_dict_get_val(ctx, states, i), "SMask/G");
            if (pdf_is_dict(ctx, group))
                append(ctx, out, group);
        }
        if (isPage) {
            pdf_obj* annots = pdf_dict_get(ctx, node, PDF_NAME(Annots));
            const int count = pdf_array_len(ctx, annots);
            for (int i = 0; i < count; ++i) {
                pdf_obj* normal = pdf_dict_getp(ctx, pdf_array_get(ctx, annots, i), "AP/N");
                if (pdf_is_stream(ctx, normal))
                    append(ctx, out, normal);
                else
                    appendValues(ctx, normal, out);  // one appearance per state
            }
        }
        ok = 1;
    }
    fz_catch(ctx) ok = 0;
    return ok != 0;
}

// The page's object; null when the engine fails.
pdf_obj* pageObject(fz_context* ctx, pdf_document* doc, int pageIndex)
{
    pdf_obj* page = nullptr;
    fz_var(page);
    fz_try(ctx) page = pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, doc, pageIndex));
    fz_catch(ctx) page = nullptr;
    return page;
}

// Form and pattern nesting in real files stays at a few levels, and a page draws at most some
// thousand distinct resources. The engine walks them recursively with a cycle check per level
// when it loads and draws a page, so that a file nesting thousands of forms takes minutes, or
// the stack.
constexpr int maxResourceNesting = 64;
constexpr int maxResourceObjects = 50000;

}  // namespace

// Whether the page's resources stay within those bounds: a walk of the objects they reach,
// each read once, that stops at the first bound passed. A cycle is allowed (the engine skips
// it); a failure of the engine counts as out of bounds.
bool resourcesWithinBounds(fz_context* ctx, pdf_document* doc, int pageIndex)
{
    struct Frame {
        ObjArray kids;
        int next = 0;
        int num = 0;     // object number; 0 for a direct object, which nothing else can reach
        int height = 0;  // the longest chain of objects below this one seen so far
    };
    pdf_obj* page = pageObject(ctx, doc, pageIndex);
    if (!page)
        return false;
    std::vector<Frame> stack;
    // Per object number: -1 while on the stack, else the length of the longest chain from it.
    std::unordered_map<int, int> chainLength;
    const auto release = [&] {
        for (Frame& frame : stack)
            freeObjects(ctx, &frame.kids);
        pdf_drop_obj(ctx, page);
    };
    stack.push_back({});
    if (!resourceChildren(ctx, page, true, &stack.back().kids)) {
        release();
        return false;
    }
    bool within = true;
    while (within && !stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.kids.count) {
            const int length = top.height + 1;
            if (top.num > 0)
                chainLength[top.num] = length;
            freeObjects(ctx, &top.kids);
            stack.pop_back();
            if (!stack.empty())
                stack.back().height = std::max(stack.back().height, length);
            continue;
        }
        pdf_obj* kid = top.kids.items[top.next++];
        const int num = pdf_to_num(ctx, kid);
        if (num > 0) {
            const auto known = chainLength.find(num);
            if (known != chainLength.end()) {
                if (known->second < 0)
                    continue;  // a cycle
                top.height = std::max(top.height, known->second);
                within = int(stack.size()) + known->second <= maxResourceNesting;
                continue;
            }
        }
        if (int(stack.size()) + 1 > maxResourceNesting || chainLength.size() >= std::size_t(maxResourceObjects)) {
            within = false;
            break;
        }
        if (num > 0)
            chainLength[num] = -1;
        Frame frame;
        frame.num = num;
        const bool read = resourceChildren(ctx, kid, false, &frame.kids);
        stack.push_back(frame);
        within = read;
    }
    release();
    return within;
}

}  // namespace qf::engine
