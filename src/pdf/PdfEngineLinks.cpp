// The engine's reading of the link areas of a page, and of where they lead.

#include "PdfDocumentImpl.h"

#include <cmath>
#include <utility>

namespace qf {

using namespace engine;

namespace {

// An engine failure gives null, the same as a page without links, so the caller's loop simply does
// not run.
fz_link* loadLinks(fz_context* ctx, fz_page* page)
{
    fz_link* links = nullptr;
    fz_var(links);
    fz_try(ctx) links = fz_load_links(ctx, page);
    fz_catch(ctx) links = nullptr;
    return links;
}

// `dest` is filled only when this returns true. The flag carries the outcome past fz_catch, since
// returning from inside fz_try would leave the engine's exception stack unbalanced.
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

}  // namespace

std::vector<PdfLink> PdfDocument::links(int pageIndex) const
{
    const auto raw = d->rawGeometry(pageIndex);
    if (!raw)
        return {};
    fz_page* page = d->loadBoundedPage(pageIndex);
    if (!page)
        return {};
    // Link areas arrive in the engine's space; the inverse of the page's matrix takes them back to
    // page space.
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
            // resolveLink comes first, so `dest` is not read unset. With 10 pages, index 9 passes
            // while -1 and 10 drop the link.
            if (!resolveLink(d->ctx, d->doc, link->uri, &dest) || dest.loc.chapter != 0 || dest.loc.page < 0
                || dest.loc.page >= d->pageCount)
                continue;
            item.pageIndex = dest.loc.page;
            const bool hasPoint = dest.type == FZ_LINK_DEST_XYZ || dest.type == FZ_LINK_DEST_FIT_R;
            // Coordinates the destination leaves open can be NaN; the link then keeps its page but
            // has no point.
            if (hasPoint && std::isfinite(dest.x) && std::isfinite(dest.y)) {
                if (const auto target = d->rawGeometry(dest.loc.page)) {
                    // The point lies on the target page, so that page's matrix is inverted, not
                    // this one's.
                    const fz_point p = fz_transform_point(fz_make_point(dest.x, dest.y), fz_invert_matrix(target->ctm));
                    item.point = QPointF(p.x, p.y);
                }
            }
        }
        result.push_back(std::move(item));
    }
    fz_drop_link(d->ctx, first);
    fz_drop_page(d->ctx, page);
    // Checked after the last read and after both drops, so this early return leaks nothing.
    if (d->fileChanged())
        return {};
    return result;
}

}  // namespace qf
