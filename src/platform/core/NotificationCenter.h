#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qf {

// The process's in-process notifications: a name and an optional object, delivered
// synchronously, on the main thread, to every observer in registration order. An observer
// lives as long as its context object; posting from an observer is allowed.
class NotificationCenter {
public:
    using Observer = std::function<void(const QVariant& object)>;

    static NotificationCenter& standard();

    // Registers `observer` for `name` until `context` is destroyed or `removeObservers(context)`.
    void observe(const QString& name, const QObject* context, Observer observer);
    void removeObservers(const QObject* context);
    // Calls the observers of `name` that are registered when the post starts.
    void post(const QString& name, const QVariant& object = {});

    int observerCount(const QString& name) const;

    // The object as a T, or nothing when it is missing or of another type.
    template <typename T>
    static std::optional<T> objectAs(const QVariant& object)
    {
        if (!object.isValid() || object.metaType() != QMetaType::fromType<T>())
            return std::nullopt;
        return *static_cast<const T*>(object.constData());
    }

private:
    struct Registration {
        quint64 serial;
        QString name;
        const QObject* context;
        QMetaObject::Connection destroyed;
        std::shared_ptr<Observer> observer;
    };
    std::vector<Registration> m_registrations;
    quint64 m_nextSerial = 0;
};

}  // namespace qf
