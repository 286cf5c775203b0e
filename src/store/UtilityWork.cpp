#include "store/UtilityWork.h"

#include "platform/core/ApplicationEnd.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qf {

namespace {

QThreadPool& utilityPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;  // lives for the process; threads end when idle
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        p->setExpiryTimeout(30000);
        // Work still running when the application object goes away would outlive what it uses
        // (Qt's image writers among them): the end waits for it, by its deadline. By then the
        // stores have closed, which asked it to stop: what still runs is stuck.
        ApplicationEnd::registerWork("reads of library files", [](std::chrono::steady_clock::time_point deadline) {
            return waitForUtilityWork(deadline);
        });
        return p;
    }();
    return *pool;
}

// The utility threads' nice value: the main thread's plus the offset, unless a benchmark asked
// for another (each thread takes the latest at its next work). Per thread on Linux: a pool thread
// starts with the value of the thread that made it, which may be another utility thread.
int ownUtilityNice()
{
    errno = 0;
    const int mainNice = ::getpriority(PRIO_PROCESS, id_t(::getpid()));  // the main thread's id is the process's
    return std::min(19, (errno == 0 ? mainNice : 0) + utilityThreadsNiceAboveMain);
}
std::atomic<int> askedNice{0};
std::atomic<unsigned> niceAsked{0};

// Batch scheduling keeps a waking utility thread from preempting the program's other threads;
// the nice value leaves those the larger share of a busy core (the grid's frames kept their pace
// best at 10, and covers came as fast). The main thread's value is the reference: a program
// started with `nice` keeps the same order among its threads.
void scheduleThisThreadAsBatchWork()
{
    thread_local bool scheduled = false;
    thread_local unsigned niceTaken = 0;
    const unsigned asked = niceAsked.load(std::memory_order_acquire);
    if (scheduled && asked == niceTaken)
        return;
    if (!scheduled) {
        scheduled = true;
        sched_param parameters{};
        parameters.sched_priority = 0;
        ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &parameters);
    }
    niceTaken = asked;
    static const int ownNice = ownUtilityNice();
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)),
                  asked == 0 ? ownNice : askedNice.load(std::memory_order_relaxed));
}

}  // namespace

void runAtUtilityPriority(std::function<void()> work)
{
    utilityPool().start([work = std::move(work)] {
        scheduleThisThreadAsBatchWork();
        work();
    });
}

void setUtilityThreadsNice(int nice)
{
    askedNice.store(nice, std::memory_order_relaxed);
    niceAsked.fetch_add(1, std::memory_order_release);
}

void waitForUtilityWork()
{
    utilityPool().waitForDone();
}

bool waitForUtilityWork(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return utilityPool().waitForDone(int(std::clamp<std::int64_t>(left.count(), 0, std::numeric_limits<int>::max())));
}

}  // namespace qf
