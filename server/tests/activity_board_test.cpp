// The activity board on its own: which addresses it keeps, and that every change
// shows in its revision.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pellora_sync_server/sharing_activity.hpp"

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;

TEST(ActivityBoard, KeepsTheMostRecentlyActiveAddresses) {
  auto board = std::make_shared<SharingActivityBoard>();
  std::vector<DeviceHandle> held;
  for (std::size_t i = 0; i < SharingActivityBoard::kMaxDevices; ++i) {
    held.push_back(board->connection_opened("10.0.0." + std::to_string(i)));
    std::this_thread::sleep_for(2ms);  // distinct activity times
  }
  board->listed("10.0.0.0", 1, 1);  // the first is active again: the second is now the oldest
  std::this_thread::sleep_for(2ms);
  board->connection_opened("10.0.0.99");
  SharingActivity activity = board->snapshot();
  ASSERT_EQ(activity.devices.size(), SharingActivityBoard::kMaxDevices);
  EXPECT_EQ(activity.devices.front().address, "10.0.0.0");
  EXPECT_EQ(activity.devices[1].address, "10.0.0.2");
  EXPECT_EQ(activity.devices.back().address, "10.0.0.99");
  // A pushed-out address's connection still closes without harm.
  board->connection_closed(held[1]);
  EXPECT_EQ(board->snapshot().devices.size(), SharingActivityBoard::kMaxDevices);
}

TEST(ActivityBoard, EveryChangeAdvancesTheRevision) {
  auto board = std::make_shared<SharingActivityBoard>();
  std::uint64_t seen = board->revision();
  auto advanced = [&] {
    bool moved = board->revision() != seen;
    seen = board->revision();
    return moved;
  };
  DeviceHandle device = board->connection_opened("10.0.0.1");
  EXPECT_TRUE(advanced());
  auto ticket = board->transfer_started("10.0.0.1", "a.mp3", 0, 10, 10);
  EXPECT_TRUE(advanced());
  ticket->sent(4);
  EXPECT_TRUE(advanced());
  EXPECT_FALSE(advanced());
  EXPECT_EQ(board->snapshot().devices[0].transfers[0], (TransferActivity{"a.mp3", 4, 10}));
  ticket->completed();
  ticket.reset();
  EXPECT_TRUE(advanced());
  board->connection_closed(device);
  EXPECT_TRUE(advanced());
  EXPECT_EQ(board->snapshot().devices[0].completed_files, 1u);
}

}  // namespace
}  // namespace pellora_sync_server
