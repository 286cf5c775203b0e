#pragma once

#include "workspace/PlatformServices.h"

namespace qf {

class WorkspaceViewModel;

// The desktop services the shell's own views use beside the workspace: showing a folder in
// the file manager, and the folder panel of "Add Folder…". Real ones by default; tests
// install recording fakes.
class ShellDesktopServices {
public:
    static FileRevealer& revealer();
    static FileChooser& folderChooser();
    // Not owned; nullptr restores the real service.
    static void installRevealer(FileRevealer* revealer);
    static void installFolderChooser(FileChooser* chooser);
};

// "Add Folder…": the folder panel ("Add"), then the workspace's import of that folder into the
// library folder. Like addBooks: nothing without an open library or while an import runs.
void addBookFolder(WorkspaceViewModel& model);

}  // namespace qf

#include "store/LibraryImporter.h"

#include <optional>

namespace qf {

// The import outcome the add-books card shows: the workspace's last summary until the user
// acknowledges it.
std::optional<LibraryImportSummary> shownImportSummary(const WorkspaceViewModel& model);
// "Continue" / "Try Again": acknowledges the outcome; observers of lastImportSummaryChanged
// are told.
void dismissImportSummary(WorkspaceViewModel& model);

}  // namespace qf
