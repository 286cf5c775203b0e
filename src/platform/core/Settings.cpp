/*
 * Puts change announcements on top of a key-value store and chooses which instance serves the
 * whole process. Reads go straight to the store; writes and removals reach it first and then emit
 * the signal, so a directly connected slot reads the new state.
 */
#include "platform/core/Settings.h"

namespace qf {

namespace {
Settings* g_installed = nullptr;
}

Settings::Settings(QObject* parent)
    : Settings(std::make_unique<QSettings>(QStringLiteral("Quirefold"), QStringLiteral("Quirefold")), parent)
{
}

Settings::Settings(std::unique_ptr<QSettings> store, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
{
}

Settings::~Settings()
{
    // Keeps standard() from returning a destroyed object. Destroying an instance that is not the
    // installed one changes nothing.
    if (g_installed == this)
        g_installed = nullptr;
}

Settings& Settings::standard()
{
    // Checked on every call, so a replacement also takes effect after the user's settings were
    // made; references handed out earlier stay with their old object.
    if (g_installed)
        return *g_installed;
    static Settings* user = new Settings();  // lives as long as the process
    return *user;
}

void Settings::setStandard(Settings* settings)
{
    g_installed = settings;
}

QVariant Settings::value(const QString& key, const QVariant& fallback) const
{
    return m_store->value(key, fallback);
}

bool Settings::contains(const QString& key) const
{
    return m_store->contains(key);
}

bool Settings::boolValue(const QString& key, bool fallback) const
{
    // Read without a fallback: an absent key gives an invalid value and ends in the default case.
    // So does a stored integer 1, and the text "1" matches neither word, so both give the
    // fallback.
    const QVariant value = m_store->value(key);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString: {
        // Text-based formats give booleans back as "true"/"false".
        const QString text = value.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
        return fallback;
    }
    default:
        return fallback;
    }
}

void Settings::setValue(const QString& key, const QVariant& value)
{
    m_store->setValue(key, value);
    emit changed(key);
}

void Settings::remove(const QString& key)
{
    m_store->remove(key);
    emit changed(key);
}

void Settings::sync()
{
    m_store->sync();
}

}  // namespace qf
