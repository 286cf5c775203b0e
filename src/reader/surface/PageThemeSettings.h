#pragma once

#include <QString>

namespace qf {

class Settings;

// Where the user's choice of page theme is kept in the settings. The reader, its thumbnails,
// the Appearance pane and the main window's colour scheme all read it from these keys.
namespace PageThemeSettings {

inline const QString modeKey = QStringLiteral("Quirefold.pageTheme.mode");
inline const QString paletteKey = QStringLiteral("Quirefold.pageTheme.palette");
inline const QString followsSystemKey = QStringLiteral("Quirefold.pageTheme.followsSystemAppearance");

// One of the keys above: a write to it may change the page theme.
bool isPageThemeKey(const QString& key);

// The choice as stored, names as written; where nothing is stored: "off", "graphite", and
// following the system's appearance.
struct StoredChoice {
    QString mode;
    QString palette;
    bool followsSystem = true;
};
StoredChoice read(const Settings& settings);

}  // namespace PageThemeSettings
}  // namespace qf
