#pragma once

#include "workspace/PlatformServices.h"

namespace qf {

// Showing a folder in the file manager, for the reveal buttons that have no workspace at
// hand. The real service by default; tests install a recording fake.
class ShellDesktopServices {
public:
    static FileRevealer& revealer();
    // Not owned; nullptr restores the real service.
    static void installRevealer(FileRevealer* revealer);
};

}  // namespace qf
