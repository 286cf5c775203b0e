/*
 * Recognises the settings keys of the page theme choice and reads that choice with a fallback for
 * each key, passing the stored names on unchecked.
 */
#include "PageThemeSettings.h"

#include "platform/core/Settings.h"

namespace qf::PageThemeSettings {

bool isPageThemeKey(const QString& key)
{
    return key == modeKey || key == paletteKey || key == followsSystemKey;
}

StoredChoice read(const Settings& settings)
{
    return {settings.value(modeKey, QStringLiteral("off")).toString(),
            settings.value(paletteKey, QStringLiteral("graphite")).toString(),
            settings.boolValue(followsSystemKey, true)};
}

}  // namespace qf::PageThemeSettings
