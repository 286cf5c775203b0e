/*
 * Builds the settings panes and ties them to two pieces of state held elsewhere: the workspace's
 * selected section and the stored page-theme settings. Pane ids are derived from the section enum
 * and mapped back to it, so a pick in the window becomes a section in the model, and the model's
 * change signal goes back to the window. The Appearance pane runs a similar loop: a control writes
 * a setting, the settings object reports the key, and the pane redraws itself from what is stored.
 * Free functions work out ids, choices and visibility without touching a widget, and the widget
 * classes apply their results.
 */
#include "app/SettingsView.h"

#include "app/LibraryFolderReveal.h"
#include "app/ShelfManagerSection.h"
#include "model/EnumText.h"
#include "platform/core/AppAcknowledgements.h"
#include "platform/core/Settings.h"
#include "platform/desktop/SettingsWindow.h"
#include "platform/ui/AboutView.h"
#include "platform/ui/StyledLabel.h"
#include "platform/ui/TextStyle.h"
#include "platform/updates/UpdatesSettingsSection.h"
#include "reader/surface/PageThemeSettings.h"
#include "workspace/WorkspaceViewModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace qf {

namespace {

// The sections that a pane id can be resolved to. A section missing here still gets an id from
// settingsPaneID, but the way back finds nothing, so picking its pane would leave the model
// unchanged.
constexpr std::array allSections{SettingsSection::general, SettingsSection::appearance, SettingsSection::shelves,
                                 SettingsSection::about};

// First letter of each word upper case, the others lower case.
QString capitalised(const QString& text)
{
    QString result = text.toLower();
    bool wordStart = true;
    for (QChar& c : result) {
        if (wordStart && c.isLetter())
            c = c.toUpper();
        // Whitespace alone starts a new word, and any other character ends the start. "ABOUT us"
        // gives "About Us", "half-done" gives "Half-done", and "3d" stays "3d" because the digit
        // has already used up the word start.
        wordStart = c.isSpace();
    }
    return result;
}

// A scrolling form whose content starts at the top with no margin above it.
QWidget* formPage(QScrollArea* area)
{
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The page has no parent yet. The caller fills its layout and then hands it over with
    // setWidget, which gives the scroll area ownership; QScrollArea needs the layout in place
    // before that call.
    auto* page = new QWidget;
    auto* form = new QVBoxLayout(page);
    form->setContentsMargins(20, 0, 20, 20);
    form->setSpacing(12);
    return page;
}

}  // namespace

QString settingsPaneID(SettingsSection section)
{
    return capitalised(rawValue(section));
}

std::optional<SettingsSection> settingsSectionForPaneID(const QString& id)
{
    for (SettingsSection section : allSections) {
        if (settingsPaneID(section) == id)
            return section;
    }
    return std::nullopt;
}

QString settingsPaneSymbol(SettingsSection section)
{
    // With no default label, the compiler can warn when a new section lacks a case. About leaves
    // the switch for the return below, which also gives the function a result for a value outside
    // the cases.
    switch (section) {
    case SettingsSection::general:
        return QStringLiteral("gearshape");
    case SettingsSection::appearance:
        return QStringLiteral("circle.lefthalf.filled.inverse");
    case SettingsSection::shelves:
        return QStringLiteral("books.vertical");
    case SettingsSection::about:
        break;
    }
    return QStringLiteral("info.circle");
}

void selectSettingsPane(WorkspaceViewModel& model, const QString& id)
{
    const std::optional<SettingsSection> section = settingsSectionForPaneID(id);
    // The empty test has to come first, because the comparison dereferences the section.
    if (!section || *section == model.settingsSection())
        return;
    model.setSettingsSection(*section);
}

const AboutInfo& settingsAboutInfo()
{
    // No project web pages exist, so the About pane lists no links rather than dead ones.
    static const AboutInfo info{QStringLiteral("Quirefold"),
                                QStringLiteral("Your personal library for the desktop."),
                                {},
                                quirefoldAcknowledgements()};
    return info;
}

// The position in this array is also the picker's index. The stored strings are what the settings
// hold, and appearancePaneState compares against "off" and "monochrome" literally, so renaming one
// here means changing it there too, and values already saved would match no choice.
const std::array<PageThemeChoice, 3>& pageThemeModeChoices()
{
    static const std::array<PageThemeChoice, 3> choices{
        PageThemeChoice{QStringLiteral("Off"), QStringLiteral("off")},
        PageThemeChoice{QStringLiteral("Invert Lightness"), QStringLiteral("lightnessInvert")},
        PageThemeChoice{QStringLiteral("Paper and Ink"), QStringLiteral("monochrome")},
    };
    return choices;
}

const std::array<PageThemeChoice, 4>& pagePaletteChoices()
{
    static const std::array<PageThemeChoice, 4> choices{
        PageThemeChoice{QStringLiteral("Graphite"), QStringLiteral("graphite")},
        PageThemeChoice{QStringLiteral("Sepia"), QStringLiteral("sepia")},
        PageThemeChoice{QStringLiteral("Midnight"), QStringLiteral("midnight")},
        PageThemeChoice{QStringLiteral("Terminal"), QStringLiteral("terminal")},
    };
    return choices;
}

namespace {

// An exact, case-sensitive search: among the palettes "sepia" gives 1, while "Sepia" gives none.
template <std::size_t N>
std::optional<int> choiceIndex(const std::array<PageThemeChoice, N>& choices, const QString& stored)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (choices[i].stored == stored)
            return int(i);
    }
    return std::nullopt;
}

}  // namespace

// Depends on its arguments alone, so the rules can be checked without widgets. For
// "lightnessInvert", "sepia" and true, the mode index is 1, the palette index is 1 though its row
// is hidden, and the system switch shows. An unknown mode has no index and hides the palette, but
// still shows the switch, since it isn't "off".
AppearancePaneState appearancePaneState(const QString& mode, const QString& palette, bool followsSystem)
{
    AppearancePaneState state;
    state.modeIndex = choiceIndex(pageThemeModeChoices(), mode);
    state.showsPalette = mode == QLatin1String("monochrome");
    state.paletteIndex = choiceIndex(pagePaletteChoices(), palette);
    state.showsFollowsSystem = mode != QLatin1String("off");
    state.followsSystem = followsSystem;
    return state;
}

QString AppearanceSettingsSection::followsSystemTitle()
{
    return QStringLiteral("Only when the system uses a dark style");
}

QString AppearanceSettingsSection::noteText()
{
    return QStringLiteral(
        "Recolors the pages of PDFs only. The window, sidebars and your highlights keep following the system "
        "appearance.");
}

// Keeps a pointer to the settings without owning them, so they must outlive the pane. The controls
// are filled and connected first; the refresh at the end then brings in the stored values.
AppearanceSettingsSection::AppearanceSettingsSection(Settings& defaults, QWidget* parent)
    : QScrollArea(parent)
    , m_defaults(&defaults)
{
    setObjectName(QStringLiteral("appearanceSettings"));
    QWidget* page = formPage(this);
    m_section = new QGroupBox(QStringLiteral("PDF Pages"), page);
    auto* section = new QVBoxLayout(m_section);
    section->setSpacing(8);

    auto* pickers = new QFormLayout;
    pickers->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    m_mode = new QComboBox(m_section);
    m_mode->setObjectName(QStringLiteral("pageThemeModePicker"));
    for (const PageThemeChoice& choice : pageThemeModeChoices())
        m_mode->addItem(choice.title, choice.stored);
    pickers->addRow(QStringLiteral("Dark reading mode"), m_mode);
    m_palette = new QComboBox(m_section);
    m_palette->setObjectName(QStringLiteral("pagePalettePicker"));
    for (const PageThemeChoice& choice : pagePaletteChoices())
        m_palette->addItem(choice.title, choice.stored);
    pickers->addRow(QStringLiteral("Paper and ink"), m_palette);
    m_paletteRow = m_palette;
    // This must stay the first item in the section's layout, because refresh fetches the form by
    // position 0.
    section->addLayout(pickers);

    m_followsSystem = new QCheckBox(followsSystemTitle(), m_section);
    m_followsSystem->setObjectName(QStringLiteral("pageThemeFollowsSystem"));
    section->addWidget(m_followsSystem);
    m_note = new StyledLabel(noteText(), TextStyle::caption1, QuirefoldPalette::TextLevel::secondary, m_section);
    m_note->setWordWrap(true);
    section->addWidget(m_note);
    page->layout()->addWidget(m_section);
    // The cast holds because formPage gives the page a QVBoxLayout. The stretch takes the spare
    // height and keeps the group at the top.
    static_cast<QVBoxLayout*>(page->layout())->addStretch(1);
    setWidget(page);

    // QComboBox emits activated for the user's choice but not for setCurrentIndex, so refresh can
    // move both pickers without writing anything back.
    connect(m_mode, &QComboBox::activated, this,
            [this](int index) { m_defaults->setValue(PageThemeSettings::modeKey, m_mode->itemData(index).toString()); });
    connect(m_palette, &QComboBox::activated, this, [this](int index) {
        m_defaults->setValue(PageThemeSettings::paletteKey, m_palette->itemData(index).toString());
    });
    // Unlike activated, toggled also fires for setChecked, so the flag keeps refresh from storing
    // the value it has just read.
    connect(m_followsSystem, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing)
            m_defaults->setValue(PageThemeSettings::followsSystemKey, on);
    });
    // Covers changes made elsewhere as well as the pane's own. Choosing "Paper and Ink" reveals
    // the palette row this way, not from the picker's handler.
    connect(m_defaults, &Settings::changed, this, [this](const QString& key) {
        if (PageThemeSettings::isPageThemeKey(key))
            refresh();
    });
    refresh();
}

AppearancePaneState AppearanceSettingsSection::state() const
{
    // Read from the settings and not from the controls, so the result is current even before
    // refresh has run.
    const auto stored = PageThemeSettings::read(*m_defaults);
    return appearancePaneState(stored.mode, stored.palette, stored.followsSystem);
}

void AppearanceSettingsSection::refresh()
{
    const AppearancePaneState s = state();
    m_refreshing = true;
    // An index of -1 clears the combo box, so an unrecognised stored value shows as blank instead
    // of passing for one of the choices.
    m_mode->setCurrentIndex(s.modeIndex.value_or(-1));
    m_palette->setCurrentIndex(s.paletteIndex.value_or(-1));
    m_followsSystem->setChecked(s.followsSystem);
    m_refreshing = false;
    auto* pickers = static_cast<QFormLayout*>(m_section->layout()->itemAt(0)->layout());
    // Hiding the row through the form layout takes its label away too; hiding the combo box alone
    // would leave the label behind.
    pickers->setRowVisible(m_palette, s.showsPalette);
    m_followsSystem->setVisible(s.showsFollowsSystem);
}

GeneralSettingsSection::GeneralSettingsSection(WorkspaceViewModel& model, UpdaterModel& updater, QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("generalSettings"));
    QWidget* page = formPage(this);
    auto* library = new QGroupBox(QStringLiteral("Library"), page);
    auto* libraryStack = new QVBoxLayout(library);
    m_location = new LibraryLocationSection(model, library);
    libraryStack->addWidget(m_location);
    page->layout()->addWidget(library);
    m_updates = new UpdatesSettingsSection(updater, true, page);
    page->layout()->addWidget(m_updates);
    static_cast<QVBoxLayout*>(page->layout())->addStretch(1);
    setWidget(page);
}

SettingsView::SettingsView(WorkspaceViewModel& model, UpdaterModel& updater, QWidget* parent)
    : SettingsView(model, updater, Settings::standard(), parent)
{
}

// The defaults should be the object the application shell listens to, as QuirefoldApp passes its
// own: its window appearance then follows what the Appearance pane writes.
SettingsView::SettingsView(WorkspaceViewModel& model, UpdaterModel& updater, Settings& defaults, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
{
    setObjectName(QStringLiteral("settingsView"));
    std::vector<SettingsPane> panes;
    // The pane factories may run after this constructor has returned. They refer to the caller's
    // model, updater and defaults, which therefore have to outlive this view.
    panes.emplace_back(settingsPaneID(SettingsSection::general), settingsPaneSymbol(SettingsSection::general),
                       [&model, &updater] { return new GeneralSettingsSection(model, updater); });
    panes.emplace_back(settingsPaneID(SettingsSection::appearance), settingsPaneSymbol(SettingsSection::appearance),
                       [&defaults] { return new AppearanceSettingsSection(defaults); });
    panes.emplace_back(settingsPaneID(SettingsSection::shelves), settingsPaneSymbol(SettingsSection::shelves),
                       [&model] { return new ShelfManagerSection(model); });
    panes.push_back(SettingsPane::about(settingsAboutInfo(), false));

    // The view keeps no copy of the selection: both callbacks go to the workspace model. m_model
    // is set in the initialiser list, so they already work while the window is being constructed.
    SettingsWindow::SelectionBinding binding{
        [this] { return paneSelection(); },
        [this](const QString& id) { setPaneSelection(id); },
    };
    m_window = new SettingsWindow(std::move(panes), std::move(binding), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_window);
    // Brings a section change made elsewhere in the workspace to the window, which then has the
    // new value to read through the binding.
    connect(m_model, &WorkspaceViewModel::settingsSectionChanged, m_window, &SettingsWindow::selectionValueChanged);
}

QString SettingsView::paneSelection() const
{
    return settingsPaneID(m_model->settingsSection());
}

void SettingsView::setPaneSelection(const QString& id)
{
    selectSettingsPane(*m_model, id);
}

// The pane is looked up among the child widgets at each call, so the result is null while no such
// pane exists under this view. The two lookups below behave alike.
GeneralSettingsSection* SettingsView::generalPane() const
{
    return findChild<GeneralSettingsSection*>();
}

AppearanceSettingsSection* SettingsView::appearancePane() const
{
    return findChild<AppearanceSettingsSection*>();
}

ShelfManagerSection* SettingsView::shelvesPane() const
{
    return findChild<ShelfManagerSection*>();
}

}  // namespace qf
