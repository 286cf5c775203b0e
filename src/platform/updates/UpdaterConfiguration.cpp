#include "platform/updates/UpdaterConfiguration.h"

namespace qf {

// Line breaks are trimmed as well: a feed address that is only a line break must not
// switch on controls for a feed that cannot work.
std::optional<QString> configuredUpdateValue(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString trimmed = value.toString().trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("$(")))
        return std::nullopt;
    return trimmed;
}

std::optional<UpdaterConfiguration> updaterConfiguration(const AppBundle& bundle)
{
    if (!bundle.info)
        return std::nullopt;
    const std::optional<QString> feed = configuredUpdateValue(bundle.info->value(AppBundle::updateFeedURLKey));
    if (!feed)
        return std::nullopt;
    const std::optional<QString> key = configuredUpdateValue(bundle.info->value(AppBundle::updatePublicKeyKey));
    if (!key)
        return std::nullopt;
    return UpdaterConfiguration{*feed, *key};
}

}  // namespace qf
