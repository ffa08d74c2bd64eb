// HTTP/1.1 requests whose framing two readers could read differently (any
// Transfer-Encoding, no Host or two) are answered 400 and their connection
// closed, so nothing after them passes for a request of its own.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "raw_client.hpp"
#include "running_server.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;

TEST(RequestFraming, AmbiguousFramingIsRefusedAndEndsTheConnection) {
  testing::TempTree tree;
  tree.file("a.mp3", "abc");
  testing::RunningServer server(testing::ephemeral_config(tree.root()));
  const std::string smuggled = "GET /file-by-path?path=a.mp3 HTTP/1.1\r\nhost: x\r\n\r\n";
  struct Row {
    std::string request;
    bool refused;
  };
  const Row rows[] = {
      {"GET /files HTTP/1.1\r\nhost: x\r\ntransfer-encoding: chunked\r\n\r\n0\r\n\r\n", true},
      {"GET /files HTTP/1.1\r\nhost: x\r\ntransfer-encoding: chunked, gzip\r\n\r\n", true},
      {"GET /files HTTP/1.1\r\nhost: x\r\nTransfer-Encoding: xchunked\r\n\r\n", true},
      {"GET /files HTTP/1.1\r\nhost: x\r\ntransfer-encoding: identity\r\n\r\n", true},
      {"GET /files HTTP/1.1\r\n\r\n", true},
      {"GET /files HTTP/1.1\r\nhost: x\r\nhost: y\r\n\r\n", true},
      {"GET /files HTTP/1.0\r\nhost: x\r\nhost: y\r\n\r\n", true},
      // Plain requests, as every client sends them; HTTP/1.0 needs no Host.
      {"GET /files HTTP/1.1\r\nhost: x\r\n\r\n", false},
      {"GET /files HTTP/1.0\r\n\r\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request);
    testing::RawClient client(server.endpoint());
    client.send(row.request + (row.refused ? smuggled : ""));
    if (row.refused) {
      EXPECT_TRUE(client.closed_within(3s));
      EXPECT_TRUE(client.received().starts_with(row.request.find("HTTP/1.0") != std::string::npos ? "HTTP/1.0 400 "
                                                                                                   : "HTTP/1.1 400 "))
          << client.received();
      EXPECT_EQ(client.received().find("abc"), std::string::npos) << "the body passed for a request";
    } else {
      EXPECT_TRUE(client.receive_until("a.mp3", 3s)) << client.received();
      EXPECT_NE(client.received().find(" 200 OK\r\n"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace pellora_sync_server
