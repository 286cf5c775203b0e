/*
 * Maps a boolean preference, false when unset, to the extra update channels; the settings are held
 * by pointer and must outlive the delegate.
 */
#include "platform/updates/ChannelDelegate.h"

#include "platform/core/Settings.h"

namespace qf {

ChannelDelegate::ChannelDelegate(QString key, Settings& defaults, QObject* parent)
    : QObject(parent)
    , m_key(std::move(key))
    , m_defaults(&defaults)
{
}

QSet<QString> ChannelDelegate::allowedChannels(const Updater&) const
{
    if (m_defaults->boolValue(m_key, false))
        return {betaChannel};
    return {};
}

}  // namespace qf
