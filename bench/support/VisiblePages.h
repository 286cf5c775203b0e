#pragma once

// Header only: for benchmarks that link the reading surface.

#include "reader/surface/ContextPDFView.h"
#include "reader/surface/ThemedPDFDocument.h"

#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <algorithm>

namespace qf::bench {

// Whether every page in the canvas's view shows its own bitmap (or is known not to render):
// what the user sees, not only what was asked for. Pages up to three away from the current
// one are looked at.
inline bool visiblePagesShown(ContextPDFView& canvas, ThemedPDFDocument& document)
{
    const QRectF view(QPointF(0, 0), QSizeF(canvas.viewport()->size()));
    const PageTheme theme = document.theme();
    const int around = canvas.currentPage().value_or(0);
    for (int page = std::max(0, around - 3); page <= std::min(document.pageCount() - 1, around + 3); ++page) {
        const auto rect = canvas.pageRectInViewport(page);
        if (!rect || !rect->intersects(view))
            continue;
        const PageRenderRequest request{page, theme,
                                        document.pixelSize(page, canvas.scaleFactor(), canvas.scaleFactor())};
        if (document.cachedRender(request).isNull() && !document.renderFailed(request))
            return false;
    }
    return true;
}

}  // namespace qf::bench
