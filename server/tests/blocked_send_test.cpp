// Clients that ask for a large answer and then read nothing hold no network
// thread: every other client is still answered at once.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "raw_client.hpp"
#include "running_server.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;
using testing::RawClient;
using testing::RunningServer;

// A listing of about 5 MB: more than the sockets between a server and a client
// that reads nothing can take (the send buffer grows to 4 MiB on loopback).
void large_library(const testing::TempTree& tree) {
  const std::string long_name(240, 'n');
  for (int folder = 0; folder < 40; ++folder) {
    for (int file = 0; file < 400; ++file) {
      tree.file("Artist" + std::to_string(folder) + "/" + long_name + std::to_string(file) + ".mp3", "x");
    }
  }
  tree.file("small.mp3", std::string(4096, 's'));
}

TEST(BlockedSend, ListingsNobodyReadsLeaveTheServerAnsweringOthers) {
  testing::TempTree tree;
  large_library(tree);
  RunningServer server(testing::ephemeral_config(tree.root()));
  // More readers that stop than the server has network threads, each from its
  // own address so no per-address cap turns them away.
  std::vector<std::unique_ptr<RawClient>> stalled;
  for (int i = 1; i <= 20; ++i) {
    std::string source = "127.0.3." + std::to_string(i);
    stalled.push_back(std::make_unique<RawClient>(server.endpoint(), source.c_str(), 4096));
    stalled.back()->send("GET /files HTTP/1.1\r\nhost: x\r\n\r\n");
  }
  std::this_thread::sleep_for(1500ms);  // the listings are written as far as the sockets take them

  RawClient good(server.endpoint(), "127.0.0.9");
  auto start = std::chrono::steady_clock::now();
  good.send("GET /file-by-path?path=small.mp3 HTTP/1.1\r\nhost: x\r\n\r\n");
  EXPECT_TRUE(good.receive_until(std::string(4096, 's'), 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(good.received().starts_with("HTTP/1.1 200 OK\r\n")) << good.received().substr(0, 200);
}

}  // namespace
}  // namespace pellora_sync_server
