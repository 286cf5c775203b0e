/*
 * Splits an image's rows into bands that the caller and pool threads claim through one flag each,
 * while a latch holds the caller until every band is finished.
 */
#include "ParallelRows.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <latch>
#include <memory>
#include <vector>

namespace qf {

namespace {

QThreadPool& bandPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        p->setExpiryTimeout(5000);
        return p;
    }();
    return *pool;
}

// Bands below this many pixels cost more to hand over than to run.
constexpr qint64 minimumBandPixels = qint64(1) << 17;

}  // namespace

void forEachRowBand(int rows, int rowPixels, const std::function<void(int begin, int end)>& work)
{
    if (rows <= 0)
        return;
    // Counted in 64 bits, as the product may exceed an int. 2000 rows of 1000 pixels allow 15
    // bands, fewer if the machine has fewer threads.
    const qint64 pixels = qint64(rows) * std::max(1, rowPixels);
    const int bands = int(std::clamp<qint64>(std::min<qint64>(pixels / minimumBandPixels, rows), 1,
                                             std::max(1, QThread::idealThreadCount())));
    if (bands == 1) {
        work(0, rows);
        return;
    }
    struct Shared {
        explicit Shared(int bands) : claimed(std::size_t(bands)), done(bands) {}
        std::vector<std::atomic<bool>> claimed;
        std::latch done;
    };
    auto shared = std::make_shared<Shared>(bands);
    // A queued task may start after the caller has returned: `shared` keeps the flags alive, and
    // as all are set by then, it leaves before touching `work`.
    auto runBand = [shared, rows, bands, &work](int band) {
        if (shared->claimed[std::size_t(band)].exchange(true))
            return;
        work(rows * band / bands, rows * (band + 1) / bands);
        shared->done.count_down();
    };
    for (int band = 1; band < bands; ++band)
        bandPool().start([runBand, band] { runBand(band); });
    for (int band = 0; band < bands; ++band)
        runBand(band);
    shared->done.wait();
}

}  // namespace qf
