#pragma once

#include <QSizeF>

namespace qf {

namespace AspectFitSizer {

// The image size scaled, without distortion, to the largest size inside the container (it may
// grow). Zero by zero when any dimension is not above 0.
QSizeF fittedSize(QSizeF imageSize, QSizeF containerSize);

}  // namespace AspectFitSizer

}  // namespace qf
