#include "PdfDocument.h"

#include "PageImage.h"
#include "PageLabelRanges.h"
#include "PdfLog.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QtEndian>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include <pthread.h>
#include <sys/mman.h>
#include <time.h>

// Engine calls report failure by longjmp. Every fz_try block below holds only engine calls
// and plain C values, never a C++ object with a destructor or a C++ exception; each helper
// turns the outcome into a return value at this boundary.

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "QImage ARGB32 is read by the engine as BGRA bytes");

namespace qf {

namespace {

// Per-document resource store of the engine (decoded images, fonts); each document has its own.
// A scanned page's image decodes to about 6 MiB, so this holds the pages around the reader's
// place; a larger store only kept more of a scanned book resident.
constexpr size_t storeSize = 32u << 20;

// Each document's context carries, as its user pointer, the name its messages give: the file,
// or what the bytes in memory were read from.
const char* nameIn(const void* user)
{
    const auto* name = static_cast<const QByteArray*>(user);
    return name && !name->isEmpty() ? name->constData() : "(document in memory)";
}

const char* documentName(fz_context* ctx)
{
    return nameIn(fz_user_context(ctx));
}

void logEngineWarning(void* name, const char* message)
{
    try {
        qCInfo(lcPdf, "%s: %s", nameIn(name), message);
    } catch (...) {
    }
}

void logEngineError(void* name, const char* message)
{
    try {
        qCWarning(lcPdf, "%s: %s", nameIn(name), message);
    } catch (...) {
    }
}

// The engine's locks, one per kind, shared by every context: contexts cloned from one
// another share their resource store under them.
std::mutex engineLocks[FZ_LOCK_MAX];

void lockEngine(void*, int lock)
{
    engineLocks[lock].lock();
}

void unlockEngine(void*, int lock)
{
    engineLocks[lock].unlock();
}

const fz_locks_context engineLocking{nullptr, lockEngine, unlockEngine};

// While a file opens, the engine builds its cross-reference table from the object counts the
// file claims (a trailer's or cross-reference stream's /Size, a section's length) before it
// reads one object: a few kilobytes that claim millions of objects cost hundreds of megabytes
// and seconds, at every open. What one open may hold at a time is therefore bounded by the
// file's size; past the bound the engine's allocation fails, and the engine rebuilds the
// table from the objects the file really holds, as it does for any broken table.
struct OpenBudget {
    std::uint32_t id = 0;  // marks the blocks this open allocated; never 0
    std::int64_t remaining = 0;
};
thread_local OpenBudget* openBudget = nullptr;
std::atomic<std::uint32_t> nextOpenID{1};

// An object slot costs the engine about 44 bytes (its entry and index), twice while a table is
// made whole, and a file holds fewer objects than bytes; small files get room for the rest of
// what opening reads.
constexpr std::int64_t openBytesPerFileByte = 96;
constexpr std::int64_t openBudgetFloor = 32ll << 20;

class OpenBudgetScope {
public:
    explicit OpenBudgetScope(std::int64_t fileSize)
    {
        std::uint32_t id = nextOpenID.fetch_add(1, std::memory_order_relaxed);
        if (id == 0)
            id = nextOpenID.fetch_add(1, std::memory_order_relaxed);
        const std::int64_t size = std::clamp<std::int64_t>(fileSize, 0, std::numeric_limits<std::int64_t>::max() / 128);
        m_budget = {id, openBudgetFloor + size * openBytesPerFileByte};
        m_outer = std::exchange(openBudget, &m_budget);
    }
    ~OpenBudgetScope() { openBudget = m_outer; }
    OpenBudgetScope(const OpenBudgetScope&) = delete;
    OpenBudgetScope& operator=(const OpenBudgetScope&) = delete;

private:
    OpenBudget m_budget;
    OpenBudget* m_outer;
};

// The engine's own large blocks (decoded images, pixmaps) get mapped pages of their own too,
// for the same reason as page bitmaps; small ones come from the heap. Each block carries its
// size, origin and the open that counted it in a header that keeps the engine's 16-byte
// alignment.
constexpr size_t largeBlock = 256u << 10;
struct alignas(16) BlockHeader {
    size_t size;
    std::uint32_t openID;  // 0 when no open counted it
    bool mapped;
};
static_assert(sizeof(BlockHeader) == 16);

// The largest block the engine asked for on this thread since it was last taken.
thread_local size_t largestRequest = 0;

// The open running on this thread, when it counted that block.
bool countedByThisOpen(const BlockHeader* header)
{
    return header->openID != 0 && openBudget && openBudget->id == header->openID;
}

void* engineAlloc(void*, size_t size)
{
    largestRequest = std::max(largestRequest, size);
    const size_t total = size + sizeof(BlockHeader);
    if (total < size)
        return nullptr;
    OpenBudget* budget = openBudget;
    if (budget && size > size_t(std::max<std::int64_t>(budget->remaining, 0)))
        return nullptr;
    void* base;
    bool mapped = size >= largeBlock;
    if (mapped) {
        base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) {
            base = std::malloc(total);
            mapped = false;
        }
    } else {
        base = std::malloc(total);
    }
    if (!base)
        return nullptr;
    auto* header = static_cast<BlockHeader*>(base);
    header->size = size;
    header->mapped = mapped;
    header->openID = budget ? budget->id : 0;
    if (budget)
        budget->remaining -= std::int64_t(size);
    return header + 1;
}

void engineFree(void*, void* block)
{
    if (!block)
        return;
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (countedByThisOpen(header))
        openBudget->remaining += std::int64_t(header->size);
    if (header->mapped)
        munmap(header, header->size + sizeof(BlockHeader));
    else
        std::free(header);
}

void* engineRealloc(void* opaque, void* block, size_t size)
{
    if (!block)
        return engineAlloc(opaque, size);
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (!header->mapped && size < largeBlock) {
        largestRequest = std::max(largestRequest, size);
        OpenBudget* budget = openBudget;
        // Counted as a new block of the new size in place of the old one.
        const std::int64_t charge = std::int64_t(size) - (countedByThisOpen(header) ? std::int64_t(header->size) : 0);
        if (budget && charge > budget->remaining)
            return nullptr;
        auto* grown = static_cast<BlockHeader*>(std::realloc(header, size + sizeof(BlockHeader)));
        if (!grown)
            return nullptr;
        grown->size = size;
        if (budget) {
            budget->remaining -= charge;
            grown->openID = budget->id;
        }
        return grown + 1;
    }
    void* moved = engineAlloc(opaque, size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, std::min(size, header->size));
    engineFree(opaque, block);
    return moved;
}

const fz_alloc_context engineAllocator{nullptr, engineAlloc, engineRealloc, engineFree};

// The context the engine is first made with. The state that every context cloned from it
// shares (the resource store, fonts, FreeType's allocator) refers to this very context, so it
// lives until the last context cloned from it is dropped: each document of a family holds it.
// It serves only as the source of clones; no document runs on it.
class EngineRoot {
public:
    static std::shared_ptr<EngineRoot> create()
    {
        fz_context* ctx = fz_new_context(&engineAllocator, &engineLocking, storeSize);
        if (!ctx)
            return nullptr;
        return std::shared_ptr<EngineRoot>(new EngineRoot(ctx));
    }
    ~EngineRoot() { fz_drop_context(m_ctx); }
    EngineRoot(const EngineRoot&) = delete;
    EngineRoot& operator=(const EngineRoot&) = delete;

    // A context of the family for one document, whose messages give `name` (which outlives
    // the context); null when the engine has no memory for it. Any thread may call this at
    // any time: the root itself is never used otherwise.
    fz_context* newMember(const QByteArray* name) const
    {
        fz_context* ctx = fz_clone_context(m_ctx);
        if (!ctx)
            return nullptr;
        void* user = const_cast<QByteArray*>(name);
        fz_set_user_context(ctx, user);
        fz_set_warning_callback(ctx, logEngineWarning, user);
        fz_set_error_callback(ctx, logEngineError, user);
        // Hairlines stay at least one pixel wide, or thin rules vanish in thumbnails and covers.
        fz_set_graphics_min_line_width(ctx, 1);
        return ctx;
    }

private:
    explicit EngineRoot(fz_context* ctx) : m_ctx(ctx) {}
    fz_context* m_ctx;
};

fz_document* asDocument(pdf_document* doc)
{
    return &doc->super;
}

QRectF toQRect(fz_rect r)
{
    return {r.x0, r.y0, double(r.x1) - double(r.x0), double(r.y1) - double(r.y0)};
}

// --- Engine calls, each with its own fz_try ----------------------------------------------

enum class OpenOutcome { ok, failed, unreadable };

OpenOutcome openDocument(fz_context* ctx, const char* path, const unsigned char* data, size_t size,
                         pdf_document** result)
{
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    OpenOutcome outcome = OpenOutcome::ok;
    fz_var(stream);
    fz_var(doc);
    fz_var(outcome);
    fz_try(ctx)
    {
        outcome = OpenOutcome::unreadable;
        stream = path ? fz_open_file(ctx, path) : fz_open_memory(ctx, data, size);
        outcome = OpenOutcome::failed;
        doc = pdf_open_document_with_stream(ctx, stream);
        outcome = OpenOutcome::ok;
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        pdf_drop_document(ctx, doc);
        doc = nullptr;
    }
    *result = doc;
    return doc ? OpenOutcome::ok : outcome;
}

// -1 when the engine fails.
int needsPassword(fz_context* ctx, pdf_document* doc)
{
    int result = -1;
    fz_var(result);
    fz_try(ctx) result = pdf_needs_password(ctx, doc) ? 1 : 0;
    fz_catch(ctx) result = -1;
    return result;
}

bool authenticate(fz_context* ctx, pdf_document* doc, const char* password)
{
    int result = 0;
    fz_var(result);
    fz_try(ctx) result = pdf_authenticate_password(ctx, doc, password);
    fz_catch(ctx) result = 0;
    return result != 0;
}

// Objects marked during one walk, so that a node listed twice (or in a cycle) is read once.
// Each is kept until the walk unmarks it.
struct Visited {
    pdf_obj** items = nullptr;
    int count = 0;
    int capacity = 0;
};

// 1 when the object was not marked and now is; 0 when it was. Throws when out of memory.
int visitOnce(fz_context* ctx, Visited* visited, pdf_obj* obj)
{
    if (pdf_obj_marked(ctx, obj))
        return 0;
    // Room first, so that every marked object is on the list that unmarks it.
    if (visited->count == visited->capacity) {
        const int capacity = visited->capacity ? visited->capacity * 2 : 64;
        visited->items = fz_realloc_array(ctx, visited->items, capacity, pdf_obj*);
        visited->capacity = capacity;
    }
    visited->items[visited->count++] = pdf_keep_obj(ctx, obj);
    pdf_mark_obj(ctx, obj);
    return 1;
}

void unmarkAll(fz_context* ctx, Visited* visited)
{
    for (int i = 0; i < visited->count; ++i) {
        pdf_unmark_obj(ctx, visited->items[i]);
        pdf_drop_obj(ctx, visited->items[i]);
    }
    fz_free(ctx, visited->items);
    *visited = Visited{};
}

struct IntArray {
    int* items = nullptr;
    int count = 0;
    int capacity = 0;
};

void append(fz_context* ctx, IntArray* array, int value)
{
    if (array->count == array->capacity) {
        const int capacity = array->capacity ? array->capacity * 2 : 64;
        array->items = fz_realloc_array(ctx, array->items, capacity, int);
        array->capacity = capacity;
    }
    array->items[array->count++] = value;
}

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

// Whether the trailer names a document catalogue; false when the engine fails.
bool hasCatalog(fz_context* ctx, pdf_document* doc)
{
    int ok = 0;
    fz_var(ok);
    fz_try(ctx) ok = pdf_is_dict(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)));
    fz_catch(ctx) ok = 0;
    return ok != 0;
}

// A copy of an information-dictionary entry when it is a string (UTF-8, to be freed with
// fz_free); null otherwise.
char* infoText(fz_context* ctx, pdf_document* doc, const char* key)
{
    char* text = nullptr;
    fz_var(text);
    fz_try(ctx)
    {
        pdf_obj* info = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info));
        pdf_obj* value = pdf_dict_gets(ctx, info, key);
        if (pdf_is_string(ctx, value))
            text = fz_strdup(ctx, pdf_to_text_string(ctx, value));
    }
    fz_catch(ctx)
    {
        fz_free(ctx, text);
        text = nullptr;
    }
    return text;
}

struct RawGeometry {
    fz_rect media;
    fz_rect crop;
    fz_matrix ctm;  // page space to the engine's space
};

void readGeometry(fz_context* ctx, pdf_obj* page, RawGeometry* out)
{
    pdf_page_obj_transform(ctx, page, &out->crop, &out->ctm);
    out->media = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)));
}

bool pageGeometryOf(fz_context* ctx, pdf_document* doc, int pageIndex, RawGeometry* out)
{
    int ok = 0;
    fz_var(ok);
    fz_try(ctx)
    {
        readGeometry(ctx, pdf_lookup_page_obj(ctx, doc, pageIndex), out);
        ok = 1;
    }
    fz_catch(ctx) ok = 0;
    return ok != 0;
}

// The same for the page object of that number: the page tree walk that counted the pages
// found it at its index, where the engine's lookup finds it too.
bool pageObjectGeometry(fz_context* ctx, pdf_document* doc, int objectNumber, RawGeometry* out)
{
    pdf_obj* page = nullptr;
    int ok = 0;
    fz_var(page);
    fz_var(ok);
    fz_try(ctx)
    {
        page = pdf_new_indirect(ctx, doc, objectNumber, 0);
        readGeometry(ctx, page, out);
        ok = 1;
    }
    fz_always(ctx) pdf_drop_obj(ctx, page);
    fz_catch(ctx) ok = 0;
    return ok != 0;
}

struct ObjArray {
    pdf_obj** items = nullptr;
    int count = 0;
    int capacity = 0;
};

void append(fz_context* ctx, ObjArray* array, pdf_obj* obj)
{
    if (array->count == array->capacity) {
        const int capacity = array->capacity ? array->capacity * 2 : 16;
        array->items = fz_realloc_array(ctx, array->items, capacity, pdf_obj*);
        array->capacity = capacity;
    }
    array->items[array->count++] = pdf_keep_obj(ctx, obj);
}

void freeObjects(fz_context* ctx, ObjArray* array)
{
    for (int i = 0; i < array->count; ++i)
        pdf_drop_obj(ctx, array->items[i]);
    fz_free(ctx, array->items);
    *array = ObjArray{};
}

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

fz_page* loadPage(fz_context* ctx, pdf_document* doc, int pageIndex)
{
    fz_page* page = nullptr;
    fz_var(page);
    // Past the engine's count check, which believes the page count the file states.
    fz_try(ctx) page = fz_load_chapter_page(ctx, asDocument(doc), 0, pageIndex);
    fz_catch(ctx) page = nullptr;
    return page;
}

fz_link* loadLinks(fz_context* ctx, fz_page* page)
{
    fz_link* links = nullptr;
    fz_var(links);
    fz_try(ctx) links = fz_load_links(ctx, page);
    fz_catch(ctx) links = nullptr;
    return links;
}

bool resolveLink(fz_context* ctx, pdf_document* doc, const char* uri, fz_link_dest* dest)
{
    int ok = 0;
    fz_var(ok);
    fz_try(ctx)
    {
        *dest = fz_resolve_link_dest(ctx, asDocument(doc), uri);
        ok = 1;
    }
    fz_catch(ctx) ok = 0;
    return ok != 0;
}

bool renderInto(fz_context* ctx, fz_page* page, fz_matrix transform, unsigned char* samples, int width,
                int height, int stride, bool annotations, fz_cookie* cookie, bool grey = false)
{
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    int ok = 0;
    fz_var(pixmap);
    fz_var(device);
    fz_var(ok);
    fz_try(ctx)
    {
        pixmap = grey ? fz_new_pixmap_with_data(ctx, fz_device_gray(ctx), width, height, nullptr, 0, stride, samples)
                      : fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), width, height, nullptr, 1, stride, samples);
        device = fz_new_draw_device(ctx, fz_identity, pixmap);
        if (annotations)
            fz_run_page(ctx, page, device, transform, cookie);
        else
            fz_run_page_contents(ctx, page, device, transform, cookie);
        fz_close_device(ctx, device);
        ok = 1;
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx) ok = 0;
    return ok != 0;
}

// The annotations of a page that the application draws itself, read into a flat array.
struct RawMarkup {
    int type;  // PDF_ANNOT_HIGHLIGHT, PDF_ANNOT_UNDERLINE or PDF_ANNOT_STRIKE_OUT
    fz_rect rect;
    int n;
    float color[4];
};

bool isMarkup(enum pdf_annot_type type)
{
    return type == PDF_ANNOT_HIGHLIGHT || type == PDF_ANNOT_UNDERLINE || type == PDF_ANNOT_STRIKE_OUT;
}

// Runs every visible annotation that is not markup, then the form fields, onto the pixmap;
// collects the visible markup into *markup (to be freed with fz_free).
bool runOtherAnnotations(fz_context* ctx, fz_page* page, fz_matrix transform, unsigned char* samples, int width,
                         int height, int stride, fz_cookie* cookie, RawMarkup** markup, int* markupCount)
{
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    int ok = 0;
    int capacity = 0;
    fz_var(pixmap);
    fz_var(device);
    fz_var(ok);
    fz_var(capacity);
    *markup = nullptr;
    *markupCount = 0;
    fz_try(ctx)
    {
        pdf_page* pdfPage = pdf_page_from_fz_page(ctx, page);
        // Most pages have none: no device for them.
        if (pdf_first_annot(ctx, pdfPage) || pdf_first_widget(ctx, pdfPage)) {
            pixmap = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), width, height, nullptr, 1, stride, samples);
            device = fz_new_draw_device(ctx, fz_identity, pixmap);
            for (pdf_annot* annot = pdf_first_annot(ctx, pdfPage); annot; annot = pdf_next_annot(ctx, annot)) {
                if (pdf_annot_flags(ctx, annot) & (PDF_ANNOT_IS_HIDDEN | PDF_ANNOT_IS_NO_VIEW))
                    continue;
                const enum pdf_annot_type type = pdf_annot_type(ctx, annot);
                if (!isMarkup(type)) {
                    pdf_run_annot(ctx, annot, device, transform, cookie);
                    continue;
                }
                if (*markupCount == capacity) {
                    capacity = capacity ? capacity * 2 : 8;
                    *markup = fz_realloc_array(ctx, *markup, capacity, RawMarkup);
                }
                RawMarkup* item = &(*markup)[(*markupCount)++];
                item->type = type;
                item->rect = pdf_bound_annot(ctx, annot);
                item->n = 0;
                pdf_annot_color(ctx, annot, &item->n, item->color);
            }
            for (pdf_annot* widget = pdf_first_widget(ctx, pdfPage); widget; widget = pdf_next_widget(ctx, widget)) {
                if (!(pdf_annot_flags(ctx, widget) & (PDF_ANNOT_IS_HIDDEN | PDF_ANNOT_IS_NO_VIEW)))
                    pdf_run_annot(ctx, widget, device, transform, cookie);
            }
            fz_close_device(ctx, device);
        }
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx) ok = -1;
    return ok == 0;
}

QColor markupColor(const RawMarkup& item)
{
    const auto unit = [](float v) { return std::clamp(double(v), 0.0, 1.0); };
    switch (item.n) {
    case 1:
        return QColor::fromRgbF(float(unit(item.color[0])), float(unit(item.color[0])), float(unit(item.color[0])));
    case 3:
        return QColor::fromRgbF(float(unit(item.color[0])), float(unit(item.color[1])), float(unit(item.color[2])));
    case 4: {
        const double k = unit(item.color[3]);
        return QColor::fromRgbF(float((1 - unit(item.color[0])) * (1 - k)), float((1 - unit(item.color[1])) * (1 - k)),
                                float((1 - unit(item.color[2])) * (1 - k)));
    }
    default:
        return QColor(255, 255, 0);  // a highlight without a colour is yellow in every viewer
    }
}

fz_stext_page* extractText(fz_context* ctx, fz_page* page, fz_cookie* cookie)
{
    fz_stext_page* text = nullptr;
    fz_device* device = nullptr;
    fz_var(text);
    fz_var(device);
    fz_try(ctx)
    {
        fz_stext_options options = {};
        options.flags = FZ_STEXT_MEDIABOX_CLIP;
        text = fz_new_stext_page(ctx, fz_bound_page(ctx, page));
        device = fz_new_stext_device(ctx, text, &options);
        fz_run_page(ctx, page, device, fz_identity, cookie);
        fz_close_device(ctx, device);
    }
    fz_always(ctx) fz_drop_device(ctx, device);
    fz_catch(ctx)
    {
        fz_drop_stext_page(ctx, text);
        text = nullptr;
    }
    return text;
}

// The page-label number tree, read into a flat array.
struct RawLabel {
    int64_t key;
    int style;  // 'D', 'R', 'r', 'A', 'a' or 0
    int64_t start;
    char* prefix;  // null without one
};

struct RawLabels {
    RawLabel* items = nullptr;
    int count = 0;
    int capacity = 0;
    // Nodes stay marked until the walk ends, so that a node listed by several parents is
    // read once: a tree whose nodes share kids would otherwise take exponential time.
    pdf_obj** visited = nullptr;  // each kept, and marked
    int visitedCount = 0;
    int visitedCapacity = 0;
};

// Malformed trees are common; nodes deeper than this or seen before are skipped.
constexpr int maxLabelTreeDepth = 32;

// Throws on engine errors; the caller's fz_try ends the walk.
void collectLabels(fz_context* ctx, pdf_obj* node, int depth, RawLabels* out)
{
    if (depth > maxLabelTreeDepth || !pdf_is_dict(ctx, node) || pdf_obj_marked(ctx, node))
        return;
    // Room first, so that every marked node is on the list that unmarks it.
    if (out->visitedCount == out->visitedCapacity) {
        const int capacity = out->visitedCapacity ? out->visitedCapacity * 2 : 16;
        out->visited = fz_realloc_array(ctx, out->visited, capacity, pdf_obj*);
        out->visitedCapacity = capacity;
    }
    out->visited[out->visitedCount++] = pdf_keep_obj(ctx, node);
    pdf_mark_obj(ctx, node);

    pdf_obj* nums = pdf_dict_get(ctx, node, PDF_NAME(Nums));
    const int n = pdf_array_len(ctx, nums);
    for (int i = 0; i + 1 < n; i += 2) {
        pdf_obj* key = pdf_array_get(ctx, nums, i);
        pdf_obj* label = pdf_array_get(ctx, nums, i + 1);
        if (!pdf_is_int(ctx, key) || !pdf_is_dict(ctx, label))
            continue;
        if (out->count == out->capacity) {
            const int capacity = out->capacity ? out->capacity * 2 : 16;
            out->items = fz_realloc_array(ctx, out->items, capacity, RawLabel);
            out->capacity = capacity;
        }
        RawLabel* item = &out->items[out->count];
        item->key = pdf_to_int64(ctx, key);
        item->style = 0;
        item->start = 1;
        item->prefix = nullptr;
        out->count++;
        pdf_obj* style = pdf_dict_get(ctx, label, PDF_NAME(S));
        if (pdf_is_name(ctx, style)) {
            const char* name = pdf_to_name(ctx, style);
            if (name[0] && !name[1] && strchr("DRrAa", name[0]))
                item->style = name[0];
        }
        pdf_obj* start = pdf_dict_gets(ctx, label, "St");
        if (pdf_is_int(ctx, start))
            item->start = pdf_to_int64(ctx, start);
        pdf_obj* prefix = pdf_dict_get(ctx, label, PDF_NAME(P));
        if (pdf_is_string(ctx, prefix))
            item->prefix = fz_strdup(ctx, pdf_to_text_string(ctx, prefix));
    }
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    const int kidCount = pdf_array_len(ctx, kids);
    for (int i = 0; i < kidCount; ++i)
        collectLabels(ctx, pdf_array_get(ctx, kids, i), depth + 1, out);
}

// False when the tree could not be read at all; what was read before a failure is kept.
bool readLabels(fz_context* ctx, pdf_document* doc, RawLabels* out)
{
    int ok = 0;
    fz_var(ok);
    fz_try(ctx)
    {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        collectLabels(ctx, pdf_dict_gets(ctx, root, "PageLabels"), 0, out);
        ok = 1;
    }
    fz_always(ctx)
    {
        for (int i = 0; i < out->visitedCount; ++i) {
            pdf_unmark_obj(ctx, out->visited[i]);
            pdf_drop_obj(ctx, out->visited[i]);
        }
        fz_free(ctx, out->visited);
        out->visited = nullptr;
        out->visitedCount = out->visitedCapacity = 0;
    }
    fz_catch(ctx) ok = 0;
    return ok != 0;
}

void freeLabels(fz_context* ctx, RawLabels* labels)
{
    for (int i = 0; i < labels->count; ++i)
        fz_free(ctx, labels->items[i].prefix);
    fz_free(ctx, labels->items);
    *labels = RawLabels{};
}

PageLabelStyle labelStyle(int code)
{
    switch (code) {
    case 'D':
        return PageLabelStyle::decimal;
    case 'R':
        return PageLabelStyle::upperRoman;
    case 'r':
        return PageLabelStyle::lowerRoman;
    case 'A':
        return PageLabelStyle::upperLetters;
    case 'a':
        return PageLabelStyle::lowerLetters;
    default:
        return PageLabelStyle::none;
    }
}

// Rotation in degrees from the signs of the engine's page matrix (see PageGeometry).
int rotationOf(fz_matrix m)
{
    if (std::fabs(m.a) >= std::fabs(m.b))
        return m.a > 0 ? 0 : 180;
    return m.b > 0 ? 90 : 270;
}

QRectF normalized(fz_rect r)
{
    return toQRect(fz_make_rect(std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)));
}

}  // namespace

// --- CancelFlag ----------------------------------------------------------------------------

struct CancelFlag::Cookie {
    fz_cookie cookie = {};
};

CancelFlag::CancelFlag()
    : m_cookie(std::make_unique<Cookie>())
{
}

CancelFlag::~CancelFlag() = default;

// The engine polls the cookie's abort word during long calls.
void CancelFlag::cancel() noexcept
{
    __atomic_store_n(&m_cookie->cookie.abort, 1, __ATOMIC_RELAXED);
}

bool CancelFlag::isCancelled() const noexcept
{
    return __atomic_load_n(&m_cookie->cookie.abort, __ATOMIC_RELAXED) != 0;
}

namespace {

// Sets a flag once the thread that made it has spent a time limit of its own CPU time,
// unless it is destroyed first. Time spent waiting for a core does not count: on a busy
// machine a page gets the same work as on a quiet one before it is given up.
class Watchdog {
public:
    Watchdog(CancelFlag* flag, std::chrono::milliseconds limit)
    {
        clockid_t clock = CLOCK_MONOTONIC;  // wall time where the thread's clock cannot be had
        if (pthread_getcpuclockid(pthread_self(), &clock) != 0)
            clock = CLOCK_MONOTONIC;
        const std::chrono::nanoseconds start = now(clock);
        m_thread = std::thread([this, flag, limit, clock, start] {
            std::unique_lock lock(m_mutex);
            for (;;) {
                const std::chrono::nanoseconds left = limit - (now(clock) - start);
                if (left <= std::chrono::nanoseconds::zero()) {
                    // A flag its owner set first stopped the drawing, not the limit.
                    m_fired = !flag->isCancelled();
                    flag->cancel();
                    return;
                }
                // CPU time never runs ahead of wall time: after waiting what is left, the
                // limit is reached at the earliest.
                if (m_done.wait_for(lock, left, [this] { return m_finished; }))
                    return;
            }
        });
    }
    ~Watchdog() { finish(); }

    // Stops watching; whether the limit was reached first.
    bool finish()
    {
        if (m_thread.joinable()) {
            {
                const std::lock_guard lock(m_mutex);
                m_finished = true;
            }
            m_done.notify_one();
            m_thread.join();
        }
        return m_fired;
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    static std::chrono::nanoseconds now(clockid_t clock)
    {
        timespec time {};
        if (clock_gettime(clock, &time) != 0)
            clock_gettime(CLOCK_MONOTONIC, &time);
        return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
    }

    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_fired = false;  // written by the thread, read after joining it
    std::thread m_thread;
};

}  // namespace

// --- PdfDocument ---------------------------------------------------------------------------

struct PdfDocument::Impl {
    std::shared_ptr<const EngineRoot> root;  // outlives ctx: the destructor drops ctx first
    fz_context* ctx = nullptr;
    pdf_document* doc = nullptr;
    QString path;     // the file, for a document opened from one
    QString password;
    QByteArray data;  // the bytes an in-memory document reads from
    QString sourceName;      // the file named in messages: `path`, or where `data` came from
    QByteArray messageName;  // sourceName as the messages give it; outlives ctx
    std::int64_t fileSize = 0;
    // The engine's repair flag when the object streams' claims were last bounded: a repair
    // reads them anew.
    mutable int claimsBoundAtRepair = 0;
    int pageCount = 0;
    std::vector<int> pageObjects;  // object numbers, in page order
    mutable std::unordered_map<int, bool> pagesWithinBounds;

    ~Impl()
    {
        if (ctx) {
            pdf_drop_document(ctx, doc);
            fz_drop_context(ctx);
        }
    }

    // Bounds the object streams' claims again after a repair (which happens at most once),
    // before anything reads objects.
    void keepClaimsBounded() const
    {
        if (doc->repair_attempted == claimsBoundAtRepair)
            return;
        const OpenBudgetScope budget(fileSize);
        boundObjectStreams(ctx, doc, fileSize);
        claimsBoundAtRepair = doc->repair_attempted;
        markOpenObjects();
    }

    // The objects read so far (the page tree, and the object streams' bounded claims, which the
    // file would give again unbounded) stay for as long as the document is open; those read
    // later are dropped after each page drawn or read (releasePageObjects).
    void markOpenObjects() const
    {
        fz_try(ctx) pdf_mark_xref(ctx, doc);
        fz_catch(ctx) {}
    }

    // The engine keeps every object it parsed until the document closes: paging through a
    // long book, each engine instance would come to hold the whole file parsed. A page's
    // objects are parsed again from the file's bytes when it is drawn again; what takes
    // longer to make (fonts, images) stays in the engine's store.
    void releasePageObjects() const
    {
        fz_try(ctx) pdf_clear_xref_to_mark(ctx, doc);
        fz_catch(ctx) {}
    }

    std::optional<RawGeometry> rawGeometry(int pageIndex) const
    {
        keepClaimsBounded();
        if (pageIndex < 0 || pageIndex >= pageCount)
            return std::nullopt;
        RawGeometry raw;
        if (!pageGeometryOf(ctx, doc, pageIndex, &raw))
            return std::nullopt;
        return raw;
    }

    // The page, when its resources are within the bounds that keep loading and drawing it
    // bounded; null otherwise or when the engine fails.
    fz_page* loadBoundedPage(int pageIndex) const
    {
        keepClaimsBounded();
        auto known = pagesWithinBounds.find(pageIndex);
        if (known == pagesWithinBounds.end())
            known = pagesWithinBounds.emplace(pageIndex, resourcesWithinBounds(ctx, doc, pageIndex)).first;
        if (!known->second) {
            qCInfo(lcPdf, "%s: page %d nests its resources too deeply or holds too many", documentName(ctx), pageIndex);
            return nullptr;
        }
        return loadPage(ctx, doc, pageIndex);
    }

    static PageGeometry geometryOf(const RawGeometry& raw)
    {
        PageGeometry g;
        fz_rect media = raw.media;
        // The engine treats a missing or empty media box as US Letter.
        if (fz_is_empty_rect(media))
            media = fz_make_rect(0, 0, 612, 792);
        g.mediaBox = normalized(media);
        g.cropBox = normalized(raw.crop);
        g.rotation = rotationOf(raw.ctm);
        return g;
    }
};

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{
}

PdfDocument::~PdfDocument() = default;

PdfOpenResult PdfDocument::open(const QString& path, const QString& password)
{
    const QFileInfo info(path);
    // Only regular files: a pipe or device would block the engine.
    if (!info.isFile())
        return {PdfOpenStatus::notFound, nullptr};
    return openSource(&path, nullptr, password, path);
}

PdfOpenResult PdfDocument::openData(const QByteArray& data, const QString& password, const QString& sourceName)
{
    return openSource(nullptr, &data, password, sourceName);
}

std::unique_ptr<PdfDocument> PdfDocument::clone() const
{
    PdfOpenResult opened = d->path.isEmpty() ? openSource(nullptr, &d->data, d->password, d->sourceName, this)
                                             : openSource(&d->path, nullptr, d->password, d->sourceName, this);
    return std::move(opened.document);
}

PdfOpenResult PdfDocument::openSource(const QString* path, const QByteArray* data, const QString& password,
                                      const QString& sourceName, const PdfDocument* shareWith)
{
    auto impl = std::make_unique<Impl>();
    impl->password = password;
    if (path)
        impl->path = *path;
    impl->sourceName = sourceName;
    impl->messageName = sourceName.toUtf8();
    impl->root = shareWith ? shareWith->d->root : EngineRoot::create();
    impl->ctx = impl->root ? impl->root->newMember(&impl->messageName) : nullptr;
    if (!impl->ctx) {
        qCWarning(lcPdf, "%s: cannot create an engine context", nameIn(&impl->messageName));
        return {PdfOpenStatus::damaged, nullptr};
    }
    OpenOutcome outcome;
    if (path) {
        const QByteArray encoded = QFile::encodeName(*path);
        impl->fileSize = QFileInfo(*path).size();
        const OpenBudgetScope budget(impl->fileSize);
        outcome = openDocument(impl->ctx, encoded.constData(), nullptr, 0, &impl->doc);
    } else {
        impl->data = *data;
        impl->fileSize = impl->data.size();
        const OpenBudgetScope budget(impl->fileSize);
        outcome = openDocument(impl->ctx, nullptr, reinterpret_cast<const unsigned char*>(impl->data.constData()),
                               size_t(impl->data.size()), &impl->doc);
    }
    if (outcome == OpenOutcome::unreadable)
        return {PdfOpenStatus::notFound, nullptr};
    if (outcome != OpenOutcome::ok)
        return {PdfOpenStatus::damaged, nullptr};

    const int locked = needsPassword(impl->ctx, impl->doc);
    if (locked < 0)
        return {PdfOpenStatus::damaged, nullptr};
    if (locked == 1) {
        if (password.isEmpty())
            return {PdfOpenStatus::needsPassword, nullptr};
        // Newer encryption takes UTF-8 passwords; older takes single bytes (PDFDocEncoding,
        // close to Latin-1 for what can be typed).
        bool unlocked = authenticate(impl->ctx, impl->doc, password.toUtf8().constData());
        if (!unlocked) {
            const QByteArray latin1 = password.toLatin1();
            if (latin1 != password.toUtf8() && QString::fromLatin1(latin1) == password)
                unlocked = authenticate(impl->ctx, impl->doc, latin1.constData());
        }
        if (!unlocked)
            return {PdfOpenStatus::wrongPassword, nullptr};
    }

    {
        const OpenBudgetScope budget(impl->fileSize);
        if (!boundObjectStreams(impl->ctx, impl->doc, impl->fileSize))
            return {PdfOpenStatus::damaged, nullptr};
        impl->claimsBoundAtRepair = impl->doc->repair_attempted;
    }
    // A trailer without a catalogue is what is left of a truncated file: nothing to show.
    if (!hasCatalog(impl->ctx, impl->doc))
        return {PdfOpenStatus::damaged, nullptr};
    if (shareWith && !path) {
        // The same bytes hold the same pages.
        impl->pageObjects = shareWith->d->pageObjects;
        impl->pageCount = installKnownPageMap(impl->ctx, impl->doc, impl->pageObjects) ? int(impl->pageObjects.size()) : -1;
    } else {
        impl->pageCount = installPageMap(impl->ctx, impl->doc, &impl->pageObjects);
    }
    if (impl->pageCount < 0)
        return {PdfOpenStatus::damaged, nullptr};
    impl->markOpenObjects();
    return {PdfOpenStatus::ok, std::unique_ptr<PdfDocument>(new PdfDocument(std::move(impl)))};
}

int PdfDocument::pageCount() const
{
    return d->pageCount;
}

std::size_t PdfDocument::takeLargestEngineRequest()
{
    return std::exchange(largestRequest, 0);
}

int PdfDocument::objectSlotCount() const
{
    return pdf_xref_len(d->ctx, d->doc);
}

static std::optional<QString> takeText(fz_context* ctx, char* text)
{
    if (!text)
        return std::nullopt;
    QString result = QString::fromUtf8(text);
    fz_free(ctx, text);
    return result;
}

std::optional<QString> PdfDocument::title() const
{
    d->keepClaimsBounded();
    return takeText(d->ctx, infoText(d->ctx, d->doc, "Title"));
}

std::optional<QString> PdfDocument::author() const
{
    d->keepClaimsBounded();
    return takeText(d->ctx, infoText(d->ctx, d->doc, "Author"));
}

std::optional<PageGeometry> PdfDocument::pageGeometry(int pageIndex) const
{
    const auto raw = d->rawGeometry(pageIndex);
    if (!raw)
        return std::nullopt;
    return Impl::geometryOf(*raw);
}

std::vector<std::optional<PageGeometry>> PdfDocument::pageGeometries() const
{
    d->keepClaimsBounded();
    std::vector<std::optional<PageGeometry>> result;
    result.reserve(d->pageObjects.size());
    for (const int object : d->pageObjects) {
        RawGeometry raw;
        if (pageObjectGeometry(d->ctx, d->doc, object, &raw))
            result.push_back(Impl::geometryOf(raw));
        else
            result.push_back(std::nullopt);
    }
    return result;
}

std::vector<std::optional<QString>> PdfDocument::pageLabels() const
{
    d->keepClaimsBounded();
    RawLabels raw;
    const bool ok = readLabels(d->ctx, d->doc, &raw);
    std::vector<PageLabelRange> ranges;
    ranges.reserve(std::size_t(raw.count));
    for (int i = 0; i < raw.count; ++i) {
        const RawLabel& item = raw.items[i];
        ranges.push_back({item.key, labelStyle(item.style),
                          item.prefix ? QString::fromUtf8(item.prefix) : QString(), item.start});
    }
    freeLabels(d->ctx, &raw);
    if (!ok)
        qCInfo(lcPdf, "%s: page labels could not be read completely", documentName(d->ctx));
    return resolvePageLabels(std::move(ranges), d->pageCount);
}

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
    return items;
}

std::vector<PdfLink> PdfDocument::links(int pageIndex) const
{
    const auto raw = d->rawGeometry(pageIndex);
    if (!raw)
        return {};
    fz_page* page = d->loadBoundedPage(pageIndex);
    if (!page)
        return {};
    const fz_matrix toPageSpace = fz_invert_matrix(raw->ctm);
    fz_link* first = loadLinks(d->ctx, page);
    std::vector<PdfLink> result;
    for (fz_link* link = first; link; link = link->next) {
        if (!link->uri)
            continue;
        PdfLink item;
        item.area = toQRect(fz_transform_rect(link->rect, toPageSpace));
        if (fz_is_external_link(d->ctx, link->uri)) {
            item.uri = QString::fromUtf8(link->uri);
        } else {
            fz_link_dest dest;
            if (!resolveLink(d->ctx, d->doc, link->uri, &dest) || dest.loc.chapter != 0 || dest.loc.page < 0
                || dest.loc.page >= d->pageCount)
                continue;
            item.pageIndex = dest.loc.page;
            const bool hasPoint = dest.type == FZ_LINK_DEST_XYZ || dest.type == FZ_LINK_DEST_FIT_R;
            if (hasPoint && std::isfinite(dest.x) && std::isfinite(dest.y)) {
                if (const auto target = d->rawGeometry(dest.loc.page)) {
                    const fz_point p = fz_transform_point(fz_make_point(dest.x, dest.y), fz_invert_matrix(target->ctm));
                    item.point = QPointF(p.x, p.y);
                }
            }
        }
        result.push_back(std::move(item));
    }
    fz_drop_link(d->ctx, first);
    fz_drop_page(d->ctx, page);
    return result;
}

namespace {
bool overlayAnnotations(fz_context* ctx, fz_page* page, fz_matrix pageToEngine, const QTransform& display,
                        QImage& image, const PdfRenderOptions& options, fz_cookie* cookie);
}  // namespace

QImage PdfDocument::renderPage(int pageIndex, const PdfRenderOptions& options, bool* ranOutOfTime) const
{
    if (ranOutOfTime)
        *ranOutOfTime = false;
    const QSize size = options.size;
    // Beyond this the image would not fit QImage's 32-bit byte counts.
    constexpr qint64 maxPixels = (qint64(1) << 29) - 1;
    if (size.isEmpty() || qint64(size.width()) * size.height() > maxPixels)
        return {};
    if (!std::isfinite(options.scaleX) || !std::isfinite(options.scaleY) || options.scaleX <= 0 || options.scaleY <= 0)
        return {};
    if (options.cancel && options.cancel->isCancelled())
        return {};
    const auto raw = d->rawGeometry(pageIndex);
    if (!raw)
        return {};

    const bool recolouring = bool(options.recolour);
    const bool grey = recolouring && options.greyContent;
    QImage image = newPageImage(size, grey ? QImage::Format_Grayscale8 : QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(grey ? 0xFFu : 0xFFFFFFFFu);

    const PageGeometry geometry = Impl::geometryOf(*raw);
    const QTransform display = geometry.pageToDisplay(options.box) * QTransform::fromScale(options.scaleX, options.scaleY)
        * QTransform::fromTranslate(-options.origin.x(), -options.origin.y());
    const fz_matrix pageToImage = fz_make_matrix(float(display.m11()), float(display.m12()), float(display.m21()),
                                                 float(display.m22()), float(display.dx()), float(display.dy()));
    for (float v : {pageToImage.a, pageToImage.b, pageToImage.c, pageToImage.d, pageToImage.e, pageToImage.f}) {
        if (!std::isfinite(v))
            return {};
    }
    // The engine applies its own page matrix first; undo it so that ours maps page space.
    const fz_matrix transform = fz_concat(fz_invert_matrix(raw->ctm), pageToImage);

    std::optional<CancelFlag> ownFlag;
    CancelFlag* flag = options.cancel;
    if (!flag && options.timeLimit.count() > 0)
        flag = &ownFlag.emplace();
    std::optional<Watchdog> watchdog;
    if (options.timeLimit.count() > 0)
        watchdog.emplace(flag, options.timeLimit);
    fz_page* page = d->loadBoundedPage(pageIndex);
    if (!page)
        return {};
    fz_cookie* cookie = flag ? &flag->m_cookie->cookie : nullptr;
    bool ok = renderInto(d->ctx, page, transform, image.bits(), image.width(), image.height(),
                         int(image.bytesPerLine()), options.annotations && !recolouring, cookie, grey);
    if (ok && recolouring && !(flag && flag->isCancelled())) {
        image = options.recolour(std::move(image));
        ok = image.size() == size && image.format() == QImage::Format_ARGB32_Premultiplied;
        if (ok && options.annotations) {
            PdfRenderOptions overlay = options;
            overlay.cancel = flag;
            ok = overlayAnnotations(d->ctx, page, raw->ctm, display, image, overlay, cookie);
        }
    }
    fz_drop_page(d->ctx, page);
    d->releasePageObjects();
    if (watchdog && watchdog->finish() && ranOutOfTime)
        *ranOutOfTime = true;
    if (!ok || (flag && flag->isCancelled()))
        return {};
    return image;
}

namespace {

// Draws the loaded page's annotations over an image of it (see renderAnnotationsOver).
bool overlayAnnotations(fz_context* ctx, fz_page* page, fz_matrix pageToEngine, const QTransform& display,
                        QImage& image, const PdfRenderOptions& options, fz_cookie* cookie)
{
    const fz_matrix pageToImage = fz_make_matrix(float(display.m11()), float(display.m12()), float(display.m21()),
                                                 float(display.m22()), float(display.dx()), float(display.dy()));
    const fz_matrix transform = fz_concat(fz_invert_matrix(pageToEngine), pageToImage);
    RawMarkup* markup = nullptr;
    int markupCount = 0;
    const bool ok = runOtherAnnotations(ctx, page, transform, image.bits(), image.width(), image.height(),
                                       int(image.bytesPerLine()), cookie, &markup, &markupCount);
    if (!ok) {
        fz_free(ctx, markup);
        return false;
    }
    if (markupCount == 0)
        return !(options.cancel && options.cancel->isCancelled());
    const fz_matrix toPageSpace = fz_invert_matrix(pageToEngine);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < markupCount; ++i) {
        const RawMarkup& item = markup[i];
        // The annotation's bounds in the image, as the page is shown (rotation included).
        const QRectF r = display.mapRect(toQRect(fz_transform_rect(item.rect, toPageSpace))).normalized();
        if (r.isEmpty())
            continue;
        QColor colour = markupColor(item);
        painter.save();
        if (item.type == PDF_ANNOT_HIGHLIGHT) {
            colour.setAlphaF(float(std::clamp(options.highlightAlpha, 0.0, 1.0)));
            painter.setCompositionMode(options.markupBlend == PdfMarkupBlend::screen ? QPainter::CompositionMode_Screen
                                                                                     : QPainter::CompositionMode_Multiply);
            const QRectF fill = r.width() >= r.height() ? r.adjusted(0, r.height() * 0.1, 0, -r.height() * 0.1)
                                                        : r.adjusted(r.width() * 0.1, 0, -r.width() * 0.1, 0);
            painter.fillRect(fill, colour);
        } else {
            const double lineWidth = std::max(1.0, std::min(options.scaleX, options.scaleY));
            painter.setPen(QPen(colour, lineWidth));
            const double y = item.type == PDF_ANNOT_UNDERLINE ? r.bottom() - lineWidth / 2 : r.center().y();
            painter.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        }
        painter.restore();
    }
    painter.end();
    fz_free(ctx, markup);
    return !(options.cancel && options.cancel->isCancelled());
}

}  // namespace

bool PdfDocument::renderAnnotationsOver(QImage& image, int pageIndex, const PdfRenderOptions& options,
                                        PdfMarkupBlend blend, double highlightAlpha) const
{
    if (image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied || image.size() != options.size)
        return false;
    if (!std::isfinite(options.scaleX) || !std::isfinite(options.scaleY) || options.scaleX <= 0 || options.scaleY <= 0)
        return false;
    const auto raw = d->rawGeometry(pageIndex);
    if (!raw)
        return false;
    const PageGeometry geometry = Impl::geometryOf(*raw);
    const QTransform display = geometry.pageToDisplay(options.box) * QTransform::fromScale(options.scaleX, options.scaleY)
        * QTransform::fromTranslate(-options.origin.x(), -options.origin.y());
    fz_page* page = d->loadBoundedPage(pageIndex);
    if (!page)
        return false;
    PdfRenderOptions overlay = options;
    overlay.markupBlend = blend;
    overlay.highlightAlpha = highlightAlpha;
    const bool ok = overlayAnnotations(d->ctx, page, raw->ctm, display, image, overlay,
                                       options.cancel ? &options.cancel->m_cookie->cookie : nullptr);
    fz_drop_page(d->ctx, page);
    return ok;
}

QImage PdfDocument::renderPage(int pageIndex, double scale, PageBox box) const
{
    const auto geometry = pageGeometry(pageIndex);
    if (!geometry || !std::isfinite(scale) || scale <= 0)
        return {};
    const QSizeF shown = geometry->displaySize(box);
    const double w = std::max(1.0, std::round(shown.width() * scale));
    const double h = std::max(1.0, std::round(shown.height() * scale));
    if (!(w <= std::numeric_limits<int>::max() && h <= std::numeric_limits<int>::max()))
        return {};
    PdfRenderOptions options;
    options.box = box;
    options.scaleX = scale;
    options.scaleY = scale;
    options.size = QSize(int(w), int(h));
    return renderPage(pageIndex, options);
}

std::optional<TextPage> PdfDocument::textPage(int pageIndex, CancelFlag* cancel) const
{
    if (cancel && cancel->isCancelled())
        return std::nullopt;
    const auto raw = d->rawGeometry(pageIndex);
    if (!raw)
        return std::nullopt;
    fz_page* page = d->loadBoundedPage(pageIndex);
    if (!page)
        return std::nullopt;
    fz_stext_page* text = extractText(d->ctx, page, cancel ? &cancel->m_cookie->cookie : nullptr);
    fz_drop_page(d->ctx, page);
    d->releasePageObjects();
    if (!text)
        return std::nullopt;
    if (cancel && cancel->isCancelled()) {
        fz_drop_stext_page(d->ctx, text);
        return std::nullopt;
    }

    const fz_matrix toPageSpace = fz_invert_matrix(raw->ctm);
    std::vector<std::vector<TextChar>> lines;
    for (fz_stext_block* block = text->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            std::vector<TextChar> chars;
            for (fz_stext_char* c = line->first_char; c; c = c->next) {
                const fz_rect box = fz_transform_rect(fz_rect_from_quad(c->quad), toPageSpace);
                chars.push_back({c->c < 0 ? U'\uFFFD' : char32_t(c->c), toQRect(box)});
            }
            lines.push_back(std::move(chars));
        }
    }
    fz_drop_stext_page(d->ctx, text);
    return TextPage(Impl::geometryOf(*raw), lines);
}

}  // namespace qf
