// Rendering a page on the engine and drawing its annotations over it, and what stops a drawing: the
// owner's flag and the watchdog of a time limit.

#include "PdfDocumentImpl.h"

#include "PageImage.h"

#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <time.h>

// Renders one page through the engine into a QImage and lays its annotations on top. Without
// recolouring, the engine draws content and annotations in one pass; with it, the bare content is
// drawn first, handed to the caller's function, and the annotations then go over the result in
// their own colours. Highlights, underlines and strike-outs are collected during the overlay and
// painted with QPainter; the engine draws the other annotations and the form fields. One cookie
// runs through these engine calls, so the owner of the flag or the time limit can stop them.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "QImage ARGB32 is read by the engine as BGRA bytes");

namespace qf {

using namespace engine;

// --- CancelFlag ----------------------------------------------------------------------------

CancelFlag::CancelFlag()
    : m_cookie(std::make_unique<Cookie>())
{
}

CancelFlag::~CancelFlag() = default;

// The engine polls the cookie's abort word during long calls.
void CancelFlag::cancel() noexcept
{
    // Relaxed order is enough: the word is only a signal, and no other data is published through
    // it.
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
        // The clock must be asked for here, on the drawing thread: inside the lambda
        // pthread_self() would name the watching thread, which spends almost no CPU time.
        if (pthread_getcpuclockid(pthread_self(), &clock) != 0)
            clock = CLOCK_MONOTONIC;
        const std::chrono::nanoseconds start = now(clock);
        m_thread = std::thread([this, flag, limit, clock, start] {
            std::unique_lock lock(m_mutex);
            for (;;) {
                // With a limit of 200 ms, a drawing that got only 120 ms of CPU in the first 200
                // ms of waiting has 80 ms left, so the loop waits another 80 ms and measures
                // again.
                const std::chrono::nanoseconds left = limit - (now(clock) - start);
                if (left <= std::chrono::nanoseconds::zero()) {
                    // A flag its owner set first stopped the drawing, not the limit.
                    m_fired = !flag->isCancelled();
                    // Set only after m_fired has been worked out: the other way round, the flag
                    // would look as if its owner had set it.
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
        // A second call finds the thread already joined and returns the same answer, so the
        // destructor may follow an explicit finish().
        if (m_thread.joinable()) {
            {
                // Changing m_finished under the mutex keeps the wake-up from falling between the
                // thread's test of it and its going to sleep, which would leave join() waiting for
                // the rest of the limit.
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

// Draws straight into the caller's samples. True means only that the engine threw nothing: a run
// cut short through the cookie may also end that way, so the caller has to look at the flag too.
bool renderInto(fz_context* ctx, fz_page* page, fz_matrix transform, unsigned char* samples, int width,
                int height, int stride, bool annotations, fz_cookie* cookie, bool grey = false)
{
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    int ok = 0;
    // The engine's try and catch are built on setjmp and longjmp; locals changed inside the try
    // need fz_var to hold their values reliably after a jump.
    fz_var(pixmap);
    fz_var(device);
    fz_var(ok);
    fz_try(ctx)
    {
        // The pixmap borrows the samples, so dropping it later leaves the image's memory in place.
        // Grey has one byte per pixel and no alpha; colour has four, with alpha, matching the
        // premultiplied ARGB32 image.
        pixmap = grey ? fz_new_pixmap_with_data(ctx, fz_device_gray(ctx), width, height, nullptr, 0, stride, samples)
                      : fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), width, height, nullptr, 1, stride, samples);
        device = fz_new_draw_device(ctx, fz_identity, pixmap);
        if (annotations)
            fz_run_page(ctx, page, device, transform, cookie);
        else
            fz_run_page_contents(ctx, page, device, transform, cookie);
        // Closing finishes the drawing and can itself throw, so it belongs inside the try and
        // before ok is set.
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
    // How many entries of color are in use; markupColor handles 1 (grey), 3 (RGB) and 4 (CMYK),
    // and takes another count as no colour.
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
                    // Room grows 8, 16, 32 and so on, so 20 markups take three allocations. The
                    // array may move when it grows, so no pointer to an item may be kept across
                    // rounds.
                    capacity = capacity ? capacity * 2 : 8;
                    *markup = fz_realloc_array(ctx, *markup, capacity, RawMarkup);
                }
                // Counted before its fields are filled: if a call below throws, the last item is
                // incomplete, and the caller must free the array without reading it.
                RawMarkup* item = &(*markup)[(*markupCount)++];
                item->type = type;
                // These bounds are in the engine's page space, with its page matrix applied;
                // overlayAnnotations takes that matrix out again before using them.
                item->rect = pdf_bound_annot(ctx, annot);
                item->n = 0;
                pdf_annot_color(ctx, annot, &item->n, item->color);
            }
            // The engine keeps form fields in a list apart from the other annotations, hence the
            // second loop; running it last puts the fields on top of what the first one drew.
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
    // Here ok starts at 0 and only an error makes it -1, the reverse of renderInto; a page without
    // annotations therefore counts as success.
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
        // Black scales down what the other inks leave: 0, 0, 1 with k = 0.5 gives red 0.5, green
        // 0.5 and blue 0, a dark yellow.
        const double k = unit(item.color[3]);
        return QColor::fromRgbF(float((1 - unit(item.color[0])) * (1 - k)), float((1 - unit(item.color[1])) * (1 - k)),
                                float((1 - unit(item.color[2])) * (1 - k)));
    }
    default:
        return QColor(255, 255, 0);  // a highlight without a colour is yellow in every viewer
    }
}

}  // namespace

namespace {
bool overlayAnnotations(fz_context* ctx, fz_page* page, fz_matrix pageToEngine, const QTransform& display,
                        QImage& image, const PdfRenderOptions& options, fz_cookie* cookie);
}  // namespace

QImage PdfDocument::renderPage(int pageIndex, const PdfRenderOptions& options, bool* ranOutOfTime) const
{
    // Cleared before the first return, so that a call refused early does not leave an old value
    // behind.
    if (ranOutOfTime)
        *ranOutOfTime = false;
    const QSize size = options.size;
    // Beyond this the image would not fit QImage's 32-bit byte counts.
    constexpr qint64 maxPixels = (qint64(1) << 29) - 1;
    // Multiplied in 64 bits, since two int sides can overflow an int. At four bytes a pixel the
    // limit comes to 2,147,483,644 bytes, just below 2^31: 20000 x 20000 passes, 30000 x 20000 is
    // refused.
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
    // White paper, opaque in the colour format; the engine draws over it and does not clear it
    // first.
    image.fill(grey ? 0xFFu : 0xFFFFFFFFu);

    const PageGeometry geometry = Impl::geometryOf(*raw);
    // Qt applies the left factor first: page to display, then scale, then shift. The origin is
    // thus in scaled pixels: display point (100, 50) at scale 2 with origin (30, 10) lands on
    // (170, 90).
    const QTransform display = geometry.pageToDisplay(options.box) * QTransform::fromScale(options.scaleX, options.scaleY)
        * QTransform::fromTranslate(-options.origin.x(), -options.origin.y());
    const fz_matrix pageToImage = fz_make_matrix(float(display.m11()), float(display.m12()), float(display.m21()),
                                                 float(display.m22()), float(display.dx()), float(display.dy()));
    // A double that is finite can still become infinite when narrowed to float, so the check is
    // made on the narrowed values.
    for (float v : {pageToImage.a, pageToImage.b, pageToImage.c, pageToImage.d, pageToImage.e, pageToImage.f}) {
        if (!std::isfinite(v))
            return {};
    }
    // The engine applies its own page matrix first; undo it so that ours maps page space.
    const fz_matrix transform = fz_concat(fz_invert_matrix(raw->ctm), pageToImage);

    // Declared before the watchdog, and so destroyed after it: the watching thread holds a bare
    // pointer to the flag until it is joined.
    std::optional<CancelFlag> ownFlag;
    CancelFlag* flag = options.cancel;
    if (!flag && options.timeLimit.count() > 0)
        flag = &ownFlag.emplace();
    std::optional<Watchdog> watchdog;
    // Started before the page is loaded, so loading counts against the limit too. When the caller
    // gave a flag, running out of time sets that very flag, and nothing here resets it.
    if (options.timeLimit.count() > 0)
        watchdog.emplace(flag, options.timeLimit);
    fz_page* page = d->loadBoundedPage(pageIndex);
    if (!page)
        return {};
    fz_cookie* cookie = flag ? &flag->m_cookie->cookie : nullptr;
    // When recolouring, annotations are left out of this pass, or the recolour function would
    // change their colours along with the content.
    bool ok = renderInto(d->ctx, page, transform, image.bits(), image.width(), image.height(),
                         int(image.bytesPerLine()), options.annotations && !recolouring, cookie, grey);
    if (ok && recolouring && !(flag && flag->isCancelled())) {
        image = options.recolour(std::move(image));
        // The overlay hands these bytes to the engine as four-byte pixels, so a result of another
        // size or format must stop here.
        ok = image.size() == size && image.format() == QImage::Format_ARGB32_Premultiplied;
        if (ok && options.annotations) {
            PdfRenderOptions overlay = options;
            // Passes on the flag made here when the caller gave none, so the overlay's own checks
            // also notice the time limit.
            overlay.cancel = flag;
            ok = overlayAnnotations(d->ctx, page, raw->ctm, display, image, overlay, cookie);
        }
    }
    fz_drop_page(d->ctx, page);
    d->releasePageObjects();
    // finish() joins the thread, so from here on the watchdog can no longer set the flag and the
    // check below is final. A limit reached just as the drawing ended still discards the image.
    if (watchdog && watchdog->finish() && ranOutOfTime)
        *ranOutOfTime = true;
    if (!ok || (flag && flag->isCancelled()) || d->fileChanged())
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
        // On failure the array may hold items collected before the error, and it is still this
        // function's to free.
        fz_free(ctx, markup);
        return false;
    }
    if (markupCount == 0)
        return !(options.cancel && options.cancel->isCancelled());
    // Undoes the engine's page matrix for the collected bounds, because display starts from plain
    // page space.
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
        // Saved and restored for each item, so that a highlight's blend mode does not carry over
        // to a line drawn after it.
        painter.save();
        if (item.type == PDF_ANNOT_HIGHLIGHT) {
            colour.setAlphaF(float(std::clamp(options.highlightAlpha, 0.0, 1.0)));
            // Multiply tints light paper and leaves black text black; Screen does the reverse,
            // tinting a dark page and leaving white text white.
            painter.setCompositionMode(options.markupBlend == PdfMarkupBlend::screen ? QPainter::CompositionMode_Screen
                                                                                     : QPainter::CompositionMode_Multiply);
            // Trims a tenth of the shorter side at both edges: a 200 x 20 strip is filled 16 high,
            // 2 in from top and bottom. A strip standing upright, as on a turned page, is narrowed
            // instead.
            const QRectF fill = r.width() >= r.height() ? r.adjusted(0, r.height() * 0.1, 0, -r.height() * 0.1)
                                                        : r.adjusted(r.width() * 0.1, 0, -r.width() * 0.1, 0);
            painter.fillRect(fill, colour);
        } else {
            // One page unit thick at the smaller scale, but at least one pixel: scale 0.5 gives 1,
            // scales 2 and 3 give 2.
            const double lineWidth = std::max(1.0, std::min(options.scaleX, options.scaleY));
            painter.setPen(QPen(colour, lineWidth));
            // Raised by half the pen so the whole line stays within the bounds: with the bottom at
            // 100 and a width of 2, y is 99 and the line covers 98 to 100.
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

// Expects an image already holding the page drawn with the same box, scales, origin and size,
// since the same transform is rebuilt here. The blend and alpha arguments replace those in the
// options, and the time limit is not applied. On failure the image may already carry some of the
// annotations.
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
    return ok && !d->fileChanged();
}

// Works out the pixel size of the whole page box and passes it to the other overload, which
// applies the pixel limit.
QImage PdfDocument::renderPage(int pageIndex, double scale, PageBox box) const
{
    const auto geometry = pageGeometry(pageIndex);
    if (!geometry || !std::isfinite(scale) || scale <= 0)
        return {};
    const QSizeF shown = geometry->displaySize(box);
    // A page 595.3 x 841.9 at scale 1.5 becomes 893 x 1263; a tiny page or scale still gets at
    // least one pixel each way.
    const double w = std::max(1.0, std::round(shown.width() * scale));
    const double h = std::max(1.0, std::round(shown.height() * scale));
    // Compared while still double, because converting a value beyond int's range is undefined.
    if (!(w <= std::numeric_limits<int>::max() && h <= std::numeric_limits<int>::max()))
        return {};
    PdfRenderOptions options;
    options.box = box;
    options.scaleX = scale;
    options.scaleY = scale;
    options.size = QSize(int(w), int(h));
    return renderPage(pageIndex, options);
}

}  // namespace qf
