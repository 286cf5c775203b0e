#pragma once

#include <chrono>
#include <optional>

namespace qf {

// The end of the program's process: within the quit's time limit of the quit, whatever its
// threads are doing (a read of a folder that stopped answering, a lock, a repair of a damaged
// book). The main thread's end waits for the background work by a deadline and, when some is
// left running then, ends the process at once: that work may still use what the application
// object's end would free. Should the main thread itself be held past the limit, a watch
// thread ends the process. Either way it ends as after a kill: what was written stays.
namespace ProcessEnd {

using Clock = std::chrono::steady_clock;

// Starts the watch thread. Once, before the quit.
void install();
// The quit begins now (the first call counts). From a signal handler too: async-signal-safe.
void quitBegan() noexcept;
// The same on the main thread, as the application takes the quit: the end's one deadline is set
// from here on, so that every wait of the end (the library's close among them) takes it.
void quitBeganOnMainThread();
// When the quit began; none before it, and in a process that did not install this.
std::optional<Clock::time_point> quitStarted();
// After the application's end on the main thread (its windows and stores gone): waits for the
// background work until its part of the quit's time. Returns when all of it ended, and the
// process then ends as usual; otherwise the process ends here with `status`.
void finish(int status);

}  // namespace ProcessEnd

}  // namespace qf
