#include "PDFPageRenderer.h"

#include "PdfDocument.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qf::PDFPageRenderer {

namespace {

// Rounds half away from zero; absent when the result is not finite or leaves int64.
std::optional<std::int64_t> roundedPixels(double v)
{
    const double r = std::round(v);
    // 2^63 itself is not representable as int64.
    if (!std::isfinite(r) || r >= 9223372036854775808.0 || r < -9223372036854775808.0)
        return std::nullopt;
    return std::int64_t(r);
}

}  // namespace

std::optional<Fit> fit(QSizeF boxSize, int rotation, QSizeF targetSize, double scale)
{
    double w = boxSize.width();
    double h = boxSize.height();
    if (rotation % 180 != 0)
        std::swap(w, h);
    const double W = targetSize.width();
    const double H = targetSize.height();
    if (!(w > 0) || !(h > 0) || !(W > 0) || !(H > 0) || !(scale > 0))
        return std::nullopt;
    const double m = std::min(W / w, H / h);
    Fit result;
    result.unroundedWidth = std::floor(w * m) * scale;
    result.unroundedHeight = std::floor(h * m) * scale;
    const auto pixelWidth = roundedPixels(result.unroundedWidth);
    const auto pixelHeight = roundedPixels(result.unroundedHeight);
    if (!pixelWidth || !pixelHeight || *pixelWidth <= 0 || *pixelHeight <= 0)
        return std::nullopt;
    result.pixelWidth = *pixelWidth;
    result.pixelHeight = *pixelHeight;
    return result;
}

QImage render(const PdfDocument& document, std::int64_t pageIndex, PageBox box, QSizeF targetSize, double scale,
              std::chrono::milliseconds timeLimit, bool* ranOutOfTime, CancelFlag* cancel)
{
    if (ranOutOfTime)
        *ranOutOfTime = false;
    if (pageIndex < 0 || pageIndex >= document.pageCount())
        return {};
    const auto geometry = document.pageGeometry(int(pageIndex));
    if (!geometry)
        return {};
    const QRectF bounds = geometry->box(box);
    const auto fitted = fit(bounds.size(), geometry->rotation, targetSize, scale);
    if (!fitted || fitted->pixelWidth > std::numeric_limits<int>::max()
        || fitted->pixelHeight > std::numeric_limits<int>::max())
        return {};
    const QSizeF shown = geometry->displaySize(box);
    PdfRenderOptions options;
    options.box = box;
    options.size = QSize(int(fitted->pixelWidth), int(fitted->pixelHeight));
    // The unrounded sizes, so that the page fills the bitmap up to the last pixel's rounding.
    options.scaleX = fitted->unroundedWidth / shown.width();
    options.scaleY = fitted->unroundedHeight / shown.height();
    options.timeLimit = timeLimit;
    options.cancel = cancel;
    // The engine tells the time limit apart from `cancel`: a page given up is not one that
    // cannot be drawn, nor one stopped by its owner.
    return document.renderPage(int(pageIndex), options, ranOutOfTime);
}

namespace {

// Qt maps a PNG quality q to zlib level (100 - q) * 9 / 91: 85 gives level 1.
constexpr int kFastPngQuality = 85;

// A 32-bit image whose pixels are all opaque (rendered pages are); other layouts are
// encoded as they are.
bool isOpaque32(const QImage& image)
{
    if (image.format() == QImage::Format_RGB32)
        return true;
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_ARGB32)
        return false;
    const int width = image.width();
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            if (qAlpha(row[x]) != 255)
                return false;
    }
    return true;
}

}  // namespace

std::optional<QByteArray> pngData(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "png");
    // Rendered pages are opaque: without the unused alpha channel and at zlib's fastest
    // level the encoding takes half the time, for the same pixels.
    writer.setQuality(kFastPngQuality);
    if (!writer.write(isOpaque32(image) ? image.convertToFormat(QImage::Format_RGB888) : image))
        return std::nullopt;
    return bytes;
}

}  // namespace qf::PDFPageRenderer
