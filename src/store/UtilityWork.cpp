#include "store/UtilityWork.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <pthread.h>
#include <sched.h>

namespace qf {

namespace {

QThreadPool& utilityPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;  // lives for the process; threads end when idle
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        p->setExpiryTimeout(30000);
        // Work still running when the application object goes away would outlive what it uses
        // (Qt's image writers among them): the application waits for it first.
        if (QCoreApplication::instance())
            qAddPostRoutine(waitForUtilityWork);
        return p;
    }();
    return *pool;
}

// Linux keeps a scheduling policy per thread: make this worker's batch work, once. A lower
// nice value would also lower it against every other program's work, and on a machine busy with
// other work the covers the user waits for would come many times later.
void scheduleThisThreadAsBatchWork()
{
    thread_local bool scheduled = false;
    if (scheduled)
        return;
    scheduled = true;
    sched_param parameters{};
    parameters.sched_priority = 0;
    ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &parameters);
}

}  // namespace

void runAtUtilityPriority(std::function<void()> work)
{
    utilityPool().start([work = std::move(work)] {
        scheduleThisThreadAsBatchWork();
        work();
    });
}

void waitForUtilityWork()
{
    utilityPool().waitForDone();
}

}  // namespace qf
