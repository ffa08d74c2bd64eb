// The computer stays awake while phones download, and may sleep again after.

#include "app/keep_awake.hpp"

#include <atomic>
#include <cstdlib>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "captured_output.hpp"

namespace pellora_sync {
namespace {

namespace server = pellora_sync_server;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Clock = std::chrono::steady_clock;

// The step takes the time as an argument, so a minute of linger is checked without waiting. Here
// t0 is only a base for the offsets.
TEST(NextKeepAwake, AwakeWhileTransfersRunAndForALingerAfter) {
  const Clock::time_point t0 = Clock::now();
  struct Case {
    const char* name;
    KeepAwakeState before;
    bool transfers;
    Clock::duration at;  // after t0
    KeepAwakeState expected;
  };
  // The linger is 60s from the last mark, and the end is exclusive: at 59s the state is still
  // awake, at exactly 60s it is not. Only a running transfer moves the mark; going to sleep leaves
  // it at t0.
  const Case cases[] = {
      {"idle stays idle", {false, {}}, false, 0s, {false, {}}},
      {"a transfer wakes it", {false, {}}, true, 5s, {true, t0 + 5s}},
      {"a transfer keeps it awake and moves the mark", {true, t0}, true, 30s, {true, t0 + 30s}},
      {"a gap between files is bridged", {true, t0}, false, 59s, {true, t0}},
      {"after the linger it may sleep", {true, t0}, false, 60s, {false, t0}},
      {"long after, still asleep", {false, t0}, false, 600s, {false, t0}},
  };
  for (const Case& c : cases) {
    const KeepAwakeState after = next_keep_awake(c.before, c.transfers, t0 + c.at, 60s);
    EXPECT_EQ(after.awake, c.expected.awake) << c.name;
    EXPECT_EQ(after.last_transfer, c.expected.last_transfer) << c.name;
  }
}

TEST(TransfersInFlight, OnlyFileBodiesOnTheirWayCount) {
  server::SharingActivity none;
  // This phone is connected, but its list of transfers is empty. A connection alone must not
  // count, or an idle phone would keep the computer awake.
  server::SharingActivity connected{{server::DeviceActivity{"192.168.1.20", 2, 0, 10, 100, 0, 0, {}}}};
  server::SharingActivity downloading = connected;
  downloading.devices.push_back({"192.168.1.21", 1, 0, std::nullopt, std::nullopt, 0, 0, {{"a.mp3", 1, 10}}});
  EXPECT_FALSE(transfers_in_flight(none));
  EXPECT_FALSE(transfers_in_flight(connected));
  EXPECT_TRUE(transfers_in_flight(downloading));
}

// Stands in for the system's sleep inhibitor and counts how often a block is taken and given back.
// The counters are atomic because they change in the background while the test thread reads them.
struct CountingBlocker {
  struct Counts {
    std::atomic<int> blocked{0};
    std::atomic<int> released{0};
    // Not atomic, so set it before a KeepAwake is built on this blocker and leave it alone
    // afterwards.
    bool fail = false;
  };
  std::shared_ptr<Counts> counts = std::make_shared<Counts>();

  SleepBlocker blocker() const {
    // The lambda copies the shared pointer, so the counts stay valid for the function and its
    // blocks even without this object.
    return [counts = counts](std::string_view why) -> pellora_common::Result<std::unique_ptr<SleepBlock>> {
      EXPECT_EQ(why, kKeepAwakeReason);
      if (counts->fail) return pellora_common::Error{"no sleep inhibitor from logind", "not here"};
      // The object's lifetime is the hold: making one counts as blocked, destroying it as
      // released. There is no separate call to release.
      struct Block : SleepBlock {
        std::shared_ptr<Counts> counts;
        // The parameter hides the member and has already been moved from, so the body must reach
        // the member through this.
        explicit Block(std::shared_ptr<Counts> counts) : counts(std::move(counts)) { this->counts->blocked += 1; }
        ~Block() override { counts->released += 1; }
      };
      return std::unique_ptr<SleepBlock>(std::make_unique<Block>(counts));
    };
  }
};

// Polls every 5ms for up to 5s. The condition is evaluated once more after the loop, so one that
// comes true right at the deadline still counts.
bool eventually(const std::function<bool()>& condition) {
  const auto give_up = Clock::now() + 5s;
  while (!condition() && Clock::now() < give_up) std::this_thread::sleep_for(5ms);
  return condition();
}

TEST(KeepAwake, HoldsABlockFromTheFirstTransferUntilTheLingerAfterTheLast) {
  auto board = std::make_shared<server::SharingActivityBoard>();
  CountingBlocker blocker;
  CapturedOutput log;
  {
    KeepAwake awake(board, blocker.blocker(), log.sinks().out, 5ms, 100ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(blocker.counts->blocked.load(), 0);  // no phone, no block

    auto device = board->connection_opened("192.168.1.20");
    auto first = board->transfer_started("192.168.1.20", "a.mp3", 0, 10, 10);
    ASSERT_TRUE(eventually([&] { return blocker.counts->blocked.load() == 1; }));
    // The gap between the two files is far shorter than the 100ms linger, so the block must
    // survive it.
    first.reset();
    auto second = board->transfer_started("192.168.1.20", "b.mp3", 0, 10, 10);  // the next file, at once
    std::this_thread::sleep_for(50ms);
    second.reset();
    ASSERT_TRUE(eventually([&] { return blocker.counts->released.load() == 1; }));
    // Had the block been dropped between the files, the second file would have taken a new one and
    // this count would be 2.
    EXPECT_EQ(blocker.counts->blocked.load(), 1);  // one block across both files
    board->connection_closed(device);
  }
  // Read after the inner scope has destroyed the KeepAwake, so no late line can follow the two.
  EXPECT_THAT(log.out(), ElementsAre("keeping the computer awake while a phone syncs", "letting the computer sleep again"));
}

TEST(KeepAwake, ASystemWithoutAnInhibitorIsToldOnceAndNotAskedAgain) {
  auto board = std::make_shared<server::SharingActivityBoard>();
  CountingBlocker blocker;
  blocker.counts->fail = true;
  CapturedOutput log;
  {
    KeepAwake awake(board, blocker.blocker(), log.sinks().out, 5ms, 50ms);
    auto transfer = board->transfer_started("192.168.1.20", "a.mp3", 0, 10, 10);
    // The transfer stays in flight for about 100ms while the KeepAwake runs at its 5ms interval.
    // Asking again after the refusal would show up as a second line.
    for (int i = 0; i < 5; ++i) {
      transfer->sent(1);
      std::this_thread::sleep_for(20ms);
    }
  }
  EXPECT_THAT(log.out(), ElementsAre("cannot keep the computer awake: no sleep inhibitor from logind: not here"));
}

#ifndef _WIN32
TEST(BlockSleep, NoSystemBusIsAShortFailure) {
  const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // Copied because the text behind getenv's pointer may change or go away once setenv replaces the
  // variable.
  const std::string kept = previous != nullptr ? previous : "";
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pellora-test-bus", 1);
  const auto before = Clock::now();
  auto block = block_sleep(kKeepAwakeReason);
  const auto took = Clock::now() - before;
  // The environment is put back before the first ASSERT, which returns from the test when it fails
  // and would leave the false bus address to later tests.
  if (previous != nullptr) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", kept.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  ASSERT_FALSE(block);
  // The failure has to come quickly, since a caller waits for it.
  EXPECT_LT(took, 2s);
}
#endif

}  // namespace
}  // namespace pellora_sync
