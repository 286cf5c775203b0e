/*
 * Renders a settings window with four panes to PNG files, one set in the application's own palette
 * and one in a dark palette. Each pass builds a new window, moves its selection from pane to pane
 * and grabs the widget after each stop, then grabs the About pane on its own at a taller size.
 * Nothing is compared with a stored picture, so the result is the saved files, for a person to
 * look at.
 */
#include "platform/core/AppAcknowledgements.h"
#include "platform/desktop/SettingsWindow.h"
#include "platform/ui/AboutView.h"
#include "platform/ui/Animations.h"
#include "support/PaletteTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace qf;

namespace {

AboutInfo aboutInfo()
{
    return AboutInfo{QStringLiteral("Quirefold"),
                     QStringLiteral("A personal library and reader for PDF books."),
                     {AboutLink::website(QUrl("https://quirefold.example/")),
                      AboutLink::privacyPolicy(QUrl("https://quirefold.example/privacy")),
                      AboutLink::sourceCode(QUrl("https://quirefold.example/source")),
                      AboutLink::sayThanks(QUrl("https://quirefold.example/thanks"))},
                     quirefoldAcknowledgements()};
}

QWidget* generalPane()
{
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    layout->addWidget(new QCheckBox(QStringLiteral("Open the last book at launch")));
    layout->addWidget(new QLabel(QStringLiteral("Library folder: ~/Quirefold")));
    return pane;
}

}  // namespace

// Saves pictures of the kit's windows, light and dark, when QUIREFOLD_SCREENSHOT_DIR names a folder.
TEST(KitScreenshots, SettingsWindowAndAboutView)
{
    const QString dir = qEnvironmentVariable("QUIREFOLD_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "QUIREFOLD_SCREENSHOT_DIR is not set";
    QDir().mkpath(dir);
    const test::ScopedApplicationPalette palette(QApplication::palette());
    // Each grab follows a selection change or click at once, without a wait, so an animation could
    // be caught halfway. The switch is global, hence the call that turns it on again at the end.
    Animations::setEnabled(false);
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? test::darkPalette() : palette.original());
        QCoreApplication::processEvents();
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // Three panes share one builder function, and each still gets its own widget because every
        // pane calls the builder for itself.
        std::vector<SettingsPane> panes;
        panes.emplace_back(QStringLiteral("General"), QStringLiteral("gearshape"), &generalPane);
        panes.emplace_back(QStringLiteral("Appearance"), QStringLiteral("circle.lefthalf.filled.inverse"), &generalPane);
        panes.emplace_back(QStringLiteral("Shelves"), QStringLiteral("books.vertical"), &generalPane);
        panes.push_back(SettingsPane::about(aboutInfo(), false));
        SettingsWindow window(std::move(panes));
        window.resize(SettingsWindow::minimumWidth, SettingsWindow::minimumHeight);
        window.show();
        // General is already selected in a new window, so the detour makes the next call a real
        // change of selection.
        window.setSelection(QStringLiteral("Appearance"));
        window.setSelection(QStringLiteral("General"));
        window.grab().save(dir + QStringLiteral("/settings-general-%1.png").arg(suffix));
        window.setSelection(QStringLiteral("About"));
        window.grab().save(dir + QStringLiteral("/settings-about-%1.png").arg(suffix));
        if (auto* about = qobject_cast<AboutView*>(window.detailContent())) {
            // Positions 2 and 3 need at least four acknowledgements in the list.
            about->acknowledgementToggles().at(2)->click();
            about->acknowledgementToggles().at(3)->click();
            about->resize(560, 900);
            about->grab().save(dir + QStringLiteral("/about-expanded-%1.png").arg(suffix));
        }
    }
    Animations::setEnabled(true);
}
