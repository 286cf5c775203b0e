#include "PdfDocument.h"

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
#include <cmath>
#include <limits>
#include <mutex>

// Engine calls report failure by longjmp. Every fz_try block below holds only engine calls
// and plain C values, never a C++ object with a destructor or a C++ exception; each helper
// turns the outcome into a return value at this boundary.

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "QImage ARGB32 is read by the engine as BGRA bytes");

namespace qf {

namespace {

// Per-document resource store of the engine (decoded images, fonts); each document has its own.
constexpr size_t storeSize = 64u << 20;

void logEngineWarning(void*, const char* message)
{
    try {
        qCInfo(lcPdf, "%s", message);
    } catch (...) {
    }
}

void logEngineError(void*, const char* message)
{
    try {
        qCWarning(lcPdf, "%s", message);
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

fz_context* newContext(fz_context* shareWith)
{
    fz_context* ctx = shareWith ? fz_clone_context(shareWith) : fz_new_context(nullptr, &engineLocking, storeSize);
    if (!ctx)
        return nullptr;
    fz_set_warning_callback(ctx, logEngineWarning, nullptr);
    fz_set_error_callback(ctx, logEngineError, nullptr);
    // Hairlines stay at least one pixel wide, or thin rules vanish in thumbnails and covers.
    fz_set_graphics_min_line_width(ctx, 1);
    return ctx;
}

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

// -1 when the engine fails.
int countPages(fz_context* ctx, pdf_document* doc)
{
    int count = -1;
    fz_var(count);
    fz_try(ctx)
    {
        // The engine takes the page tree's /Count on trust. Every page is an object of its
        // own, so a count beyond the number of objects is false; believing it would size
        // per-page lists by a number the file made up.
        count = std::min(pdf_count_pages(ctx, doc), pdf_xref_len(ctx, doc));
    }
    fz_catch(ctx) count = -1;
    return count;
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

bool pageGeometryOf(fz_context* ctx, pdf_document* doc, int pageIndex, RawGeometry* out)
{
    int ok = 0;
    fz_var(ok);
    fz_try(ctx)
    {
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, pageIndex);
        pdf_page_obj_transform(ctx, page, &out->crop, &out->ctm);
        out->media = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)));
        ok = 1;
    }
    fz_catch(ctx) ok = 0;
    return ok != 0;
}

fz_page* loadPage(fz_context* ctx, pdf_document* doc, int pageIndex)
{
    fz_page* page = nullptr;
    fz_var(page);
    fz_try(ctx) page = fz_load_page(ctx, asDocument(doc), pageIndex);
    fz_catch(ctx) page = nullptr;
    return page;
}

fz_outline* loadOutline(fz_context* ctx, pdf_document* doc)
{
    fz_outline* outline = nullptr;
    fz_var(outline);
    fz_try(ctx) outline = fz_load_outline(ctx, asDocument(doc));
    fz_catch(ctx) outline = nullptr;
    return outline;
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
                int height, int stride, bool annotations, fz_cookie* cookie)
{
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    int ok = 0;
    fz_var(pixmap);
    fz_var(device);
    fz_var(ok);
    fz_try(ctx)
    {
        pixmap = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), width, height, nullptr, 1, stride, samples);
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

// --- PdfDocument ---------------------------------------------------------------------------

struct PdfDocument::Impl {
    fz_context* ctx = nullptr;
    pdf_document* doc = nullptr;
    QString path;     // the file, for a document opened from one
    QString password;
    QByteArray data;  // the bytes an in-memory document reads from
    int pageCount = 0;

    ~Impl()
    {
        if (ctx) {
            pdf_drop_document(ctx, doc);
            fz_drop_context(ctx);
        }
    }

    std::optional<RawGeometry> rawGeometry(int pageIndex) const
    {
        if (pageIndex < 0 || pageIndex >= pageCount)
            return std::nullopt;
        RawGeometry raw;
        if (!pageGeometryOf(ctx, doc, pageIndex, &raw))
            return std::nullopt;
        return raw;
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
    return openSource(&path, nullptr, password);
}

PdfOpenResult PdfDocument::openData(const QByteArray& data, const QString& password)
{
    return openSource(nullptr, &data, password);
}

std::unique_ptr<PdfDocument> PdfDocument::clone() const
{
    PdfOpenResult opened = d->path.isEmpty() ? openSource(nullptr, &d->data, d->password, this)
                                             : openSource(&d->path, nullptr, d->password, this);
    return std::move(opened.document);
}

PdfOpenResult PdfDocument::openSource(const QString* path, const QByteArray* data, const QString& password,
                                      const PdfDocument* shareWith)
{
    auto impl = std::make_unique<Impl>();
    impl->password = password;
    if (path)
        impl->path = *path;
    impl->ctx = newContext(shareWith ? shareWith->d->ctx : nullptr);
    if (!impl->ctx) {
        qCWarning(lcPdf, "cannot create an engine context");
        return {PdfOpenStatus::damaged, nullptr};
    }
    OpenOutcome outcome;
    if (path) {
        const QByteArray encoded = QFile::encodeName(*path);
        outcome = openDocument(impl->ctx, encoded.constData(), nullptr, 0, &impl->doc);
    } else {
        impl->data = *data;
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

    impl->pageCount = countPages(impl->ctx, impl->doc);
    if (impl->pageCount < 0)
        return {PdfOpenStatus::damaged, nullptr};
    return {PdfOpenStatus::ok, std::unique_ptr<PdfDocument>(new PdfDocument(std::move(impl)))};
}

int PdfDocument::pageCount() const
{
    return d->pageCount;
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
    return takeText(d->ctx, infoText(d->ctx, d->doc, "Title"));
}

std::optional<QString> PdfDocument::author() const
{
    return takeText(d->ctx, infoText(d->ctx, d->doc, "Author"));
}

std::optional<PageGeometry> PdfDocument::pageGeometry(int pageIndex) const
{
    const auto raw = d->rawGeometry(pageIndex);
    if (!raw)
        return std::nullopt;
    return Impl::geometryOf(*raw);
}

std::vector<std::optional<QString>> PdfDocument::pageLabels() const
{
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
        qCInfo(lcPdf, "page labels could not be read completely");
    return resolvePageLabels(std::move(ranges), d->pageCount);
}

namespace {

// Outlines nest a few levels; a deeper tree is cut here rather than exhausting the stack.
constexpr int maxOutlineDepth = 64;

std::vector<PdfOutlineItem> convertOutline(fz_context* ctx, const fz_outline* node, int depth, int pageCount)
{
    std::vector<PdfOutlineItem> items;
    for (; node; node = node->next) {
        PdfOutlineItem item;
        if (node->title)
            item.title = QString::fromUtf8(node->title);
        // The engine leaves page 0 on items without a destination; only an internal link has one.
        const bool internal = node->uri && !fz_is_external_link(ctx, node->uri);
        if (internal && node->page.chapter == 0 && node->page.page >= 0 && node->page.page < pageCount)
            item.pageIndex = node->page.page;
        item.isOpen = node->is_open != 0;
        if (node->down && depth < maxOutlineDepth)
            item.children = convertOutline(ctx, node->down, depth + 1, pageCount);
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

std::vector<PdfOutlineItem> PdfDocument::outline() const
{
    fz_outline* outline = loadOutline(d->ctx, d->doc);
    if (!outline)
        return {};
    std::vector<PdfOutlineItem> items = convertOutline(d->ctx, outline, 0, d->pageCount);
    fz_drop_outline(d->ctx, outline);
    return items;
}

std::vector<PdfLink> PdfDocument::links(int pageIndex) const
{
    const auto raw = d->rawGeometry(pageIndex);
    if (!raw)
        return {};
    fz_page* page = loadPage(d->ctx, d->doc, pageIndex);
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

QImage PdfDocument::renderPage(int pageIndex, const PdfRenderOptions& options) const
{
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

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(0xFFFFFFFFu);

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

    fz_page* page = loadPage(d->ctx, d->doc, pageIndex);
    if (!page)
        return {};
    fz_cookie* cookie = options.cancel ? &options.cancel->m_cookie->cookie : nullptr;
    const bool recolouring = bool(options.recolour);
    bool ok = renderInto(d->ctx, page, transform, image.bits(), image.width(), image.height(),
                         int(image.bytesPerLine()), options.annotations && !recolouring, cookie);
    if (ok && recolouring && !(options.cancel && options.cancel->isCancelled())) {
        options.recolour(image);
        if (options.annotations)
            ok = overlayAnnotations(d->ctx, page, raw->ctm, display, image, options, cookie);
    }
    fz_drop_page(d->ctx, page);
    if (!ok || (options.cancel && options.cancel->isCancelled()))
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
    fz_page* page = loadPage(d->ctx, d->doc, pageIndex);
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
    fz_page* page = loadPage(d->ctx, d->doc, pageIndex);
    if (!page)
        return std::nullopt;
    fz_stext_page* text = extractText(d->ctx, page, cancel ? &cancel->m_cookie->cookie : nullptr);
    fz_drop_page(d->ctx, page);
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
