// The HTTP/2 stream table's deadlines and the reset budget, on a clock of the
// test's own.
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "http/http2_reset_budget.hpp"
#include "http/http2_stream_table.hpp"

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Http2StreamTable, EachStreamIsHeldToTheDeadlineOfWhatItWaitsFor) {
  const ServerLimits limits{.request_timeout = 500ms, .send_timeout = 800ms, .pace_window = 100ms};
  const Clock::time_point start = Clock::now();
  Http2StreamTable table;
  Http2Stream& incomplete = table.open(1);  // its request is not complete
  incomplete.began = start;
  Http2Stream& working = table.open(3);  // its handler runs
  working.began = start;
  working.dispatched = true;
  Http2Stream& sending = table.open(5);  // its answer is sent
  sending.began = start;
  sending.dispatched = true;
  sending.body = std::make_shared<BodySource>();
  sending.body->pace = TransferPace(pace_rule(limits), start + 100ms);

  EXPECT_EQ(Http2StreamTable::deadline(incomplete, limits, false), start + 500ms);
  EXPECT_EQ(Http2StreamTable::deadline(working, limits, false), Clock::time_point::max());
  EXPECT_EQ(Http2StreamTable::deadline(sending, limits, false), start + 900ms);
  // A stopping server allows twice the pace window.
  EXPECT_EQ(Http2StreamTable::deadline(sending, limits, true), start + 300ms);

  StreamSweep early = table.sweep(start + 499ms, limits, false);
  EXPECT_TRUE(early.overdue.empty());
  EXPECT_EQ(early.next, start + 500ms);

  StreamSweep late = table.sweep(start + 500ms, limits, false);
  EXPECT_EQ(late.overdue, std::vector<std::int32_t>{1});
  EXPECT_TRUE(table.find(1)->reset);
  EXPECT_EQ(late.next, start + 900ms);

  // A stream reset once is not reset again.
  StreamSweep later = table.sweep(start + 900ms, limits, false);
  EXPECT_EQ(later.overdue, std::vector<std::int32_t>{5});
  EXPECT_EQ(later.next, Clock::time_point::max());
  EXPECT_TRUE(table.sweep(start + 10s, limits, false).overdue.empty());
}

TEST(Http2ResetBudget, ABurstThenARatePerSecond) {
  const Clock::time_point start = Clock::now();
  Http2ResetBudget budget(start);
  for (int reset = 0; reset < static_cast<int>(kHttp2ResetBurst); ++reset) {
    ASSERT_TRUE(budget.take(start)) << "reset " << reset << " of the burst";
  }
  EXPECT_FALSE(budget.take(start));
  // A second earns the rate's worth, and no more.
  const Clock::time_point second_later = start + 1s;
  for (int reset = 0; reset < static_cast<int>(kHttp2ResetsPerSecond); ++reset) {
    ASSERT_TRUE(budget.take(second_later)) << "reset " << reset << " a second later";
  }
  EXPECT_FALSE(budget.take(second_later));
  // Idle for long, the budget is back to the burst, not beyond it.
  const Clock::time_point hour_later = start + 1h;
  int allowed = 0;
  while (budget.take(hour_later)) ++allowed;
  EXPECT_EQ(allowed, static_cast<int>(kHttp2ResetBurst));
}

}  // namespace
}  // namespace pellora_sync_server
