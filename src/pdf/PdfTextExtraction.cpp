// A page's text, with each character's box.

#include "PdfDocumentImpl.h"

#include <utility>

namespace qf {

using namespace engine;

namespace {

// The caller owns the returned page and must drop it. When the engine throws, the half-built page
// is dropped here and null comes back, so no engine error leaves this function.
fz_stext_page* extractText(fz_context* ctx, fz_page* page, fz_cookie* cookie)
{
    fz_stext_page* text = nullptr;
    fz_device* device = nullptr;
    // fz_try rests on setjmp, so locals changed inside it and read after a throw have to be
    // registered first, or their values are indeterminate.
    fz_var(text);
    fz_var(device);
    fz_try(ctx)
    {
        fz_stext_options options = {};
        options.flags = FZ_STEXT_MEDIABOX_CLIP;
        text = fz_new_stext_page(ctx, fz_bound_page(ctx, page));
        device = fz_new_stext_device(ctx, text, &options);
        fz_run_page(ctx, page, device, fz_identity, cookie);
        // Closing flushes the text the device still holds; dropping it alone does not finish the
        // page.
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

}  // namespace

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
    // An aborted run can end without an engine error, so a non-null text may hold only part of the
    // page; it is dropped, not returned as complete.
    if ((cancel && cancel->isCancelled()) || d->fileChanged()) {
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
                // A negative code such as -1 would convert to 0xFFFFFFFF, which is no character,
                // so it becomes U+FFFD.
                chars.push_back({c->c < 0 ? U'\uFFFD' : char32_t(c->c), toQRect(box)});
            }
            lines.push_back(std::move(chars));
        }
    }
    fz_drop_stext_page(d->ctx, text);
    return TextPage(Impl::geometryOf(*raw), lines);
}

}  // namespace qf
