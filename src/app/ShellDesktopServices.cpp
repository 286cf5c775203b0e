/*
 * Supplies one process-wide file revealer: the installed one if set, otherwise a default built on
 * the first call.
 */
#include "app/ShellDesktopServices.h"

namespace qf {

namespace {

FileRevealer* installedRevealer = nullptr;

}  // namespace

FileRevealer& ShellDesktopServices::revealer()
{
    static DesktopFileRevealer desktop;
    return installedRevealer ? *installedRevealer : desktop;
}

void ShellDesktopServices::installRevealer(FileRevealer* revealer)
{
    installedRevealer = revealer;
}

}  // namespace qf
