/*
 * Picks the next step after a web view failure and words the log line and the user's message. It
 * keeps no state: the caller remembers when it last recovered and passes that time in with the
 * present one. Both texts take the failure's wording from one shared helper, so log and message
 * agree.
 */
#include "shell/webview_recovery.hpp"

namespace pellora_sync::shell {

namespace {

std::string_view what_failed(WebViewFailure failure) {
  switch (failure) {
    case WebViewFailure::start: return "the web view could not be created";
    case WebViewFailure::renderer_exited: return "the page's renderer process ended";
    case WebViewFailure::renderer_unresponsive: return "the page's renderer process stopped responding";
    case WebViewFailure::browser_exited: return "the web view's browser process ended";
  }
  return "the web view failed";
}

std::string_view step_text(RecoveryStep step) {
  switch (step) {
    case RecoveryStep::reload: return "reloading the page";
    case RecoveryStep::recreate: return "creating the web view again";
    case RecoveryStep::give_up: return "giving up";
  }
  return "";
}

}  // namespace

RecoveryStep next_recovery(WebViewFailure failure, std::optional<RecoveryClock::time_point> last_recovery,
                           RecoveryClock::time_point now) {
  // No earlier recovery means there is nothing to give up over. The comparison is strict: 59
  // seconds after a recovery gives up, exactly 60 seconds recovers again.
  if (last_recovery && now - *last_recovery < kRecoveryWindow) return RecoveryStep::give_up;
  // A reload needs a web view to load into; after a failed start or a lost browser process there
  // is none, so those recreate it.
  const bool page_only = failure == WebViewFailure::renderer_exited || failure == WebViewFailure::renderer_unresponsive;
  return page_only ? RecoveryStep::reload : RecoveryStep::recreate;
}

std::string failure_log_line(WebViewFailure failure, std::string_view detail, RecoveryStep step) {
  std::string line = "webview2: " + std::string(what_failed(failure));
  if (!detail.empty()) line += " (" + std::string(detail) + ")";
  return line + "; " + std::string(step_text(step));
}

std::string failure_message(WebViewFailure failure, std::string_view detail) {
  std::string message = "The Pellora Sync window cannot show its page: ";
  message += what_failed(failure);
  if (!detail.empty()) message += " (" + std::string(detail) + ")";
  message += ", again after a recovery. Sharing goes on; close Pellora Sync and start it again to get the page back.";
  return message;
}

}  // namespace pellora_sync::shell
