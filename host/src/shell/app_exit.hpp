#pragma once
// How the application ends itself (exit, relaunch, an update's installer): the
// state of every window is saved first, then whatever must start next (the new
// instance, the installer) is started, and only when that worked does the process
// end, always on the UI thread, whichever thread asked.

#include <functional>

#include "pellora_common/result.hpp"

namespace pellora_sync::shell {

struct ExitPlatform {
  std::function<void(std::function<void()> work)> on_ui_thread;  // runs `work` later on the UI thread
  std::function<void()> save_state;                              // every component's saved state
  std::function<void(int status)> end_process;                  // closes the windows, ends the process
};

using StartNext = std::function<pellora_common::Status()>;

// Returns at once; on the UI thread: save_state, start_next, then end_process(status),
// or `failed` with start_next's failure (the application goes on).
void end_application(const ExitPlatform& platform, int status, StartNext start_next,
                     std::function<void(pellora_common::Error)> failed);

// The same for a thread that must not go on once the application ends (an
// installer's download): blocks until the process ends, and returns only with
// start_next's failure. Never call it on the UI thread.
pellora_common::Status end_application_and_wait(const ExitPlatform& platform, StartNext start_next);

}  // namespace pellora_sync::shell
