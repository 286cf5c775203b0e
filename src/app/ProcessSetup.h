#pragma once

namespace qf {

// What the program sets up around its application object, in this order: the allocator's
// settings before the application object exists, then the application's names, icon and style.
// Shared with the benchmark that starts the program as a child process, so that it measures the
// program users run.
void prepareProcessMemory();
void configureApplication();

}  // namespace qf
