// The cover cache's memory: the width covers are decoded at, for the screens there are, and the
// bytes its pictures hold.

#include "CoverImageCache.h"

#include "CoverImageCacheInternal.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace qf {

namespace {

QList<double> screenPixelRatios()
{
    QList<double> ratios;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (const QScreen* screen : QGuiApplication::screens())
            ratios.push_back(screen->devicePixelRatio());
    }
    return ratios;
}

}  // namespace

int CoverImageCache::decodeWidthFor(const QList<double>& devicePixelRatios)
{
    double densest = 0;
    for (const double ratio : devicePixelRatios) {
        if (std::isfinite(ratio) && ratio > densest)
            densest = ratio;
    }
    if (densest <= 0)
        densest = 2;
    return std::max(coverPointWidth, int(std::ceil(coverPointWidth * densest - 0.001)));
}

int CoverImageCache::decodeWidthForScreens()
{
    return decodeWidthFor(screenPixelRatios());
}

void CoverImageCache::setDecodeWidth(int width)
{
    width = std::max(1, width);
    if (width == m_decodeWidth)
        return;
    const bool wider = width > m_decodeWidth;
    m_decodeWidth = width;
    if (!wider)
        return;
    bool queued = false;
    for (const CoverKey& key : m_images.keys()) {
        const QImage* image = m_images.object(key);
        auto entry = m_entries.find(key);
        if (!image || entry == m_entries.end() || image->width() >= width
            || entry->shape.size.width() <= image->width())
            continue;
        // As for a cover written anew: the old picture stays until the new one comes.
        ++entry->generation;
        entry->probing = false;
        entry->decoding = false;
        queueDecode(key, *entry, Rank::reload);
        queued = true;
    }
    if (queued)
        requeueViews();
}

std::int64_t CoverImageCache::cachedBytes() const
{
    return std::int64_t(m_images.totalCost()) * 1024;
}

}  // namespace qf
