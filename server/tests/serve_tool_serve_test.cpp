// The headless tool's serving mode, run as a separate process.
#include <csignal>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "http_peer.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using testing::ChildProcess;

TEST(ServeToolServe, ServesUntilSignalledAndStopsGracefully) {
  testing::TempTree tree;
  tree.file("Rock/a.mp3", "12");
  tree.file("Pop/b.mp3", "3");
  for (int signal_number : {SIGTERM, SIGINT}) {
    // Port 0 leaves the choice to the system, so the port has to be read from the tool's first
    // line.
    ChildProcess tool({PELLORA_SERVE_BIN, "--bind", "127.0.0.1:0", "--root", "Rock/", "--verbose",
                       tree.root().native()});
    // Waiting for this line also keeps the request below from being sent before the tool listens.
    std::string line = tool.read_line();
    ASSERT_TRUE(line.starts_with("listening on 127.0.0.1:")) << line;
    std::string url = "http://" + line.substr(std::string("listening on ").size());
    testing::HttpAnswer answer = testing::curl(testing::Protocol::http1, url + "/files");
    EXPECT_TRUE(answer.body.starts_with(R"([{"path":"Rock/a.mp3","size":2,)")) << answer.body;
    tool.signal(signal_number);
    // Status 0 shows that the tool handled the signal, since a process killed by it would have no
    // exit code of its own.
    EXPECT_EQ(tool.wait(), 0);
    std::string log = tool.error_output();
    EXPECT_NE(log.find("debug pellora_sync_server::server request{method=GET uri=/files version=HTTP/1.1}: "
                       "started processing request"),
              std::string::npos)
        << log;
  }
}

TEST(ServeToolServe, FailureToStartAndBadBindAddress) {
  testing::TempTree tree;
  // This address belongs to a range reserved for documentation, so the bind is expected to fail at
  // once.
  ChildProcess unassignable({PELLORA_SERVE_BIN, "--bind", "192.0.2.1:41324", tree.root().native()});
  EXPECT_EQ(unassignable.wait(), 1);
  EXPECT_EQ(unassignable.error_output(),
            "Failed to bind to 192.0.2.1:41324: Cannot assign requested address\n"
            "Could not start local sharing on 192.0.2.1:41324\n");
  // In turn: no port, a port above 65535, a name instead of an address, and a port that is no
  // number. These are usage errors with status 2, while a failed bind gives 1.
  for (const char* bad : {"127.0.0.1", "127.0.0.1:70000", "localhost:80", "127.0.0.1:x"}) {
    ChildProcess tool({PELLORA_SERVE_BIN, "--bind", bad, tree.root().native()});
    EXPECT_EQ(tool.wait(), 2) << bad;
    EXPECT_NE(tool.error_output().find("usage:"), std::string::npos) << bad;
  }
}

}  // namespace
}  // namespace pellora_sync_server
