#include "workspace/StoreContinuation.h"

#include "store/LibraryAccess.h"
#include "store/LibraryStore.h"
#include "support/HeldCall.h"
#include "support/WaitLimit.h"

#include <QDeadlineTimer>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qf {
namespace {

// Store calls end on the store's threads, often while the main thread is asking for their end:
// each end is handled once, on the context's thread. Attached as a QFuture continuation, an end
// met this way crashed this Qt within a few thousand calls on two cores.
TEST(StoreContinuationTest, EndsThatMeetTheirAskEachComeOnce)
{
    // As many as a few seconds allow: a slow or busy machine meets the race less, and still passes.
    constexpr int mostCalls = 100000;
    const QDeadlineTimer budget(3000);
    QObject context;
    std::atomic<QPromise<int>*> handedOver{nullptr};
    std::atomic<int> released{0};
    std::atomic<bool> allAsked{false};
    std::thread finisher([&] {
        for (int i = 0;; ++i) {
            QPromise<int>* promise = nullptr;
            while (!(promise = handedOver.exchange(nullptr, std::memory_order_acq_rel))) {
                if (allAsked.load(std::memory_order_acquire) && !handedOver.load(std::memory_order_acquire))
                    return;
                std::this_thread::yield();
            }
            if (i % 3 == 2)
                promise->setException(std::make_exception_ptr(std::runtime_error("refused")));
            else
                promise->addResult(i);
            // Spun for, so that the end follows the ask closely; yielded for, on a busy core.
            for (int spins = 0; released.load(std::memory_order_acquire) <= i; ++spins)
                if (spins > 100000)
                    std::this_thread::yield();
            // A varying delay, so that the end meets the ask at every point of it.
            for (std::atomic<int> spin = 0; spin < i % 160; spin.fetch_add(1, std::memory_order_relaxed))
                ;
            promise->finish();
            delete promise;
        }
    });

    std::vector<int> handled(mostCalls, 0);
    int failures = 0;
    int calls = 0;
    for (; calls < mostCalls && !budget.hasExpired(); ++calls) {
        const int i = calls;
        auto* promise = new QPromise<int>;
        promise->start();
        QFuture<int> future = promise->future();
        while (handedOver.load(std::memory_order_acquire))
            std::this_thread::yield();  // the last one taken first
        handedOver.store(promise, std::memory_order_release);
        released.store(i + 1, std::memory_order_release);
        whenFinished(future, &context, [&handled, &failures, i](StoreOutcome<int> outcome) {
            ++handled[i];
            if (!outcome.succeeded()) {
                EXPECT_EQ(outcome.error, QStringLiteral("refused"));
                ++failures;
            } else {
                EXPECT_EQ(*outcome.value, i);
            }
        });
    }
    allAsked.store(true, std::memory_order_release);
    finisher.join();
    int total = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
        total = 0;
        for (int count : handled)
            total += count;
        return total >= calls;
        },
        test::waitLimitMs));
    QCoreApplication::processEvents();
    for (int i = 0; i < calls; ++i)
        ASSERT_EQ(handled[i], 1) << "call " << i;
    EXPECT_EQ(failures, calls / 3);
}

// A context that goes before its call ends takes the end with it.
TEST(StoreContinuationTest, AnEndIsNotHandledOnceItsContextIsGone)
{
    QPromise<int> promise;
    promise.start();
    bool handled = false;
    {
        QObject context;
        whenFinished(promise.future(), &context, [&](StoreOutcome<int>) { handled = true; });
    }
    promise.addResult(1);
    promise.finish();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(handled);
}

// A library whose opening does not come back (its folder stopped answering) is waited for only
// until the end's deadline: the end goes on without it, and it ends by itself later.
TEST(StoreContinuationTest, TheEndWaitsForAnOpeningOnlyUntilItsDeadline)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    test::HeldCall opening;
    QFuture<std::shared_ptr<LibraryStore>> opened =
        LibraryStore::open(DirectLibraryAccess(root.path()), [&opening](std::shared_ptr<LibraryStore> store) {
            opening.hold();
            return store;
        });
    ASSERT_TRUE(opening.waitUntilHeld());
    closeOpenStores(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    EXPECT_FALSE(opening.wasLetGoByLimit()) << "the end waited for the opening";
    opening.letGo();
    opened.waitForFinished();
    LibraryStore::waitForOpenings();
}

}  // namespace
}  // namespace qf
