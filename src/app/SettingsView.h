#pragma once

#include "platform/core/AboutInfo.h"
#include "workspace/HomeLibrarySource.h"

#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;

namespace qf {

class LibraryLocationSection;
class Settings;
class SettingsWindow;
class ShelfManagerSection;
class UpdaterModel;
class UpdatesSettingsSection;
class WorkspaceViewModel;

// A pane's id and title: the section's raw value capitalised ("General", "Shelves" …).
QString settingsPaneID(SettingsSection section);
// The section whose pane id equals `id` exactly (letter case counts); none for any other id.
std::optional<SettingsSection> settingsSectionForPaneID(const QString& id);
// The settings window's symbol for a section.
QString settingsPaneSymbol(SettingsSection section);
// Picking a pane: an unknown id or the pane already selected writes nothing.
void selectSettingsPane(WorkspaceViewModel& model, const QString& id);

// The About pane's information: built once, never changed.
const AboutInfo& settingsAboutInfo();

// One choice of a page-theme picker: its label and the value the setting stores.
struct PageThemeChoice {
    QString title;
    QString stored;
    bool operator==(const PageThemeChoice&) const = default;
};
const std::array<PageThemeChoice, 3>& pageThemeModeChoices();
const std::array<PageThemeChoice, 4>& pagePaletteChoices();

// What the "PDF Pages" section shows for the three stored settings.
struct AppearancePaneState {
    std::optional<int> modeIndex;     // none: the stored mode names no choice
    bool showsPalette = false;        // only for "monochrome"
    std::optional<int> paletteIndex;  // none: the stored palette names no choice
    bool showsFollowsSystem = false;  // for any mode but "off"
    bool followsSystem = true;

    bool operator==(const AppearancePaneState&) const = default;
};
AppearancePaneState appearancePaneState(const QString& mode, const QString& palette, bool followsSystem);

// The Appearance pane: page themes for dark reading, written to the user defaults at once.
class AppearanceSettingsSection : public QScrollArea {
    Q_OBJECT

public:
    static QString followsSystemTitle();
    static QString noteText();

    explicit AppearanceSettingsSection(Settings& defaults, QWidget* parent = nullptr);

    AppearancePaneState state() const;
    QComboBox* modePicker() const { return m_mode; }
    QComboBox* palettePicker() const { return m_palette; }
    QCheckBox* followsSystemSwitch() const { return m_followsSystem; }
    QLabel* note() const { return m_note; }
    QGroupBox* section() const { return m_section; }

private:
    void refresh();

    Settings* m_defaults;
    QGroupBox* m_section;
    QWidget* m_paletteRow;
    QComboBox* m_mode;
    QComboBox* m_palette;
    QCheckBox* m_followsSystem;
    QLabel* m_note;
    bool m_refreshing = false;
};

// The General pane: the library's location, then the update controls (absent while updates
// are not configured).
class GeneralSettingsSection : public QScrollArea {
    Q_OBJECT

public:
    GeneralSettingsSection(WorkspaceViewModel& model, UpdaterModel& updater, QWidget* parent = nullptr);
    LibraryLocationSection* locationSection() const { return m_location; }
    UpdatesSettingsSection* updatesSection() const { return m_updates; }

private:
    LibraryLocationSection* m_location;
    UpdatesSettingsSection* m_updates;
};

// The settings window's content: General, Appearance, Shelves and About in the kit's settings
// window, the selected pane living in the workspace's settingsSection.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    SettingsView(WorkspaceViewModel& model, UpdaterModel& updater, QWidget* parent = nullptr);
    // The same with the user defaults the Appearance pane writes to.
    SettingsView(WorkspaceViewModel& model, UpdaterModel& updater, Settings& defaults, QWidget* parent = nullptr);

    SettingsWindow* settingsWindow() const { return m_window; }
    QString paneSelection() const;
    void setPaneSelection(const QString& id);

    GeneralSettingsSection* generalPane() const;
    AppearanceSettingsSection* appearancePane() const;
    ShelfManagerSection* shelvesPane() const;

private:
    WorkspaceViewModel* m_model;
    SettingsWindow* m_window;
};

}  // namespace qf
