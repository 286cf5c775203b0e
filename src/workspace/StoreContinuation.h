#pragma once

#include "platform/core/ApplicationEnd.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/TakeOnce.h"

#include <QCoreApplication>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace qf {

class LibraryStore;

// The text shown for a failed store call: the error's own description.
QString describeError(const std::exception_ptr& error);

// The end of a store call as seen on the main thread: its value or its error text. The outcome
// owns its value: a value handed over as TakeOnce (a whole library's snapshot, a library's lock)
// was moved out of the future's result, any other was copied.
template <class T>
struct StoreOutcome {
    std::optional<T> value;  // set on success
    QString error;           // null on success
    bool succeeded() const { return error.isNull(); }
    // The value moved out, for a handler that keeps it.
    T take()
    {
        T taken = std::move(*value);
        value.reset();
        return taken;
    }
};

template <>
struct StoreOutcome<void> {
    QString error;
    bool succeeded() const { return error.isNull(); }
};

namespace detail {
template <class T>
struct OutcomeValue {
    using type = T;
};
template <class T>
struct OutcomeValue<TakeOnce<T>> {
    using type = T;
};
}  // namespace detail

// The value a future's outcome carries: a TakeOnce's is the value it hands over.
template <class T>
using OutcomeValue = typename detail::OutcomeValue<T>::type;

// Runs handler(StoreOutcome<OutcomeValue<T>>) on the context's thread (the main thread) once
// the future has finished, unless the context is gone by then; dropped when the future was
// cancelled (its store went away). A watcher hears of the end through the future's own lock. A
// continuation attached with QFuture::then can run twice in this Qt when the future finishes on
// another thread while it is being attached (it runs at once, is kept, and the finishing thread
// runs it again), which crashes.
template <class T, class F>
void whenFinished(QFuture<T> future, QObject* context, F&& handler)
{
    if (!context)
        return;
    if (QThread::currentThread() != context->thread()) {
        QMetaObject::invokeMethod(
            context,
            [future = std::move(future), context, handler = std::forward<F>(handler)]() mutable {
            whenFinished(std::move(future), context, std::move(handler));
            },
            Qt::QueuedConnection);
        return;
    }
    // The context's child: gone with it, and its end with it unheard.
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, handler = std::forward<F>(handler)]() mutable {
        watcher->deleteLater();
        QFuture<T> done = watcher->future();
        StoreOutcome<OutcomeValue<T>> outcome;
        try {
            done.waitForFinished();  // finished already; rethrows the store's error
            if (done.isCanceled())
                return;  // the store went away before it answered
            if constexpr (!std::is_void_v<T>) {
                if (done.resultCount() < 1)
                    return;
                // Not takeResult(): in this Qt it resets the promise's state, so the producer's
                // promise ends it a second time. A second taker hears that the value is gone.
                if constexpr (std::is_same_v<OutcomeValue<T>, T>) {
                    outcome.value.emplace(*done.constBegin());
                } else {
                    T handed = *done.constBegin();
                    outcome.value.emplace(handed.take());
                }
            }
        } catch (...) {
            outcome.error = describeError(std::current_exception());
        }
        handler(std::move(outcome));
    });
    watcher->setFuture(std::move(future));
}

// Posts a call from any thread to the main thread; it runs only while `target` still exists.
// `target` must have been taken on the main thread.
template <class T, class F>
void postToMain(QPointer<T> target, F&& call)
{
    ApplicationEnd::postToApplication([target, call = std::forward<F>(call)]() mutable {
        if (T* object = target.data())
            call(*object);
    });
}

// Lets `value` go on a pool thread: a whole library's snapshot takes about as long to free as
// it took to build, which on the main thread would hold the screen up.
template <class T>
void releaseOffMainThread(T value)
{
    runInBackground(BackgroundWork::releasing,
                    [held = std::make_shared<T>(std::move(value))]() mutable { held.reset(); });
}

// Shares a freshly opened store so that its last holder, on whatever thread, hands it to a
// background thread to close: closing waits for the running job, within the store's close limit
// (the end's deadline at the end), and the database; a job still running then keeps the store
// until it ends, and no thread waits for it. The store is also counted among the open stores
// until it is closed. `heldUntilClosed` (the library's lock) goes only once the store has closed:
// with its last holder, or with its close at the application's end, whoever still holds it.
std::shared_ptr<LibraryStore> closedOffMainThread(std::shared_ptr<LibraryStore> store,
                                                  std::shared_ptr<const void> heldUntilClosed = {});

// The application's end. Continuations still in flight (a cover being read, its write) hold
// stores and would run on their threads while the process is torn down: every open store is
// closed instead, by `deadline`, with waits on another program's lock ending at the moment
// given to beginClosingOpenStores. Without an application the stores close where their last
// holder lets them go. Also run when the application object goes, for the stores still open.
// Libraries still opening stop where they are, and their threads are waited for by the deadline.
void beginClosingOpenStores(std::chrono::steady_clock::time_point waitsEndBy);
void closeOpenStores(std::chrono::steady_clock::time_point deadline);

}  // namespace qf
