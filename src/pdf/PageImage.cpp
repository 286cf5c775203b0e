/*
 * Places an image's pixels on an anonymous memory mapping and gives the image a cleanup function
 * that unmaps them once its data is no longer used.
 */
#include "PageImage.h"

#include <sys/mman.h>

namespace qf {

QImage newPageImage(QSize size, QImage::Format format)
{
    if (size.isEmpty())
        return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Rows are padded to whole 32-bit words: 5 pixels of 8 bits take 8 bytes. Widening before the
    // multiplication keeps a large width from overflowing int.
    const qsizetype stride = ((qsizetype(size.width()) * depth + 31) / 32) * 4;
    const size_t bytes = size_t(stride) * size_t(size.height());
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return QImage(size, format);
    struct Mapping {
        void* memory;
        size_t bytes;
    };
    // Unmapping needs the length as well as the address, so both travel to the cleanup function,
    // which frees this record too.
    auto* mapping = new Mapping{memory, bytes};
    return QImage(
        static_cast<uchar*>(memory), size.width(), size.height(), stride, format,
        [](void* info) {
            auto* m = static_cast<Mapping*>(info);
            munmap(m->memory, m->bytes);
            delete m;
        },
        mapping);
}

}  // namespace qf
