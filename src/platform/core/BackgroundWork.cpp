#include "platform/core/BackgroundWork.h"

#include "platform/core/ApplicationEnd.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace qf {

namespace {

constexpr std::size_t kindCount = std::size_t(BackgroundWork::releasing) + 1;

int maxThreads(BackgroundWork kind)
{
    switch (kind) {
    case BackgroundWork::bookOpening:
        // An open that another replaced has been stopped and ends at its next read.
        return 3;
    case BackgroundWork::bookReading:
        // Each read holds a book open on the engine: a few at a time.
        return 2;
    case BackgroundWork::pageRendering:
        // Each book lets this many of its renders run at once; one more prefetches, and one
        // more serves the thumbnails.
        return std::clamp(QThread::idealThreadCount(), 2, 6) + 2;
    case BackgroundWork::blocking:
        // Mostly waiting, not computing: enough that a lock's take never queues behind a copy.
        return 8;
    case BackgroundWork::releasing:
        return std::max(2, QThread::idealThreadCount());
    }
    return 1;
}

int millisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return int(std::clamp<std::int64_t>(left.count(), 0, std::numeric_limits<int>::max()));
}

std::array<QThreadPool*, kindCount>& pools()
{
    static std::array<QThreadPool*, kindCount> all = [] {
        std::array<QThreadPool*, kindCount> made{};
        for (std::size_t i = 0; i < kindCount; ++i) {
            auto* pool = new QThreadPool;  // lives for the process; threads end when idle
            pool->setMaxThreadCount(maxThreads(BackgroundWork(i)));
            pool->setExpiryTimeout(30000);
            made[i] = pool;
        }
        // Work still running when the application object goes would outlive what it uses (Qt's
        // own pool among them, which image conversions and fills use): the end waits for it.
        ApplicationEnd::registerWork("background work", [](std::chrono::steady_clock::time_point deadline) {
            return waitForBackgroundWork(deadline);
        });
        return made;
    }();
    return all;
}

}  // namespace

void runInBackground(BackgroundWork kind, std::function<void()> work)
{
    pools()[std::size_t(kind)]->start(std::move(work));
}

void waitForBackgroundWork()
{
    // Work may start work of another kind (a release after a read): again until all are idle.
    for (;;) {
        for (QThreadPool* pool : pools())
            pool->waitForDone();
        if (std::none_of(pools().begin(), pools().end(), [](QThreadPool* pool) { return pool->activeThreadCount() > 0; }))
            return;
    }
}

bool waitForBackgroundWork(std::chrono::steady_clock::time_point deadline)
{
    for (QThreadPool* pool : pools())
        if (!pool->waitForDone(millisecondsUntil(deadline)))
            return false;
    return true;
}

}  // namespace qf
