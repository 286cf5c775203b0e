// The cover cache's decodes: a cover file's picture (the store's PNG files by a path of their own),
// and its scaling to the width covers are drawn at.

#include "CoverImageCacheInternal.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace qf {

namespace {

// Halves a 32-bit image by averaging each 2 × 2 block (an odd last row or column is dropped).
// Averaging premultiplied pixels is exact, and on a cover at the store's size it costs a few
// instructions a pixel where the toolkit's smooth scaling of the whole picture costs tens.
QImage halved(const QImage& image)
{
    const int width = image.width() / 2;
    const int height = image.height() / 2;
    QImage half(width, height, image.format());
    if (half.isNull())
        return {};
    // Each pixel's four 8-bit channels spread into 16-bit lanes, so four pixels add up in one word.
    const auto spread = [](std::uint32_t p) {
        return std::uint64_t(p & 0x00FF00FFu) | (std::uint64_t(p & 0xFF00FF00u) << 24);
    };
    for (int y = 0; y < height; ++y) {
        const auto* top = reinterpret_cast<const std::uint32_t*>(image.constScanLine(2 * y));
        const auto* bottom = reinterpret_cast<const std::uint32_t*>(image.constScanLine(2 * y + 1));
        auto* out = reinterpret_cast<std::uint32_t*>(half.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint64_t sum = spread(top[2 * x]) + spread(top[2 * x + 1]) + spread(bottom[2 * x])
                + spread(bottom[2 * x + 1]) + 0x0002000200020002ull;
            const std::uint64_t mean = (sum >> 2) & 0x00FF00FF00FF00FFull;
            out[x] = std::uint32_t(mean & 0x00FF00FFu) | std::uint32_t((mean >> 24) & 0xFF00FF00u);
        }
    }
    return half;
}

}  // namespace

QImage CoverImageCache::scaledForDisplay(QImage image, int width)
{
    if (image.isNull() || image.width() <= width)
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.hasAlphaChannel())
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    else if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_RGB32);
    // The height of the whole picture's aspect, which a halved odd edge would round otherwise.
    const int height = std::max(1, int(double(image.height()) * width / image.width() + 0.5));
    // Halved while still at least twice as wide as wanted, then smoothly scaled the rest of the
    // way: the same area average as scaling at once, for a fraction of the work.
    while (image.width() / 2 >= width && image.height() / 2 >= height)
        image = halved(image);
    if (image.size() != QSize(width, height))
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // In place where the picture is its own (an opaque one only changes its format's name).
    return std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool covercache::isPNG(const QByteArray& data)
{
    return data.startsWith("\x89PNG\r\n\x1a\n");
}

std::pair<QSize, QImage> covercache::readPicture(QByteArray& data, DecodeBuffer* into)
{
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    if (!isPNG(data)) {
        // Any other format the toolkit reads, found by its content. Rare (the store writes PNG
        // files), so a fresh picture each time.
        QImageReader reader(&buffer);
        QSize size = reader.size();
        if (!into && size.isValid())
            return {size, QImage()};
        QImage image = reader.read();
        if (image.isNull())
            return {};
        if (!size.isValid())
            size = image.size();
        return {size, into ? std::move(image) : QImage()};
    }
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);  // told by its signature already
    const QSize size = reader.size();
    if (!into)
        return {size, QImage()};
    // The reader writes into a picture of the same size and format in place.
    if (!reader.read(&into->whole))
        return {size, QImage()};
    return {size, into->whole};
}

}  // namespace qf
