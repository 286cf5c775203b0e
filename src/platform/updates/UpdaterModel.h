#pragma once

#include "platform/core/AboutInfo.h"
#include "platform/updates/ChannelDelegate.h"
#include "platform/updates/StandardUpdaterController.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace qf {

class Settings;

// The application's one handle on software updates. Updates are configured when the
// bundle carries both the feed address and the signing key; only then is there a
// controller. Without one the model never reports that a check can start, reads the
// automatic-check setting as off and ignores checks; the beta preference works either way.
class UpdaterModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(qint64 stored READ stored NOTIFY storedChanged)

public:
    UpdaterModel(bool startingUpdater, QString betaPreferenceKey, const AppBundle& bundle,
                 Settings& defaults, UpdateUserDriver* userDriver = nullptr, QObject* parent = nullptr);
    UpdaterModel(bool startingUpdater, QString betaPreferenceKey, const AppBundle& bundle);
    ~UpdaterModel() override;

    const QString& betaPreferenceKey() const { return m_betaPreferenceKey; }
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    StandardUpdaterController* controller() const { return m_controller.get(); }
    const ChannelDelegate& delegate() const { return *m_delegate; }
    // Revision of the two settings below: every write increases it, also an unchanged value.
    std::int64_t stored() const { return m_stored; }

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    bool receiveBetaUpdates() const;
    void setReceiveBetaUpdates(bool on);

    void checkForUpdates();

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void storedChanged();

private:
    void setCanCheckForUpdates(bool canCheck);
    void bumpStored();

    QString m_betaPreferenceKey;
    bool m_canCheckForUpdates = false;
    Settings* m_defaults;
    std::unique_ptr<ChannelDelegate> m_delegate;
    std::unique_ptr<StandardUpdaterController> m_controller;
    std::int64_t m_stored = 0;
};

}  // namespace qf
