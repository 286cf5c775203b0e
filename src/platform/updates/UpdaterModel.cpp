/*
 * Gives the user interface one object for updates, forwarding to a controller when the bundle is
 * configured for them. Whether a check can start arrives as queued reports and is kept in a cached
 * flag. The two preferences are not cached: they are read from the settings or the updater, and
 * each write raises a revision and signals views to read them again.
 */
#include "platform/updates/UpdaterModel.h"

#include "platform/core/Settings.h"

namespace qf {

namespace {

// A version that is missing or not text counts as "1.0", so any newer item in the feed is then
// offered.
QString shortVersion(const AppBundle& bundle)
{
    const QVariant value = bundle.info ? bundle.info->value(AppBundle::shortVersionKey) : QVariant();
    return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("1.0");
}

}  // namespace

UpdaterModel::UpdaterModel(bool startingUpdater, QString betaPreferenceKey, const AppBundle& bundle)
    : UpdaterModel(startingUpdater, std::move(betaPreferenceKey), bundle, Settings::standard())
{
}

UpdaterModel::UpdaterModel(bool startingUpdater, QString betaPreferenceKey, const AppBundle& bundle,
                           Settings& defaults, UpdateUserDriver* userDriver, QObject* parent)
    : QObject(parent)
    , m_betaPreferenceKey(std::move(betaPreferenceKey))
    , m_defaults(&defaults)
    , m_delegate(std::make_unique<ChannelDelegate>(m_betaPreferenceKey, defaults))
{
    const std::optional<UpdaterConfiguration> configuration = updaterConfiguration(bundle);
    if (!configuration)
        return;

    // Hook up before starting so the first report is not missed; the initial value follows
    // at once. Each report reaches the model through its event queue; the connection ends
    // with the model, so a late report is dropped.
    m_controller = std::make_unique<StandardUpdaterController>(false, m_delegate.get(), userDriver, *configuration,
                                                               shortVersion(bundle), defaults);
    Updater& updater = m_controller->updater();
    connect(&updater, &Updater::canCheckForUpdatesChanged, this, &UpdaterModel::setCanCheckForUpdates,
            Qt::QueuedConnection);
    // Queued before the updater starts, so this value is delivered ahead of the reports that
    // starting causes and cannot overwrite a later true with false.
    QMetaObject::invokeMethod(
        this, [this, initial = updater.canCheckForUpdates()] { setCanCheckForUpdates(initial); },
        Qt::QueuedConnection);
    if (startingUpdater)
        m_controller->startUpdater();
}

UpdaterModel::~UpdaterModel()
{
    m_controller.reset();  // before the delegate it refers to
}

void UpdaterModel::setCanCheckForUpdates(bool canCheck)
{
    // The queued initial value usually equals the default false and ends here without a signal.
    if (m_canCheckForUpdates == canCheck)
        return;
    m_canCheckForUpdates = canCheck;
    emit canCheckForUpdatesChanged(canCheck);
}

bool UpdaterModel::automaticallyChecksForUpdates() const
{
    return m_controller && m_controller->updater().automaticallyChecksForUpdates();
}

void UpdaterModel::setAutomaticallyChecksForUpdates(bool on)
{
    if (m_controller)
        m_controller->updater().setAutomaticallyChecksForUpdates(on);
    // Signalled even without a controller, so that a view which showed the switch as on reads it
    // back as off.
    bumpStored();
}

bool UpdaterModel::receiveBetaUpdates() const
{
    return m_defaults->boolValue(m_betaPreferenceKey, false);
}

void UpdaterModel::setReceiveBetaUpdates(bool on)
{
    m_defaults->setValue(m_betaPreferenceKey, on);
    bumpStored();
}

void UpdaterModel::checkForUpdates()
{
    if (m_controller)
        m_controller->checkForUpdates();
}

void UpdaterModel::bumpStored()
{
    // Raised before the signal, so listeners already read the new revision.
    ++m_stored;
    emit storedChanged();
}

}  // namespace qf
