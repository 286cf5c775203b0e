#pragma once

#include "model/KitResources.h"

#include <QByteArrayView>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

#include <optional>

namespace qf {

// The desktop's light or dark style, and the scheme the main window is forced into.
// The system's scheme comes, in this order, from QUIREFOLD_COLOR_SCHEME ("dark" or "light"),
// from the XDG desktop portal's colour-scheme setting when it states a preference, and
// from the application palette's window lightness; it follows changes of the last two.
// The forced scheme is kept apart from any window's palette, so that a window dressed in
// the effective scheme never feeds back into the system's.
class ColorSchemeService : public QObject {
    Q_OBJECT

public:
    using Appearance = QuirefoldPalette::Appearance;

    // One per process, created on first use on the main thread once a GUI application exists.
    static ColorSchemeService& instance();

    Appearance systemScheme() const;
    std::optional<Appearance> forcedScheme() const { return m_forced; }
    void setForcedScheme(std::optional<Appearance> scheme);
    Appearance effectiveScheme() const { return m_forced.value_or(systemScheme()); }

    // "dark" or "light" (any letter case, surrounding white space ignored); nothing otherwise.
    static std::optional<Appearance> schemeFromOverride(QByteArrayView value);
    // The portal's "color-scheme": 1 prefers dark, 2 prefers light, anything else states none.
    static std::optional<Appearance> schemeFromPortalValue(const QVariant& value);

signals:
    void systemSchemeChanged(qf::QuirefoldPalette::Appearance scheme);
    void effectiveSchemeChanged(qf::QuirefoldPalette::Appearance scheme);

private slots:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    ColorSchemeService();
    void askPortal();
    void setPortalScheme(std::optional<Appearance> scheme);
    void announce(Appearance oldSystem, Appearance oldEffective);

    std::optional<Appearance> m_override;
    std::optional<Appearance> m_portal;
    std::optional<Appearance> m_forced;
};

}  // namespace qf
