// Connection caps: per address and global, the connection without progress the
// longest makes room; busy and just-accepted connections are never closed for a
// newcomer, nor one whose address holds no more than the newcomer's.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include "http2_frames.hpp"
#include "http_peer.hpp"
#include "raw_client.hpp"
#include "running_server.hpp"
#include "server/connection_tracker.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;
using testing::RawClient;
using testing::RunningServer;

constexpr auto kFilesRequest = "GET /files HTTP/1.1\r\nhost: x\r\n\r\n";

ServerLimits caps(std::size_t global, std::size_t per_address) {
  ServerLimits limits;
  limits.max_connections = global;
  limits.max_connections_per_address = per_address;
  return limits;
}

// Connects from `source` and lets the server register the connection, so the
// idle order of the clients is their order of connecting.
std::unique_ptr<RawClient> connect_from(RunningServer& server, const char* source) {
  auto client = std::make_unique<RawClient>(server.endpoint(), source);
  std::this_thread::sleep_for(100ms);
  return client;
}

bool answers(RawClient& client) {
  client.send(kFilesRequest);
  return client.receive_until("\r\n\r\n[]", 5s);
}

// Sockets of the server's side that a process still holds (the system's
// orphans, closed and finishing on their own, have no inode).
int held_sockets(unsigned short port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  int held = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    bool ours = std::stoul(local.substr(local.find(':') + 1), nullptr, 16) == port;
    if (ours && state != "0A" && inode != "0") ++held;
  }
  return held;
}

TEST(ConnectionCaps, TheOldestIdleConnectionMakesRoom) {
  testing::TempTree tree;
  struct Case {
    const char* name;
    ServerLimits limits;
    std::vector<const char*> first;  // connected in this order, all idle
    const char* newcomer;
    std::size_t closed;  // which of `first` makes room
  };
  const std::vector<Case> cases = {
      {"per address", caps(100, 2), {"127.0.0.2", "127.0.0.3", "127.0.0.2"}, "127.0.0.2", 0},
      {"global", caps(3, 3), {"127.0.0.3", "127.0.0.2", "127.0.0.2"}, "127.0.0.4", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerLimits limits = c.limits;
    limits.stall_grace = 50ms;  // every client has been idle longer when the newcomer comes
    RunningServer server(testing::ephemeral_config(tree.root()), testing::loopback_provider(), limits);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const char* source : c.first) clients.push_back(connect_from(server, source));
    // The per-address case closes the oldest from 127.0.0.2 (the first); the
    // global case the oldest of the address that holds most (127.0.0.2's first,
    // the second of all), not 127.0.0.3's older one.
    auto newcomer = connect_from(server, c.newcomer);
    EXPECT_TRUE(clients[c.closed]->closed_within(2s));
    EXPECT_TRUE(answers(*newcomer));
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (i != c.closed) EXPECT_TRUE(answers(*clients[i])) << i;
    }
  }
}

TEST(ConnectionCaps, ANewcomerIsRefusedWhenEveryConnectionIsBusy) {
  testing::TempTree tree;
  RunningServer server(testing::ephemeral_config(tree.root()), testing::loopback_provider(), caps(100, 2));
  auto busy = connect_from(server, "127.0.0.2");
  auto other = connect_from(server, "127.0.0.2");
  busy->send("GET /files HTTP/1.1\r\n");  // a request begun, not complete
  other->send("GET /fil");
  std::this_thread::sleep_for(100ms);
  auto refused = connect_from(server, "127.0.0.2");
  EXPECT_TRUE(refused->closed_within(2s));
  EXPECT_EQ(refused->received(), "");
  auto elsewhere = connect_from(server, "127.0.0.3");
  EXPECT_TRUE(answers(*elsewhere));
  busy->send("host: x\r\n\r\n");
  EXPECT_TRUE(busy->receive_until("\r\n\r\n[]", 5s));
}

// HTTP/2 clients that keep the server's answers to their PINGs unread: a
// connection closed for a newcomer can't finish, so it must not linger uncounted.
TEST(ConnectionCaps, ConnectionsClosedForNewcomersAreGoneAtOnce) {
  testing::TempTree tree;
  ServerLimits limits = caps(100, 4);
  limits.stall_grace = 10ms;  // each newcomer closes an older connection
  RunningServer server(testing::ephemeral_config(tree.root()), testing::loopback_provider(), limits);
  std::string pings = testing::client_start();
  for (int i = 0; i < 900; ++i) pings += testing::frame(testing::kPing, 0, 0, "12345678");
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 16; ++i) {
    clients.push_back(std::make_unique<RawClient>(server.endpoint(), "127.0.0.2", 4096));
    clients.back()->send(pings);
    std::this_thread::sleep_for(30ms);
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_LE(held_sockets(server.endpoint().port()), 4);
}

// Clients that ask for a file and take none of it: past the grace, the one
// stalled longest makes room; within it, every connection counts as busy.
TEST(ConnectionCaps, AStalledAnswerMakesRoomAfterTheGrace) {
  testing::TempTree tree;
  tree.file("big.flac", std::string(8 << 20, 'b'));
  struct Case {
    const char* name;
    std::string request;
  };
  const std::vector<Case> cases = {
      {"http1 reader that stopped", "GET /file-by-path?path=big.flac HTTP/1.1\r\nhost: x\r\n\r\n"},
      {"http2 stream with no window",
       testing::client_start(0) +
           testing::get_headers(1, "/file-by-path?path=big.flac", testing::kEndHeaders | testing::kEndStream)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerLimits limits = caps(3, 3);
    limits.stall_grace = 500ms;
    RunningServer server(testing::ephemeral_config(tree.root()), testing::loopback_provider(), limits);
    std::vector<std::unique_ptr<RawClient>> stalled;
    for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
      stalled.push_back(std::make_unique<RawClient>(server.endpoint(), source, 4096));
      stalled.back()->send(c.request);
      std::this_thread::sleep_for(50ms);
    }
    auto early = connect_from(server, "127.0.0.5");
    EXPECT_TRUE(early->closed_within(2s));
    EXPECT_EQ(early->received(), "");
    std::this_thread::sleep_for(500ms);
    auto newcomer = connect_from(server, "127.0.0.5");
    newcomer->send(kFilesRequest);
    EXPECT_TRUE(newcomer->receive_until("big.flac", 5s));
    EXPECT_EQ(held_sockets(server.endpoint().port()), 3);
  }
}

// A connection whose handler runs (a listing scan, a file opening) waits for
// the server, not its client: however long that takes, it is not stalled.
TEST(ConnectionCaps, AConnectionWaitingForItsHandlerIsNotStalled) {
  ConnectionTracker tracker;
  const auto peer = boost::asio::ip::make_address("127.0.0.2");
  auto connection = std::make_shared<ConnectionControl>(boost::asio::make_strand(runtime()), peer);
  tracker.add(connection);
  connection->set_idle(false);
  connection->begin_work();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(tracker.make_room(peer, 1, 1, 20ms));
  connection->end_work();
  EXPECT_FALSE(tracker.make_room(peer, 1, 1, 20ms)) << "its answer has only begun";
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(tracker.make_room(peer, 1, 1, 20ms)) << "its client took nothing of the answer";
  tracker.remove(connection);
}

// Clients that reconnect as soon as they are closed: a newcomer can't close a
// connection that has had no time to send its request, nor take one from an
// address that holds no more than its own; a device with no connection yet may
// take any connection without progress.
TEST(ConnectionCaps, ReconnectingClientsCloseNeitherNewcomersNorTheirEquals) {
  ConnectionTracker tracker;
  struct Watched {
    std::shared_ptr<ConnectionControl> control;
    std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
  };
  auto open = [&](const char* address) {
    auto strand = boost::asio::make_strand(runtime());
    Watched watched{std::make_shared<ConnectionControl>(strand, boost::asio::ip::make_address(address))};
    std::promise<void> installed;
    boost::asio::post(strand, [&] {
      watched.control->on_abort([closed = watched.closed] { *closed = true; });
      installed.set_value();
    });
    installed.get_future().wait();
    tracker.add(watched.control);
    return watched;
  };
  const auto at = [](const char* address) { return boost::asio::ip::make_address(address); };
  constexpr auto grace = 100ms;
  std::vector<Watched> first{open("127.0.0.2"), open("127.0.0.2")};
  EXPECT_FALSE(tracker.make_room(at("127.0.0.2"), 3, 2, grace)) << "both are within their grace";
  first.push_back(open("127.0.0.3"));
  std::this_thread::sleep_for(2 * grace);
  EXPECT_FALSE(tracker.make_room(at("127.0.0.3"), 3, 2, grace)) << "127.0.0.2 holds no more than 127.0.0.3 would";
  EXPECT_TRUE(tracker.make_room(at("127.0.0.4"), 3, 2, grace));
  for (int i = 0; i < 100 && !*first[0].closed; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(*first[0].closed);
  EXPECT_FALSE(*first[1].closed);
  EXPECT_FALSE(*first[2].closed);
  for (const Watched& watched : first) tracker.remove(watched.control);
}

TEST(ConnectionCaps, TheGlobalCapFitsTheOpenFilesLimit) {
  ServerLimits limits;  // the product's defaults
  struct Case {
    std::uint64_t open_files;
    std::size_t connections;
    std::size_t per_address;
  };
  const std::vector<Case> cases = {
      {1024, (1024 - 64) / 33, 16},
      {20000, 512, 16},
      {100, 4, 4},
  };
  for (const Case& c : cases) {
    ServerLimits fitted = fit_to_open_files(limits, c.open_files);
    EXPECT_EQ(fitted.max_connections, c.connections) << c.open_files;
    EXPECT_EQ(fitted.max_connections_per_address, c.per_address) << c.open_files;
  }
}

TEST(ConnectionCaps, StartRaisesTheOpenFilesSoftLimitToTheHardLimit) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max < 64) GTEST_SKIP() << "hard limit too small to lower the soft one";
  rlimit lowered{before.rlim_max / 2, before.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  testing::TempTree tree;
  {
    RunningServer server(testing::ephemeral_config(tree.root()));
    server.endpoint();
  }
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
}

}  // namespace
}  // namespace pellora_sync_server
