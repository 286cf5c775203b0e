#pragma once

#include "platform/core/AboutInfo.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace qf {

// The two build properties that switch updates on: the feed address and the base64
// Ed25519 key that signs the feed. Values are kept trimmed.
struct UpdaterConfiguration {
    QString feedURL;
    QString publicKey;
    bool operator==(const UpdaterConfiguration&) const = default;
};

// A property value that configures updates: text that is not empty once all white space
// (line breaks included) is trimmed from both ends, and that is not a build setting left
// unexpanded ("$(...)"). The trimmed text, or absent.
std::optional<QString> configuredUpdateValue(const QVariant& value);

// Both properties of the bundle, feed address first; absent when either fails the test.
std::optional<UpdaterConfiguration> updaterConfiguration(const AppBundle& bundle);

}  // namespace qf
