#include "app/ShellDesktopServices.h"

#include "workspace/WorkspaceViewModel.h"

#include <QApplication>
#include <QPointer>

namespace qf {

namespace {

FileRevealer* installedRevealer = nullptr;
FileChooser* installedChooser = nullptr;

}  // namespace

FileRevealer& ShellDesktopServices::revealer()
{
    static DesktopFileRevealer desktop;
    return installedRevealer ? *installedRevealer : desktop;
}

FileChooser& ShellDesktopServices::folderChooser()
{
    static DialogFileChooser dialogs;
    if (installedChooser)
        return *installedChooser;
    dialogs.setParentWidget(QApplication::activeWindow());
    return dialogs;
}

void ShellDesktopServices::installRevealer(FileRevealer* revealer)
{
    installedRevealer = revealer;
}

void ShellDesktopServices::installFolderChooser(FileChooser* chooser)
{
    installedChooser = chooser;
}

void addBookFolder(WorkspaceViewModel& model)
{
    if (!model.access() || model.importProgress())
        return;
    QPointer<WorkspaceViewModel> guarded(&model);
    ShellDesktopServices::folderChooser().chooseFolder(
        QStringLiteral("Add"), [guarded](std::optional<QString> folder) {
            if (!guarded || !folder || !guarded->access() || guarded->importProgress())
                return;
            guarded->importBooks(QStringList{*folder}, guarded->access()->libraryDirectory());
        });
}

}  // namespace qf

namespace qf {

namespace {

// Until the workspace lets views clear its summary, the acknowledgement is kept beside it
// on the model and forgotten as soon as the workspace stores another summary.
constexpr auto acknowledgedProperty = "qfImportSummaryAcknowledged";
constexpr auto watchedProperty = "qfImportSummaryWatched";
bool acknowledging = false;

}  // namespace

std::optional<LibraryImportSummary> shownImportSummary(const WorkspaceViewModel& model)
{
    if (model.property(acknowledgedProperty).toBool())
        return std::nullopt;
    return model.lastImportSummary();
}

void dismissImportSummary(WorkspaceViewModel& model)
{
    if (!model.property(watchedProperty).toBool()) {
        model.setProperty(watchedProperty, true);
        QObject::connect(&model, &WorkspaceViewModel::lastImportSummaryChanged, &model, [model = &model] {
            if (!acknowledging)
                model->setProperty(acknowledgedProperty, false);
        });
    }
    if (!shownImportSummary(model))
        return;
    model.setProperty(acknowledgedProperty, true);
    acknowledging = true;
    emit model.lastImportSummaryChanged();
    acknowledging = false;
}

}  // namespace qf
