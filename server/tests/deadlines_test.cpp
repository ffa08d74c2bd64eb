// Deadlines of a connection: waiting for a first byte, and from the first byte
// to the end of the protocol detection, however slowly the bytes come.
#include <chrono>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "raw_client.hpp"
#include "running_server.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;
using testing::RawClient;
using testing::RunningServer;

ServerLimits short_deadlines() {
  ServerLimits limits;
  limits.idle_timeout = 300ms;
  limits.request_timeout = 500ms;
  limits.send_timeout = 500ms;
  return limits;
}

TEST(Deadlines, ASilentConnectionClosesWhenIdle) {
  testing::TempTree tree;
  RunningServer server(testing::ephemeral_config(tree.root()), testing::loopback_provider(), short_deadlines());
  RawClient client(server.endpoint());
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(client.closed_within(3s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
}

TEST(Deadlines, TricklingThePrefaceDoesNotRestartTheDeadline) {
  testing::TempTree tree;
  RunningServer server(testing::ephemeral_config(tree.root()), testing::loopback_provider(), short_deadlines());
  RawClient client(server.endpoint());
  constexpr std::string_view preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
  // One byte every 100 ms would take 2.4 s; the deadline is 0.5 s from the first.
  std::jthread trickle([&client, preface](std::stop_token stop) {
    for (char byte : preface.substr(0, preface.size() - 1)) {
      if (stop.stop_requested()) return;
      boost::system::error_code ignored;
      client.socket().send(boost::asio::buffer(&byte, 1), 0, ignored);
      std::this_thread::sleep_for(100ms);
    }
  });
  EXPECT_TRUE(client.closed_within(1500ms));
}

}  // namespace
}  // namespace pellora_sync_server
