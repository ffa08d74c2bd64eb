// Deadlines of a connection: waiting for a first byte, from the first byte to a
// complete request however slowly the bytes come, and a response whose client
// takes nothing; on both protocols.
#include <chrono>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "http2_frames.hpp"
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

// Sends `bytes` one at a time, 100 ms apart, until done or stopped.
std::jthread trickle(RawClient& client, std::string bytes) {
  return std::jthread([&client, bytes](std::stop_token stop) {
    for (char byte : bytes) {
      if (stop.stop_requested()) return;
      boost::system::error_code ignored;
      client.socket().send(boost::asio::buffer(&byte, 1), 0, ignored);
      std::this_thread::sleep_for(100ms);
    }
  });
}

TEST(Deadlines, ATrickledHttp1RequestEndsAtItsDeadline) {
  testing::TempTree tree;
  RunningServer server(testing::ephemeral_config(tree.root()), testing::loopback_provider(), short_deadlines());
  RawClient client(server.endpoint());
  auto sending = trickle(client, "GET /files HTTP/1.1\r\nhost: a-rather-long-host-name\r\n\r\n");
  EXPECT_TRUE(client.closed_within(1500ms));
  EXPECT_EQ(client.received(), "");
}

// A library file large enough to fill every socket buffer between the two ends.
std::filesystem::path big_file(const testing::TempTree& tree) {
  return tree.file("big.flac", std::string(32 * 1024 * 1024, 'x'));
}

TEST(Deadlines, AnHttp1ClientThatStopsReadingLosesItsConnection) {
  testing::TempTree tree;
  big_file(tree);
  RunningServer server(testing::ephemeral_config(tree.root()), testing::loopback_provider(), short_deadlines());
  RawClient client(server.endpoint(), "127.0.0.1", 64 * 1024);
  client.send("GET /file-by-path?path=big.flac HTTP/1.1\r\nhost: x\r\n\r\n");
  std::this_thread::sleep_for(2s);  // reads nothing meanwhile
  EXPECT_TRUE(client.closed_within(3s));
  EXPECT_LT(client.received().size(), 32u * 1024 * 1024);
}

TEST(Deadlines, Http2ResetsAStalledStreamAndALateRequestAndClosesWhenIdle) {
  testing::TempTree tree;
  big_file(tree);
  RunningServer server(testing::ephemeral_config(tree.root()), testing::loopback_provider(), short_deadlines());
  RawClient client(server.endpoint());
  // Stream 1: a window of zero, so no body byte may go. Stream 3: HEADERS without
  // the end of the request.
  client.send(testing::client_start(0) +
              testing::get_headers(1, "/file-by-path?path=big.flac", testing::kEndHeaders | testing::kEndStream) +
              testing::get_headers(3, "/files", testing::kEndHeaders));
  auto both_reset = [&] {
    return testing::has_frame(client.received(), testing::kRstStream, 1) &&
           testing::has_frame(client.received(), testing::kRstStream, 3);
  };
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(client.receive_while([&] { return !both_reset(); }, 3s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
  // Idle from the last stream's end: a GOAWAY, then the close.
  EXPECT_TRUE(client.closed_within(3s));
  EXPECT_TRUE(testing::has_frame(client.received(), testing::kGoaway, 0));
}

}  // namespace
}  // namespace pellora_sync_server
