#pragma once

#include <QAction>
#include <QGroupBox>

class QCheckBox;
class QPushButton;

namespace qf {

class UpdaterModel;

// The "Updates" settings section over the update model: the automatic-check switch, the
// optional beta switch and the check button. Shows nothing while updates are not
// configured. Reads the model again whenever it changes.
class UpdatesSettingsSection : public QGroupBox {
    Q_OBJECT

public:
    UpdatesSettingsSection(UpdaterModel& updater, bool offersBetaChannel, QWidget* parent = nullptr);

    QCheckBox* automaticChecksSwitch() const { return m_automatic; }
    QCheckBox* betaUpdatesSwitch() const { return m_beta; }  // null when not offered
    QPushButton* checkButton() const { return m_check; }

    // Stays hidden while updates are not configured, whoever asks to show it.
    void setVisible(bool visible) override;

private:
    void refresh();

    UpdaterModel* m_updater;
    bool m_offersBetaChannel;
    QCheckBox* m_automatic = nullptr;
    QCheckBox* m_beta = nullptr;
    QPushButton* m_check = nullptr;
};

// The "Check for Updates…" menu item: starts a user-initiated check; disabled without a
// controller and while no check can start.
class CheckForUpdatesButton : public QAction {
    Q_OBJECT

public:
    explicit CheckForUpdatesButton(UpdaterModel& updater, QObject* parent = nullptr);

private:
    void refresh();

    UpdaterModel* m_updater;
};

}  // namespace qf
