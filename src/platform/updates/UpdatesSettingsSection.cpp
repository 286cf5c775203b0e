/*
 * Shows the update settings as a group of controls, and the check command as an action. Input goes
 * straight to the model, and the model's signals lead back to refresh, which rewrites the display
 * from a freshly computed state. Neither class keeps a copy of the settings.
 */
#include "platform/updates/UpdatesSettingsSection.h"

#include "platform/updates/UpdateControls.h"
#include "platform/updates/UpdaterModel.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace qf {

UpdatesSettingsSection::UpdatesSettingsSection(UpdaterModel& updater, bool offersBetaChannel, QWidget* parent)
    : QGroupBox(parent)
    , m_updater(&updater)
    , m_offersBetaChannel(offersBetaChannel)
{
    auto* layout = new QVBoxLayout(this);
    m_automatic = new QCheckBox(this);
    layout->addWidget(m_automatic);
    connect(m_automatic, &QCheckBox::toggled, m_updater, &UpdaterModel::setAutomaticallyChecksForUpdates);
    if (offersBetaChannel) {
        m_beta = new QCheckBox(this);
        layout->addWidget(m_beta);
        connect(m_beta, &QCheckBox::toggled, m_updater, &UpdaterModel::setReceiveBetaUpdates);
    }
    m_check = new QPushButton(this);
    layout->addWidget(m_check, 0, Qt::AlignLeading);
    connect(m_check, &QPushButton::clicked, m_updater, &UpdaterModel::checkForUpdates);

    connect(m_updater, &UpdaterModel::storedChanged, this, &UpdatesSettingsSection::refresh);
    connect(m_updater, &UpdaterModel::canCheckForUpdatesChanged, this, &UpdatesSettingsSection::refresh);
    refresh();
}

void UpdatesSettingsSection::setVisible(bool visible)
{
    // show() also ends up here, so a caller cannot reveal the section while the model has no
    // controller.
    QGroupBox::setVisible(visible && m_updater->controller() != nullptr);
}

void UpdatesSettingsSection::refresh()
{
    const std::optional<UpdatesSectionState> state = updatesSectionState(*m_updater, m_offersBetaChannel);
    if (!state) {
        setVisible(false);
        return;
    }
    setTitle(state->header);
    // Without the blocker, setChecked would emit toggled, which writes the setting back to the
    // model, and the model would signal another refresh in the middle of this one.
    const QSignalBlocker blockAutomatic(m_automatic);
    m_automatic->setText(state->automaticChecks.title);
    m_automatic->setChecked(state->automaticChecks.isOn);
    // The beta box exists only when the constructor was told to offer the channel, so both it and
    // its state are tested.
    if (m_beta && state->betaUpdates) {
        const QSignalBlocker blockBeta(m_beta);
        m_beta->setText(state->betaUpdates->title);
        m_beta->setChecked(state->betaUpdates->isOn);
    }
    m_check->setText(state->checkButton.title);
    m_check->setEnabled(state->checkButton.isEnabled);
}

CheckForUpdatesButton::CheckForUpdatesButton(UpdaterModel& updater, QObject* parent)
    : QAction(parent)
    , m_updater(&updater)
{
    connect(this, &QAction::triggered, m_updater, &UpdaterModel::checkForUpdates);
    // Follows only the signal for whether a check can start. A button state that came to depend on
    // the stored settings would need storedChanged connected as well.
    connect(m_updater, &UpdaterModel::canCheckForUpdatesChanged, this, &CheckForUpdatesButton::refresh);
    refresh();
}

void CheckForUpdatesButton::refresh()
{
    const UpdateButtonState state = checkForUpdatesButtonState(*m_updater);
    setText(state.title);
    setEnabled(state.isEnabled);
}

}  // namespace qf
