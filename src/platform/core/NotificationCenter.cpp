/*
 * Delivers named notifications from one flat list of registrations, which registering, removal,
 * posting and counting share. Registrations go at the end of the list, and posting walks it from
 * the front, which gives the delivery order. A post works from its own copy of the matching
 * entries and checks each against the live list just before calling it, so the list may change
 * during delivery. No lock guards the list.
 */
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace qf {

NotificationCenter& NotificationCenter::standard()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::observe(const QString& name, const QObject* context, Observer observer)
{
    Q_ASSERT(context);
    Registration registration{m_nextSerial++, name, context, {},
                              std::make_shared<Observer>(std::move(observer))};
    // Ties the registration to its context's lifetime. The first of these connections to fire
    // removes all registrations of that context, under whatever name.
    registration.destroyed = QObject::connect(context, &QObject::destroyed, context,
                                              [this, context] { removeObservers(context); });
    m_registrations.push_back(std::move(registration));
}

void NotificationCenter::removeObservers(const QObject* context)
{
    auto gone = std::remove_if(m_registrations.begin(), m_registrations.end(),
                               [context](const Registration& r) { return r.context == context; });
    for (auto it = gone; it != m_registrations.end(); ++it)
        QObject::disconnect(it->destroyed);
    m_registrations.erase(gone, m_registrations.end());
}

void NotificationCenter::post(const QString& name, const QVariant& object)
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    // Observers may register or remove observers while they run: take a list first and
    // skip those removed meanwhile.
    std::vector<std::pair<quint64, std::shared_ptr<Observer>>> targets;
    // Sharing ownership of the function keeps it alive while it runs, even if it removes its own
    // registration.
    for (const Registration& r : m_registrations) {
        if (r.name == name)
            targets.emplace_back(r.serial, r.observer);
    }
    for (const auto& [serial, observer] : targets) {
        // Looked up by serial because the vector may have moved its elements. If the first of
        // three observers removes the second, the third still runs.
        const bool stillRegistered = std::any_of(m_registrations.begin(), m_registrations.end(),
                                                 [serial](const Registration& r) { return r.serial == serial; });
        if (stillRegistered)
            (*observer)(object);
    }
}

int NotificationCenter::observerCount(const QString& name) const
{
    return int(std::count_if(m_registrations.begin(), m_registrations.end(),
                             [&name](const Registration& r) { return r.name == name; }));
}

}  // namespace qf
