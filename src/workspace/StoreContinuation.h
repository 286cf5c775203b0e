#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace qf {

class LibraryStore;

// The text shown for a failed store call: the error's own description.
QString describeError(const std::exception_ptr& error);

// The end of a store call as seen on the main thread: its value or its error text.
template <class T>
struct StoreOutcome {
    std::optional<T> value;
    QString error;  // null on success
    bool succeeded() const { return error.isNull(); }
};

template <>
struct StoreOutcome<void> {
    QString error;
    bool succeeded() const { return error.isNull(); }
};

// Runs handler(StoreOutcome) on the context's thread once the future has finished. Dropped
// when the context is gone first, or when the future was cancelled (its store went away).
template <class T, class F>
void whenFinished(QFuture<T> future, QObject* context, F&& handler)
{
    future.then(context, [handler = std::forward<F>(handler)](QFuture<T> done) mutable {
        StoreOutcome<T> outcome;
        try {
            if constexpr (std::is_void_v<T>)
                done.waitForFinished();
            else
                outcome.value.emplace(done.takeResult());
        } catch (...) {
            outcome.error = describeError(std::current_exception());
        }
        handler(std::move(outcome));
    });
}

// Posts a call from any thread to the main thread; it runs only while `target` still exists.
// `target` must have been taken on the main thread.
template <class T, class F>
void postToMain(QPointer<T> target, F&& call)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target, call = std::forward<F>(call)]() mutable {
            if (T* object = target.data())
                call(*object);
        },
        Qt::QueuedConnection);
}

// Shares a freshly opened store so that its last holder, on whatever thread, hands it to a
// background thread to close: closing waits for the running job and the database.
std::shared_ptr<LibraryStore> closedOffMainThread(std::shared_ptr<LibraryStore> store);

}  // namespace qf
