// Which console control events stop pellora-sync-serve, and which make it
// hold the system back until the server has ended.
#include <windows.h>

#include <gtest/gtest.h>

#include "console_control.hpp"

namespace pellora_sync_server {
namespace {

TEST(ConsoleControl, EveryEventStopsTheToolAndTheEndingOnesWaitForTheServer) {
  struct Case {
    DWORD event;
    ControlResponse response;
  };
  const std::vector<Case> cases = {
      {CTRL_C_EVENT, {.stop = true, .wait_for_end = false}},
      {CTRL_BREAK_EVENT, {.stop = true, .wait_for_end = false}},
      {CTRL_CLOSE_EVENT, {.stop = true, .wait_for_end = true}},
      {CTRL_LOGOFF_EVENT, {.stop = true, .wait_for_end = true}},
      {CTRL_SHUTDOWN_EVENT, {.stop = true, .wait_for_end = true}},
      {7, {}},  // none Windows sends today: left to the next handler
  };
  for (const Case& c : cases) {
    EXPECT_EQ(response_to_control_event(c.event), c.response) << c.event;
  }
}

}  // namespace
}  // namespace pellora_sync_server
