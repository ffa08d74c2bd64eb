#pragma once
// What the window does when its web view fails: the environment or controller
// cannot be created, or a renderer or the browser process ends. The first
// failure is recovered (the page reloaded, or the web view created again); a
// second one within a minute of that recovery is shown to the user instead.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pellora_sync::shell {

enum class WebViewFailure { start, renderer_exited, renderer_unresponsive, browser_exited };
enum class RecoveryStep { reload, recreate, give_up };

using RecoveryClock = std::chrono::steady_clock;
inline constexpr RecoveryClock::duration kRecoveryWindow = std::chrono::minutes(1);

RecoveryStep next_recovery(WebViewFailure failure, std::optional<RecoveryClock::time_point> last_recovery,
                           RecoveryClock::time_point now);

// The log line for a failure and the step taken; `detail` is the system's error text.
std::string failure_log_line(WebViewFailure failure, std::string_view detail, RecoveryStep step);
// What the user is told when the window gives up.
std::string failure_message(WebViewFailure failure, std::string_view detail);

}  // namespace pellora_sync::shell
