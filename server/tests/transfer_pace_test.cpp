// Progress means data moving at a pace: a client that opens its HTTP/2 window
// a byte at a time makes none, so its stream is reset, its connection makes
// room for a newcomer (the slowest of the address that holds most), and a stop
// does not wait out the drain for streams that do not move.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http2_frames.hpp"
#include "raw_client.hpp"
#include "running_server.hpp"
#include "net/transfer_pace.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;
using testing::RawClient;
using Clock = std::chrono::steady_clock;

TEST(TransferPace, ProgressNeedsTheRateOverTheWindow) {
  const Clock::time_point start{};
  struct Row {
    const char* what;
    std::uint64_t bytes_per_step;
    std::chrono::milliseconds step;
    bool progresses;
  };
  const Row rows[] = {
      {"a byte every 2 s", 1, 2000ms, false},
      {"100 bytes a second", 100, 1000ms, false},
      {"2 KiB a second", 2048, 1000ms, true},
      {"16 KiB every 10 s", 16384, 10000ms, true},
      {"8 KiB every 10 s", 8192, 10000ms, false},
  };
  for (const Row& row : rows) {
    TransferPace pace(PaceRule{1024, 4000ms}, start);
    bool progressed = false;
    for (int step = 1; step <= 30; ++step) progressed |= pace.moved(row.bytes_per_step, start + step * row.step);
    EXPECT_EQ(progressed, row.progresses) << row.what;
  }
  // Progress restarts the measure: a steady client keeps making it.
  TransferPace steady(PaceRule{1024, 4000ms}, start);
  int marks = 0;
  for (int second = 1; second <= 40; ++second) marks += steady.moved(2048, start + second * 1000ms);
  EXPECT_GE(marks, 15);
}

ServerLimits quick_pace() {
  ServerLimits limits;
  limits.send_timeout = 1500ms;
  limits.pace_window = 500ms;
  limits.stall_grace = 300ms;
  return limits;
}

// An HTTP/2 client whose one download gets a window of zero, then one more
// byte every 100 ms: always some bytes moving, never at any pace.
struct Trickler {
  std::unique_ptr<RawClient> client;
  explicit Trickler(const boost::asio::ip::tcp::endpoint& server, const char* source)
      : client(std::make_unique<RawClient>(server, source)) {
    client->send(testing::client_start(0) +
                 testing::get_headers(1, "/file-by-path?path=big.flac", testing::kEndHeaders | testing::kEndStream));
  }
  void trickle() {
    boost::system::error_code ignored;
    std::string bytes = testing::window_update(1, 1);
    client->socket().send(boost::asio::buffer(bytes), 0, ignored);
  }
};

// Runs `each` every 100 ms until stopped.
std::jthread every_100ms(std::function<void()> each) {
  return std::jthread([each = std::move(each)](std::stop_token stop) {
    while (!stop.stop_requested()) {
      each();
      std::this_thread::sleep_for(100ms);
    }
  });
}

TEST(TransferPace, ATricklingHttp2StreamIsReset) {
  testing::TempTree tree;
  tree.file("big.flac", std::string(1 << 20, 'x'));
  testing::RunningServer server(testing::ephemeral_config(tree.root()), testing::loopback_provider(), quick_pace());
  Trickler trickler(server.endpoint(), "127.0.0.1");
  auto ticking = every_100ms([&] { trickler.trickle(); });
  auto start = Clock::now();
  EXPECT_TRUE(trickler.client->receive_while(
      [&] { return !testing::has_frame(trickler.client->received(), testing::kRstStream, 1); }, 6s));
  EXPECT_GE(Clock::now() - start, 1s);
}

TEST(TransferPace, ANewcomerTakesTheSlowestConnectionOfTheAddressThatHoldsMost) {
  testing::TempTree tree;
  tree.file("big.flac", std::string(1 << 20, 'x'));
  tree.file("a.mp3", "abc");
  ServerLimits limits = quick_pace();
  limits.send_timeout = 60s;  // no stream reset meanwhile: only the cap closes anything
  limits.max_connections = 4;
  limits.max_connections_per_address = 4;
  testing::RunningServer server(testing::ephemeral_config(tree.root()), testing::loopback_provider(), limits);
  std::vector<std::unique_ptr<Trickler>> many;  // three from one address, the first the longest without pace
  for (int i = 0; i < 3; ++i) {
    many.push_back(std::make_unique<Trickler>(server.endpoint(), "127.0.4.1"));
    std::this_thread::sleep_for(100ms);  // their answers begin, and end, in this order
  }
  Trickler few(server.endpoint(), "127.0.4.2");
  auto ticking = every_100ms([&] {
    for (auto& one : many) one->trickle();
    few.trickle();
  });
  std::this_thread::sleep_for(1s);  // every one past the grace, none at any pace

  RawClient newcomer(server.endpoint(), "127.0.4.3");
  newcomer.send("GET /file-by-path?path=a.mp3 HTTP/1.1\r\nhost: x\r\n\r\n");
  EXPECT_TRUE(newcomer.receive_until("\r\n\r\nabc", 3s)) << newcomer.received();
  EXPECT_TRUE(many[0]->client->closed_within(2s));
  EXPECT_FALSE(few.client->closed_within(300ms));
  EXPECT_FALSE(many[1]->client->closed_within(100ms));
}

TEST(TransferPace, AStopDoesNotWaitTheDrainOutForStreamsThatDoNotMove) {
  testing::TempTree tree;
  tree.file("big.flac", std::string(4 << 20, 'x'));
  ServerLimits limits;
  limits.pace_window = 500ms;  // the drain stays at its 30 s
  auto server = std::make_unique<testing::RunningServer>(testing::ephemeral_config(tree.root()),
                                                         testing::loopback_provider(), limits);
  RawClient client(server->endpoint());
  client.send(testing::client_start(0) +
              testing::get_headers(1, "/file-by-path?path=big.flac", testing::kEndHeaders | testing::kEndStream) +
              testing::get_headers(3, "/file-by-path?path=big.flac", testing::kEndHeaders | testing::kEndStream));
  ASSERT_TRUE(client.receive_while([&] { return !testing::has_frame(client.received(), testing::kHeaders, 3); }, 5s));
  auto start = Clock::now();
  server->stop();
  EXPECT_TRUE(server->has_ended(10s));
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_TRUE(client.closed_within(2s));
  EXPECT_TRUE(testing::has_frame(client.received(), testing::kGoaway, 0));
  EXPECT_TRUE(testing::has_frame(client.received(), testing::kRstStream, 1));
  EXPECT_TRUE(testing::has_frame(client.received(), testing::kRstStream, 3));
}

}  // namespace
}  // namespace pellora_sync_server
