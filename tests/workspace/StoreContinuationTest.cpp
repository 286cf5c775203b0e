#include "workspace/StoreContinuation.h"

#include "platform/core/ApplicationEnd.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/LibraryLock.h"
#include "store/LibraryAccess.h"
#include "store/LibraryStore.h"
#include "support/HeldCall.h"
#include "support/WaitLimit.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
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

// Each listener to a plain future has the whole value, whichever of them takes its own first.
TEST(StoreContinuationTest, ListenersToOneFutureEachHaveTheWholeValue)
{
    QObject context;
    QPromise<std::vector<int>> promise;
    promise.start();
    std::vector<std::vector<int>> heard;
    for (int listener = 0; listener < 2; ++listener)
        whenFinished(promise.future(), &context, [&heard](StoreOutcome<std::vector<int>> outcome) {
            ASSERT_TRUE(outcome.succeeded());
            heard.push_back(outcome.take());
        });
    promise.addResult(std::vector<int>{1, 2, 3});
    promise.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() == 2; }, test::waitLimitMs));
    EXPECT_EQ(heard[0], (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(heard[1], (std::vector<int>{1, 2, 3}));
}

// Stands for a library's lock: it says when it has gone.
struct HeldLock {
    explicit HeldLock(std::shared_ptr<bool> released)
        : released(std::move(released))
    {
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock(HeldLock&&) noexcept = default;
    ~HeldLock()
    {
        if (released)
            *released = true;
    }
    std::shared_ptr<bool> released;
};

// A value handed over is the outcome's own: it outlives every copy of the future, and goes with
// the outcome while one lives on. A second listener hears that it is gone, not an emptied value.
TEST(StoreContinuationTest, AHandedOverValueIsTheOutcomesOwn)
{
    QObject context;
    auto released = std::make_shared<bool>(false);
    std::optional<QPromise<TakeOnce<HeldLock>>> promise(std::in_place);
    promise->start();
    const QFuture<TakeOnce<HeldLock>> kept = promise->future();
    std::optional<StoreOutcome<HeldLock>> owned;
    std::optional<QString> secondError;
    whenFinished(promise->future(), &context,
                 [&owned](StoreOutcome<HeldLock> outcome) { owned.emplace(std::move(outcome)); });
    whenFinished(promise->future(), &context,
                 [&secondError](StoreOutcome<HeldLock> outcome) { secondError = outcome.error; });
    promise->addResult(TakeOnce(HeldLock(released)));
    promise->finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return owned && secondError; }, test::waitLimitMs));
    ASSERT_TRUE(owned->succeeded());
    EXPECT_FALSE(secondError->isNull()) << "the second listener was given an emptied value";

    // The promise and the watchers gone with their copies: the outcome's value is still there.
    promise.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the watchers' copies
    EXPECT_FALSE(*released);
    EXPECT_EQ(owned->value->released, released);
    // The outcome let go while a copy of the future lives on: the value goes with the outcome.
    owned.reset();
    EXPECT_TRUE(*released);
    EXPECT_TRUE(kept.result().isTaken());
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

// A library open at the end, its lock held until its store has closed. Something may still hold
// the store then: a call queued for an event loop that no longer runs lets it go only with the
// process, which would leave the lock's file behind. The lock goes with the close instead.
TEST(StoreContinuationTest, TheEndLetsGoOfTheLockWithTheStoresCloseWhileTheStoreIsStillHeld)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    LibraryLock::Taking taking = LibraryLock::take(root.path(), LibraryLock::Holder::thisProcess());
    ASSERT_TRUE(taking.lock) << taking.refusal.message.toStdString();
    const std::shared_ptr<LibraryStore> heldByAQueuedCall =
        closedOffMainThread(std::make_shared<LibraryStore>(DirectLibraryAccess(root.path())), std::move(taking.lock));
    closeOpenStores(std::chrono::steady_clock::now() + LibraryStore::closeTimeLimit);
    waitForBackgroundWork();
    EXPECT_TRUE(heldByAQueuedCall->isClosed());
    EXPECT_FALSE(QFile::exists(LibraryLock::lockPath(root.path()))) << "the lock's file outlived the close";
}

// At the end a store's step that nothing interrupts (a file call on a folder that stopped
// answering) is waited for only until the end's deadline: the close, and the release of the
// store's last handle, go on without it, and no pool thread waits for it. The store and its
// library's lock stay until the step has ended, and the end names the thread it left. The end's
// deadline stays set for this process, so this comes last.
TEST(StoreContinuationTest, TheEndWaitsForAStuckStoreStepOnlyUntilItsDeadline)
{
    using namespace std::chrono_literals;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString lockFile = LibraryLock::lockPath(root.path());
    LibraryLock::Taking taking = LibraryLock::take(root.path(), LibraryLock::Holder::thisProcess());
    ASSERT_TRUE(taking.lock) << taking.refusal.message.toStdString();
    auto opened = std::make_shared<LibraryStore>(DirectLibraryAccess(root.path()));
    const std::weak_ptr<LibraryStore> watched = opened;
    std::shared_ptr<LibraryStore> store = closedOffMainThread(std::move(opened), std::move(taking.lock));
    test::HeldCall step;
    store->setAliasGeneratorForTesting([&step] {
        step.hold();
        return QStringLiteral("aaaaaaaaaa");
    });
    const QFuture<LocalLink> link =
        store->createLocalLinkAlias(LocalLink::Source::allBooks(), LocalLink::Target::bookmark(Uuid::random()));
    ASSERT_TRUE(step.waitUntilHeld());

    ApplicationEnd::setDeadline(std::chrono::steady_clock::now() + 100ms);
    closeOpenStores(std::chrono::steady_clock::now() + 50ms);
    EXPECT_FALSE(step.wasLetGoByLimit()) << "the close waited for the step";
    EXPECT_FALSE(store->isClosed());
    store.reset();
    waitForBackgroundWork();
    EXPECT_FALSE(step.wasLetGoByLimit()) << "a pool thread waited for the step";
    EXPECT_FALSE(watched.expired());
    EXPECT_TRUE(QFile::exists(lockFile)) << "the lock went while a step of its library still ran";
    EXPECT_TRUE(ApplicationEnd::waitForWork(std::chrono::steady_clock::now() + 10ms).contains(QStringLiteral("library threads")));

    step.letGo();
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.expired() && !QFile::exists(lockFile); }, test::waitLimitMs));
    EXPECT_TRUE(link.isFinished());
    EXPECT_TRUE(ApplicationEnd::waitForWork(std::chrono::steady_clock::now() + 10ms).isEmpty());
}

}  // namespace
}  // namespace qf
