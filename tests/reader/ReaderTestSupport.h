#pragma once

#include "support/WidgetTestSupport.h"
#include "workspace/FakePlatformServices.h"
#include "workspace/WorkspaceClock.h"
#include "workspace/WorkspaceViewModel.h"

#include <memory>

namespace qf::test {

// A workspace over fakes: its own settings file, a manual clock and recording platform services.
struct TestWorkspace {
    TemporarySettings settings;
    ManualClock* clock = nullptr;
    FakeFileRevealer* revealer = nullptr;
    FakeClipboard* clipboard = nullptr;
    std::unique_ptr<WorkspaceViewModel> model;

    TestWorkspace()
    {
        WorkspaceServices services;
        services.defaults = &settings.settings;
        services.fileChooser = std::make_unique<FakeFileChooser>();
        services.rootBookmarks = std::make_unique<FakeLibraryRootBookmarks>();
        auto clipboardFake = std::make_unique<FakeClipboard>();
        clipboard = clipboardFake.get();
        services.clipboard = std::move(clipboardFake);
        auto revealerFake = std::make_unique<FakeFileRevealer>();
        revealer = revealerFake.get();
        services.fileRevealer = std::move(revealerFake);
        auto manual = std::make_unique<ManualClock>();
        clock = manual.get();
        services.clock = std::move(manual);
        model = std::make_unique<WorkspaceViewModel>(std::move(services));
    }

    ReaderViewModel& reader() { return *model->reader(); }
};

}  // namespace qf::test
