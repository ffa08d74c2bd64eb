#pragma once
// Windows: every console control event stops the tool the way Ctrl+C does,
// so downloads in progress finish and the port is let go in order, where a
// closed console window, Ctrl+Break, a logoff or a shutdown would otherwise
// end the process at once.
#ifdef _WIN32

#include <functional>

namespace pellora_sync_server {

struct ControlResponse {
  bool stop = false;  // the event is handled: the tool stops
  // The system ends the process as soon as the handler returns (closed
  // console, logoff, shutdown), so the handler waits for the server first.
  bool wait_for_end = false;

  friend bool operator==(const ControlResponse&, const ControlResponse&) = default;
};

// What the tool does on console control event `event` (CTRL_C_EVENT and the like);
// an event it does not know is left to the next handler.
ControlResponse response_to_control_event(unsigned long event);

// While it exists, control events call `stop` (on a thread of the system's).
// One at a time per process.
class ConsoleControlEvents {
 public:
  explicit ConsoleControlEvents(std::function<void()> stop);
  ConsoleControlEvents(const ConsoleControlEvents&) = delete;
  ConsoleControlEvents& operator=(const ConsoleControlEvents&) = delete;
  ~ConsoleControlEvents();

  // The server has ended: a handler waiting for it lets the system go on.
  void server_ended();
};

}  // namespace pellora_sync_server

#endif
