#pragma once

#include "platform/updates/Updater.h"

#include <QObject>
#include <QSet>
#include <QString>

namespace qf {

class Settings;

// Offers the "beta" channel while the preference under `key` is true; otherwise only the
// default channel. Read at every call, so a change applies to the next check.
class ChannelDelegate : public QObject, public UpdaterDelegate {
    Q_OBJECT

public:
    static inline const QString betaChannel = QStringLiteral("beta");

    explicit ChannelDelegate(QString key, Settings& defaults, QObject* parent = nullptr);

    const QString& key() const { return m_key; }
    QSet<QString> allowedChannels(const Updater& updater) const override;

private:
    QString m_key;
    Settings* m_defaults;
};

}  // namespace qf
