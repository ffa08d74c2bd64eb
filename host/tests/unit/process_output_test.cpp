// Which way a line goes to a standard stream on Windows.

#include "app/process_output.hpp"

#include <gtest/gtest.h>

namespace pellora_sync {
namespace {

TEST(OutputRoute, FileOrPipeGetsBytesConsoleGetsTextNoneGoesToTheStartersConsole) {
  struct Case {
    bool has_handle;
    bool is_console;
    OutputRoute expected;
  };
  const Case cases[] = {
      {true, false, OutputRoute::bytes},            // redirected: UTF-8 as it is
      {true, true, OutputRoute::console},           // a console of its own: UTF-16 through WriteConsoleW
      {false, false, OutputRoute::parent_console},  // a window started from cmd: that console, line by line
  };
  for (const Case& c : cases) {
    EXPECT_EQ(output_route(c.has_handle, c.is_console), c.expected) << c.has_handle << c.is_console;
  }
}

}  // namespace
}  // namespace pellora_sync
