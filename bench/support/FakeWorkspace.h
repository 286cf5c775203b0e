#pragma once

#include "workspace/FakePlatformServices.h"
#include "workspace/WorkspaceViewModel.h"

#include <memory>

namespace qf::bench {

// A workspace over the given settings whose desktop services (file panels, clipboard, file
// manager) are fakes; the root bookmarks are `bookmarks`, empty fakes when none are given.
inline std::unique_ptr<WorkspaceViewModel> workspaceOverFakes(Settings& settings,
                                                              std::unique_ptr<LibraryRootBookmarks> bookmarks = nullptr)
{
    WorkspaceServices services;
    services.defaults = &settings;
    services.fileChooser = std::make_unique<FakeFileChooser>();
    services.rootBookmarks = bookmarks ? std::move(bookmarks) : std::make_unique<FakeLibraryRootBookmarks>();
    services.clipboard = std::make_unique<FakeClipboard>();
    services.fileRevealer = std::make_unique<FakeFileRevealer>();
    return std::make_unique<WorkspaceViewModel>(std::move(services));
}

}  // namespace qf::bench
