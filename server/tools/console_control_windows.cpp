#include "console_control.hpp"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace pellora_sync_server {
namespace {

// Windows gives a handler about five seconds after a close, logoff or shutdown
// before it ends the process anyway; a download that is not done by then is cut.
constexpr auto kEndWait = std::chrono::milliseconds(4500);

// A handler routine takes no context, hence one record per process.
struct Controls {
  std::mutex lock;
  std::condition_variable changed;
  std::function<void()> stop;
  bool ended = false;
};

Controls& controls() {
  static Controls instance;
  return instance;
}

BOOL WINAPI on_control_event(DWORD event) {
  const ControlResponse response = response_to_control_event(event);
  if (!response.stop) return FALSE;
  Controls& shared = controls();
  std::unique_lock guard(shared.lock);
  if (shared.stop) shared.stop();
  if (response.wait_for_end) shared.changed.wait_for(guard, kEndWait, [&] { return shared.ended; });
  return TRUE;
}

}  // namespace

ControlResponse response_to_control_event(unsigned long event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return {.stop = true, .wait_for_end = false};
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return {.stop = true, .wait_for_end = true};
    default:
      return {};
  }
}

ConsoleControlEvents::ConsoleControlEvents(std::function<void()> stop) {
  {
    std::lock_guard guard(controls().lock);
    controls().stop = std::move(stop);
    controls().ended = false;
  }
  ::SetConsoleCtrlHandler(on_control_event, TRUE);
}

ConsoleControlEvents::~ConsoleControlEvents() {
  ::SetConsoleCtrlHandler(on_control_event, FALSE);
  std::lock_guard guard(controls().lock);
  controls().stop = nullptr;
}

void ConsoleControlEvents::server_ended() {
  {
    std::lock_guard guard(controls().lock);
    controls().ended = true;
  }
  controls().changed.notify_all();
}

}  // namespace pellora_sync_server
