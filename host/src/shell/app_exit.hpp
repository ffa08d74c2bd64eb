#pragma once
// Ending the application from any thread: on the UI thread, after every window
// has closed (so the window state is saved), the process exits with `status`.

namespace pellora_sync::shell {

void exit_after_closing_windows(int status);

}  // namespace pellora_sync::shell
