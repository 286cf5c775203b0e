#include "platform/desktop/ImageFitting.h"

#include <algorithm>

namespace qf::AspectFitSizer {

QSizeF fittedSize(QSizeF imageSize, QSizeF containerSize)
{
    // Written as "not above 0" so that NaN falls out too.
    if (!(imageSize.width() > 0) || !(imageSize.height() > 0) || !(containerSize.width() > 0)
        || !(containerSize.height() > 0))
        return QSizeF(0, 0);
    const double scale = std::min(containerSize.width() / imageSize.width(),
                                  containerSize.height() / imageSize.height());
    return QSizeF(imageSize.width() * scale, imageSize.height() * scale);
}

}  // namespace qf::AspectFitSizer
