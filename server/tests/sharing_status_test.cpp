// What the host can read about sharing at any time, whatever a readiness
// report answered.
#include <chrono>

#include <gtest/gtest.h>

#include "running_server.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;
using testing::RunningServer;

TEST(SharingStatus, FollowsTheServerStartedLast) {
  testing::TempTree tree;
  // One listening socket is handed to all three servers in turn, so the status read through it
  // outlives each of them. Before the first server starts it equals a default-constructed
  // SharingStatus.
  auto listening_socket = make_listening_socket();
  EXPECT_EQ(sharing_status(*listening_socket), SharingStatus{});

  std::uint64_t revision = 0;
  // Requires a higher revision than the last one seen, so a phase that published nothing fails
  // here even if the other fields match. The step may be larger than one.
  auto changed = [&] {
    SharingStatus status = sharing_status(*listening_socket);
    EXPECT_GT(status.revision, revision);
    revision = status.revision;
    return status;
  };
  {
    RunningServer server(testing::ephemeral_config(tree.root()), testing::loopback_provider(), {}, nullptr, listening_socket);
    const auto bound = server.endpoint();
    SharingStatus listening = changed();
    EXPECT_EQ(listening.state, SharingState::listening);
    EXPECT_EQ(listening.address, bound);
    EXPECT_EQ(listening.failure, "");
  }
  // The stopped server says nothing more: its listener waits for a successor.
  EXPECT_EQ(sharing_status(*listening_socket).state, SharingState::listening);

  ::testing::internal::CaptureStderr();
  {
    // The address provider returns an error, so this server ends by itself. Waiting for that end
    // keeps the status read below from racing the failure.
    RunningServer nowhere(testing::ephemeral_config(tree.root()), [] {
      return Result<boost::asio::ip::address_v4>(Error{"No private LAN IPv4 address is available", ""});
    }, {}, nullptr, listening_socket);
    nowhere.report();
    EXPECT_TRUE(nowhere.has_ended(2s));
  }
  ::testing::internal::GetCapturedStderr();
  SharingStatus failed = changed();
  EXPECT_EQ(failed.state, SharingState::failed);
  EXPECT_EQ(failed.failure, "Private LAN sharing is unavailable. Connect to Wi-Fi or Ethernet on your local network.");
  EXPECT_FALSE(failed.retrying);
  // The first server's address must not linger once a later one has failed.
  EXPECT_EQ(failed.address, std::nullopt);

  {
    RunningServer empty(make_sharing_config(""), testing::loopback_provider(), {}, nullptr, listening_socket);
    EXPECT_TRUE(empty.has_ended(2s));
  }
  // Ending by itself is not a failure in this case: the earlier failed state is replaced.
  EXPECT_EQ(changed().state, SharingState::not_sharing);
}

}  // namespace
}  // namespace pellora_sync_server
