/*
 * Reads a document's title, author, page geometry and page labels through the MuPDF engine. Engine
 * errors leave by longjmp, so small helpers catch them inside fz_try and hand back plain C data,
 * which the methods turn into Qt types outside it. The methods that read the file call
 * keepClaimsBounded first and look at fileChanged after reading, dropping what they read if the
 * file is no longer the same. Page loading goes through loadBoundedPage, which remembers its
 * verdict on each page it was asked for.
 */
#include "PdfDocumentImpl.h"

#include "PageLabelRanges.h"
#include "PdfLog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace qf {

using namespace engine;

namespace {

// A copy of an information-dictionary entry when it is a string (UTF-8, to be freed with
// fz_free); null otherwise.
char* infoText(fz_context* ctx, pdf_document* doc, const char* key)
{
    char* text = nullptr;
    // fz_var keeps the value assigned inside fz_try valid after the engine jumps to fz_catch;
    // without it the compiler may hold a stale copy in a register.
    fz_var(text);
    fz_try(ctx)
    {
        pdf_obj* info = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info));
        pdf_obj* value = pdf_dict_gets(ctx, info, key);
        // A missing trailer entry or key gives a null object, which is not a string, so the result
        // stays null. The engine owns the converted text, hence the copy.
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

// Can throw, so callers wrap it in fz_try. The media box may be stated on a parent node of the
// page tree, which is why it is looked up as an inheritable entry.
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
        // This reference is owned here and released in fz_always, on success and failure alike; if
        // creating it failed, it is still null and dropping it does nothing.
        page = pdf_new_indirect(ctx, doc, objectNumber, 0);
        readGeometry(ctx, page, out);
        ok = 1;
    }
    fz_always(ctx) pdf_drop_obj(ctx, page);
    fz_catch(ctx) ok = 0;
    return ok != 0;
}

// The caller owns the page and must drop it; null when loading fails.
fz_page* loadPage(fz_context* ctx, pdf_document* doc, int pageIndex)
{
    fz_page* page = nullptr;
    fz_var(page);
    // Past the engine's count check, which believes the page count the file states.
    fz_try(ctx) page = fz_load_chapter_page(ctx, asDocument(doc), 0, pageIndex);
    fz_catch(ctx) page = nullptr;
    return page;
}

// The page-label number tree, read into a flat array.
struct RawLabel {
    int64_t key;
    int style;  // 'D', 'R', 'r', 'A', 'a' or 0
    int64_t start;
    char* prefix;  // null without one
};

// Plain pointers and counts, since a longjmp would skip the destructors of C++ containers.
// readLabels releases the visited list itself; the items and their prefixes stay until freeLabels.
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
    // A null node is no dictionary, so a file without page labels ends here with nothing
    // collected.
    if (depth > maxLabelTreeDepth || !pdf_is_dict(ctx, node) || pdf_obj_marked(ctx, node))
        return;
    // Room first, so that every marked node is on the list that unmarks it.
    if (out->visitedCount == out->visitedCapacity) {
        const int capacity = out->visitedCapacity ? out->visitedCapacity * 2 : 16;
        // The capacity is raised after the allocation succeeded: if it throws, the old array and
        // its old capacity still belong together for the cleanup.
        out->visited = fz_realloc_array(ctx, out->visited, capacity, pdf_obj*);
        out->visitedCapacity = capacity;
    }
    // The extra reference keeps the node alive until it is unmarked.
    out->visited[out->visitedCount++] = pdf_keep_obj(ctx, node);
    pdf_mark_obj(ctx, node);

    pdf_obj* nums = pdf_dict_get(ctx, node, PDF_NAME(Nums));
    const int n = pdf_array_len(ctx, nums);
    // Keys and label dictionaries alternate, and a last key without a partner is left out: an
    // array of 5 elements gives 2 pairs.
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
        // The entry gets its defaults and is counted before the next calls that can throw, so
        // freeLabels finds either null or an owned prefix in it.
        RawLabel* item = &out->items[out->count];
        item->key = pdf_to_int64(ctx, key);
        item->style = 0;
        item->start = 1;
        item->prefix = nullptr;
        out->count++;
        pdf_obj* style = pdf_dict_get(ctx, label, PDF_NAME(S));
        if (pdf_is_name(ctx, style)) {
            const char* name = pdf_to_name(ctx, style);
            // strchr also finds the terminating zero, so an empty name has to be ruled out first.
            // Just one-letter names count: "D" is taken, "DD" leaves the style at 0.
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
    // A node's own entries come before those of its kids. When two entries name the same page,
    // resolvePageLabels keeps the one this walk met first.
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
        // Has to run after a failure too: a mark left behind would make the next walk skip that
        // node and lose its labels.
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

// Resetting the struct leaves no dangling pointers, so a second call frees nothing twice.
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
    // The larger of the two tells whether the x axis stays horizontal, whatever the scale or small
    // rounding residue. The signs match the first two matrix entries in
    // PageGeometry::pageToDisplay: (0, 1) is 90 and (-1, 0) is 180.
    if (std::fabs(m.a) >= std::fabs(m.b))
        return m.a > 0 ? 0 : 180;
    return m.b > 0 ? 90 : 270;
}

// Puts the smaller coordinates first, so that width and height are not negative: x from 612 to 0
// becomes x 0 and width 612.
QRectF normalized(fz_rect r)
{
    return toQRect(fz_make_rect(std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)));
}

}  // namespace

// --- PdfDocument ---------------------------------------------------------------------------

PdfDocument::Impl::~Impl()
{
    // The document goes first, because dropping it still needs the context.
    if (ctx) {
        pdf_drop_document(ctx, doc);
        fz_drop_context(ctx);
    }
}

// Does its work again whenever the engine's repair flag differs from the one noted last time,
// since a repair rebuilds the cross-reference table. Call it before reading objects; otherwise it
// costs one comparison.
void PdfDocument::Impl::keepClaimsBounded() const
{
    if (doc->repair_attempted == claimsBoundAtRepair)
        return;
    const OpenBudgetScope budget(fileSize);
    boundObjectStreams(ctx, doc, fileSize);
    claimsBoundAtRepair = doc->repair_attempted;
    // The mark belongs to the table as it was before, so it is set anew.
    markOpenObjects();
}

// Notes which objects are loaded now, as the state releasePageObjects goes back to. An engine
// error is swallowed.
void PdfDocument::Impl::markOpenObjects() const
{
    fz_try(ctx) pdf_mark_xref(ctx, doc);
    fz_catch(ctx) {}
}

// Lets go of objects loaded since markOpenObjects, so borrowed pointers to such objects must not
// be used after this call.
void PdfDocument::Impl::releasePageObjects() const
{
    fz_try(ctx) pdf_clear_xref_to_mark(ctx, doc);
    fz_catch(ctx) {}
}

std::optional<RawGeometry> PdfDocument::Impl::rawGeometry(int pageIndex) const
{
    keepClaimsBounded();
    if (pageIndex < 0 || pageIndex >= pageCount)
        return std::nullopt;
    RawGeometry raw;
    // The file is looked at after the read, so that geometry taken from a file changed meanwhile
    // is not returned.
    if (!pageGeometryOf(ctx, doc, pageIndex, &raw) || fileChanged())
        return std::nullopt;
    return raw;
}

fz_page* PdfDocument::Impl::loadBoundedPage(int pageIndex) const
{
    keepClaimsBounded();
    // The resource check walks what the page refers to, so its verdict is stored by page index and
    // later loads of the same page skip the walk.
    auto known = pagesWithinBounds.find(pageIndex);
    if (known == pagesWithinBounds.end())
        known = pagesWithinBounds.emplace(pageIndex, resourcesWithinBounds(ctx, doc, pageIndex)).first;
    if (!known->second) {
        qCInfo(lcPdf, "%s: page %d nests its resources too deeply or holds too many", documentName(ctx), pageIndex);
        return nullptr;
    }
    return loadPage(ctx, doc, pageIndex);
}

PageGeometry PdfDocument::Impl::geometryOf(const RawGeometry& raw)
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

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{
}

// Defined here, where Impl is a complete type, as the unique_ptr needs it to delete the object.
PdfDocument::~PdfDocument() = default;

int PdfDocument::pageCount() const
{
    return d->pageCount;
}

std::size_t PdfDocument::takeLargestEngineRequest()
{
    return takeLargestRequest();
}

int PdfDocument::objectSlotCount() const
{
    return pdf_xref_len(d->ctx, d->doc);
}

// Takes over the engine's string and frees it. Null becomes absent, while an empty string stays a
// present, empty text.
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
    // The engine's copy is already freed when the file is checked, so the early return leaks
    // nothing.
    std::optional<QString> text = takeText(d->ctx, infoText(d->ctx, d->doc, "Title"));
    if (d->fileChanged())
        return std::nullopt;
    return text;
}

std::optional<QString> PdfDocument::author() const
{
    d->keepClaimsBounded();
    std::optional<QString> text = takeText(d->ctx, infoText(d->ctx, d->doc, "Author"));
    if (d->fileChanged())
        return std::nullopt;
    return text;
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
    if (d->fileChanged())
        return std::vector<std::optional<PageGeometry>>(result.size());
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
    if (d->fileChanged())
        ranges.clear();
    if (!ok)
        qCInfo(lcPdf, "%s: page labels could not be read completely", documentName(d->ctx));
    return resolvePageLabels(std::move(ranges), d->pageCount);
}

}  // namespace qf
