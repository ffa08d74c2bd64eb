// The one deadline mechanism of both protocols: a timer that acts once its
// time has come, however often the time moved meanwhile, and never for a time
// taken back.
#include <chrono>
#include <optional>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "net/deadline.hpp"

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs `io` until `until` and gives when the deadline's action ran (none if not).
struct Watched {
  boost::asio::io_context io;
  std::vector<Clock::time_point> fired;
  Deadline deadline{io.get_executor(), [this] { fired.push_back(Clock::now()); }};
  void run_for(std::chrono::milliseconds time) {
    io.run_for(time);
    io.restart();
  }
};

TEST(Deadline, ActsOnceWhenItsTimeHasCome) {
  Watched watched;
  const auto start = Clock::now();
  watched.deadline.expires_after(50ms);
  watched.run_for(300ms);
  ASSERT_EQ(watched.fired.size(), 1u);
  EXPECT_GE(watched.fired[0] - start, 50ms);
  EXPECT_EQ(watched.deadline.expiry(), Clock::time_point::max());
}

TEST(Deadline, MovedLaterActsAtTheLaterTime) {
  Watched watched;
  const auto start = Clock::now();
  watched.deadline.expires_after(50ms);
  watched.run_for(20ms);
  watched.deadline.expires_after(150ms);  // at about 170 ms
  watched.run_for(400ms);
  ASSERT_EQ(watched.fired.size(), 1u);
  EXPECT_GE(watched.fired[0] - start, 160ms);
}

TEST(Deadline, MovedEarlierActsAtTheEarlierTime) {
  Watched watched;
  const auto start = Clock::now();
  watched.deadline.expires_after(10s);
  watched.deadline.expires_after(50ms);
  watched.run_for(500ms);
  ASSERT_EQ(watched.fired.size(), 1u);
  EXPECT_LT(watched.fired[0] - start, 500ms);
}

TEST(Deadline, ExpiresByOnlyEverBringsItForward) {
  Watched watched;
  const auto soon = Clock::now() + 50ms;
  watched.deadline.expires_at(soon);
  watched.deadline.expires_by(soon + 10s);
  EXPECT_EQ(watched.deadline.expiry(), soon);
  watched.deadline.expires_by(soon - 20ms);
  EXPECT_EQ(watched.deadline.expiry(), soon - 20ms);
  watched.run_for(300ms);
  EXPECT_EQ(watched.fired.size(), 1u);
}

TEST(Deadline, UnsetOrGoneItDoesNothing) {
  Watched watched;
  watched.deadline.expires_after(30ms);
  watched.deadline.expires_never();
  watched.run_for(200ms);
  EXPECT_TRUE(watched.fired.empty());

  // A deadline destroyed with its wait queued leaves nothing behind: the loop
  // runs out of work at once rather than at the deadline.
  boost::asio::io_context io;
  bool acted = false;
  std::optional<Deadline> gone(std::in_place, io.get_executor(), [&acted] { acted = true; });
  gone->expires_after(10s);
  gone.reset();
  const auto start = Clock::now();
  io.run();
  EXPECT_FALSE(acted);
  EXPECT_LT(Clock::now() - start, 1s);
}

TEST(Deadline, ItsActionMaySetItAgain) {
  Watched watched;
  int left = 3;
  Deadline again(watched.io.get_executor(), [&] {
    if (--left > 0) again.expires_after(10ms);
  });
  again.expires_after(10ms);
  watched.run_for(500ms);
  EXPECT_EQ(left, 0);
}

}  // namespace
}  // namespace pellora_sync_server
