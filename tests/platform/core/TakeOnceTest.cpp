#include "platform/core/TakeOnce.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qf {
namespace {

// Stands for a library's lock: move-only, and it says when it has gone.
class HeldLock {
public:
    explicit HeldLock(std::shared_ptr<bool> released)
        : m_released(std::move(released))
    {
    }
    HeldLock(HeldLock&& other) noexcept = default;
    HeldLock& operator=(HeldLock&& other) noexcept = default;
    ~HeldLock()
    {
        if (m_released)
            *m_released = true;
    }

private:
    std::shared_ptr<bool> m_released;
};

struct Claim {
    QString root;
    std::optional<HeldLock> lock;
};

// Every copy reads the one value until one of them takes it; from then on each copy sees it taken,
// and neither a read nor another take finds an emptied value.
TEST(TakeOnceTest, CopiesShareOneValueThatOneTakerMovesOut)
{
    const TakeOnce<std::vector<int>> made(std::vector<int>{1, 2, 3});
    TakeOnce<std::vector<int>> copy = made;
    EXPECT_EQ(&*copy, &*made);
    EXPECT_EQ(made->size(), 3u);
    EXPECT_FALSE(made.isTaken());

    EXPECT_EQ(copy.take(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(made.isTaken());
    EXPECT_TRUE(copy.isTaken());
    EXPECT_THROW(*made, std::logic_error);
    EXPECT_THROW(TakeOnce(made).take(), std::logic_error);
    EXPECT_THROW(copy.take(), std::logic_error);
}

// A future copies its result to each caller: the taker's value is its own, and a lock in it goes
// when the taker lets it go, though a copy of the future lives on.
TEST(TakeOnceTest, ATakenLockGoesWithItsTakerWhileTheFutureLivesOn)
{
    auto released = std::make_shared<bool>(false);
    QPromise<TakeOnce<Claim>> promise;
    QFuture<TakeOnce<Claim>> future = promise.future();
    promise.start();
    promise.addResult(TakeOnce(Claim{QStringLiteral("/library"), HeldLock(released)}));
    promise.finish();
    const QFuture<TakeOnce<Claim>> kept = future;

    EXPECT_EQ(future.result()->root, QStringLiteral("/library"));  // read in place
    {
        Claim claim = future.result().take();
        EXPECT_EQ(claim.root, QStringLiteral("/library"));
        EXPECT_FALSE(*released);
    }
    EXPECT_TRUE(*released);
    EXPECT_TRUE(kept.result().isTaken());
}

// Takers on two threads at once: one has the value, the other hears that it is gone (or, taking
// only if it is there, gets none).
TEST(TakeOnceTest, TakersAtOnceGetItOnce)
{
    for (int round = 0; round < 200; ++round) {
        TakeOnce<std::vector<int>> handed(std::vector<int>(64, round));
        std::atomic<bool> go{false};
        std::atomic<int> taken{0};
        std::atomic<int> refused{0};
        const auto taker = [&, handed]() mutable {
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            if (round % 2 == 1) {
                // Takers that race by design: the one that comes second gets none.
                if (std::optional<std::vector<int>> value = handed.takeIfThere())
                    taken += *value == std::vector<int>(64, round) ? 1 : 0;
                else
                    ++refused;
                return;
            }
            try {
                if (handed.take() == std::vector<int>(64, round))
                    ++taken;
            } catch (const std::logic_error&) {
                ++refused;
            }
        };
        std::thread first(taker);
        std::thread second(taker);
        go.store(true, std::memory_order_release);
        first.join();
        second.join();
        ASSERT_EQ(taken.load(), 1) << "round " << round;
        ASSERT_EQ(refused.load(), 1) << "round " << round;
    }
}

}  // namespace
}  // namespace qf
