#include "store/UtilityWork.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <sys/resource.h>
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
        // (Qt's image writers among them): the application waits for it first.
        if (QCoreApplication::instance())
            qAddPostRoutine(waitForUtilityWork);
        return p;
    }();
    return *pool;
}

// Linux keeps a nice value per thread: lower this worker's priority once.
void lowerThisThreadsPriority()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

}  // namespace

void runAtUtilityPriority(std::function<void()> work)
{
    utilityPool().start([work = std::move(work)] {
        lowerThisThreadsPriority();
        work();
    });
}

void waitForUtilityWork()
{
    utilityPool().waitForDone();
}

}  // namespace qf
