#pragma once

#include "PageGeometry.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>

#include <chrono>
#include <cstdint>
#include <optional>

namespace qf {

class CancelFlag;
class PdfDocument;

namespace PDFPageRenderer {

// The bitmap of a page fitted into a target size: pixel sizes and the unrounded sizes the
// page is scaled to.
struct Fit {
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    double unroundedWidth = 0;   // floor(w × m) × s
    double unroundedHeight = 0;  // floor(h × m) × s

    bool operator==(const Fit&) const = default;
};

// A box of w × h points (before rotation) fitted into target × scale; absent for degenerate
// or unrepresentable sizes. Exactly: m = min(W / w, H / h), floor(w × m) × s rounded, in
// double precision and in this order.
std::optional<Fit> fit(QSizeF boxSize, int rotation, QSizeF targetSize, double scale);

// A page that takes longer to draw gets no image: a cover or thumbnail is not worth a
// blocked worker. Counted in the drawing thread's own CPU time, so that a page is not lost
// to a busy machine.
inline constexpr std::chrono::milliseconds defaultTimeLimit{5000};

// The page drawn on opaque white into the fitted bitmap (ARGB32 premultiplied), the file's
// annotations included. A null image when there is none, also when drawing takes longer than
// the time limit (then `ranOutOfTime`, when given, is set), is cancelled through `cancel`
// (which does not count as running out of time) or the page's resources nest too deeply (see
// PdfDocument::renderPage).
QImage render(const PdfDocument& document, std::int64_t pageIndex, PageBox box, QSizeF targetSize, double scale,
              std::chrono::milliseconds timeLimit = defaultTimeLimit, bool* ranOutOfTime = nullptr,
              CancelFlag* cancel = nullptr);

// PNG bytes of an image; absent for a null image or when encoding fails.
std::optional<QByteArray> pngData(const QImage& image);

}  // namespace PDFPageRenderer

}  // namespace qf
