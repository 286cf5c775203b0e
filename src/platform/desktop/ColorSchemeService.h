#pragma once

#include "model/KitResources.h"

#include <QByteArrayView>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QVariant>

#include <optional>

namespace qf {

// The desktop's light or dark style, the scheme the main window is forced into, and the one
// source of the application's appearance.
// The system's scheme comes, in this order, from QUIREFOLD_COLOR_SCHEME ("dark" or "light"),
// from the XDG desktop portal's colour-scheme setting when it states a preference, and
// from the desktop palette's window lightness; it follows changes of the last two.
// The application palette is dressed in the effective scheme, so that every widget, menu and
// alert, with or without a parent, and every colour read from the application palette share
// it. The palette the desktop gave is kept apart, so the dressing never feeds back into the
// system's scheme; a change of the application palette made by anyone else is the desktop's.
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

    // The palette the desktop gives the application, before any dressing.
    const QPalette& desktopPalette() const { return m_desktop; }
    // A window's palette in a scheme, every role set so that it holds against the application
    // palette: the desktop's own when it already matches, else ours for the Fusion style.
    QPalette paletteFor(Appearance scheme) const;
    static QPalette paletteFor(Appearance scheme, const QPalette& desktopPalette);

    // "dark" or "light" (any letter case, surrounding white space ignored); nothing otherwise.
    static std::optional<Appearance> schemeFromOverride(QByteArrayView value);
    // The portal's "color-scheme": 1 prefers dark, 2 prefers light, anything else states none.
    static std::optional<Appearance> schemeFromPortalValue(const QVariant& value);

signals:
    // Also when only the desktop palette changed: windows dressed apart re-read paletteFor().
    void desktopPaletteChanged();
    void systemSchemeChanged(qf::QuirefoldPalette::Appearance scheme);
    void effectiveSchemeChanged(qf::QuirefoldPalette::Appearance scheme);

private slots:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ColorSchemeService();
    void dressApplication();
    void askPortal();
    void subscribeToPortal();
    void setPortalScheme(std::optional<Appearance> scheme);
    void announce(Appearance oldSystem, Appearance oldEffective);

    std::optional<Appearance> m_override;
    std::optional<Appearance> m_portal;
    std::optional<Appearance> m_forced;
    QPalette m_desktop;
    bool m_dressing = false;
};

}  // namespace qf
