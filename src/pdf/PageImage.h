#pragma once

#include <QImage>
#include <QSize>

namespace qf {

// A page-sized image on mapped pages of its own: page bitmaps are large and short-lived, and
// freeing one returns its memory to the system at once, where the heap would keep it resident
// (the allocator raises its mapping threshold after the first large free). Falls back to an
// ordinary image when mapping fails. Contents are zero.
QImage newPageImage(QSize size, QImage::Format format = QImage::Format_ARGB32_Premultiplied);

}  // namespace qf
