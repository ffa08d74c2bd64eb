// Admission of listing scans: one at a time per configuration, later requests
// share the next scan, a request that went away runs no scan, and scans never
// hold up the blocking pool that download reads use.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "pellora_sync_server/runtime.hpp"
#include "net/blocking.hpp"
#include "routes/listing_scans.hpp"
#include "net/connection_control.hpp"

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// A scan that names its run ("scan 1", "scan 2", …) and holds its first run
// until released.
struct HeldScan {
  std::atomic<int> runs{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();

  ListingScans::Scan scan() {
    return [this]() -> Result<ScannedListing> {
      int run = ++runs;
      if (run == 1) released.wait();
      return ScannedListing{"scan " + std::to_string(run)};
    };
  }
  void wait_for_runs(int count) {
    for (int i = 0; i < 500 && runs < count; ++i) std::this_thread::sleep_for(10ms);
  }
};

std::future<std::string> request(const std::shared_ptr<ListingScans>& scans) {
  return asio::co_spawn(
      asio::make_strand(runtime()),
      [scans]() -> asio::awaitable<std::string> {
        Result<ListingText> answer = co_await scans->next_answer();
        co_return answer ? answer.value()->json : "failed: " + answer.error().message;
      },
      asio::use_future);
}

TEST(ListingScans, RequestsArrivingDuringAScanAllGetTheNextOne) {
  HeldScan held;
  auto scans = std::make_shared<ListingScans>(held.scan());
  auto first = request(scans);
  held.wait_for_runs(1);
  std::vector<std::future<std::string>> later;
  for (int i = 0; i < 20; ++i) later.push_back(request(scans));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(held.runs, 1);  // nothing starts beside the running scan
  held.release.set_value();
  EXPECT_EQ(first.get(), "scan 1");
  for (auto& answer : later) EXPECT_EQ(answer.get(), "scan 2");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(held.runs, 2);
}

TEST(ListingScans, ARequestThatWentAwayRunsNoScan) {
  HeldScan held;
  auto scans = std::make_shared<ListingScans>(held.scan());
  auto first = request(scans);
  held.wait_for_runs(1);
  asio::cancellation_signal reset;
  auto dropped = asio::co_spawn(
      asio::make_strand(runtime()),
      [scans]() -> asio::awaitable<std::string> {
        Result<ListingText> answer = co_await scans->next_answer();
        co_return answer ? answer.value()->json : "failed: " + answer.error().message;
      },
      asio::bind_cancellation_slot(reset.slot(), asio::use_future));
  std::this_thread::sleep_for(50ms);
  asio::post(runtime(), [&reset] { reset.emit(asio::cancellation_type::terminal); });
  ASSERT_EQ(dropped.wait_for(2s), std::future_status::ready);  // while the scan still runs
  EXPECT_EQ(dropped.get(), "failed: the request went away");
  held.release.set_value();
  EXPECT_EQ(first.get(), "scan 1");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(held.runs, 1);
}

ListingText text_of_next_scan(const std::shared_ptr<ListingScans>& scans) {
  return asio::co_spawn(
             asio::make_strand(runtime()),
             [scans]() -> asio::awaitable<ListingText> { co_return (co_await scans->next_answer()).value(); },
             asio::use_future)
      .get();
}

// A client that keeps its answers unread and asks again: scans that find the
// same library share the text it pins; a changed library gets a text of its own.
TEST(ListingScans, ScansThatFindTheSameListingShareItsText) {
  std::atomic<int> runs = 0;
  auto scans = std::make_shared<ListingScans>([&runs]() -> Result<ScannedListing> {
    return ScannedListing{++runs <= 3 ? std::string(1000, 'a') : std::string(1000, 'b')};
  });
  ListingText first = text_of_next_scan(scans);
  ListingText second = text_of_next_scan(scans);
  ListingText third = text_of_next_scan(scans);
  ListingText changed = text_of_next_scan(scans);
  EXPECT_EQ(runs, 4);
  EXPECT_EQ(second.get(), first.get());
  EXPECT_EQ(third.get(), first.get());
  EXPECT_NE(changed.get(), first.get());
  EXPECT_EQ(changed->json, std::string(1000, 'b'));
}

TEST(ListingScans, AnAddressHasAFewAnswersInFlight) {
  auto scans = std::make_shared<ListingScans>([]() -> Result<ScannedListing> { return ScannedListing{"[]"}; });
  const auto phone = asio::ip::make_address("127.0.0.2");
  const auto other = asio::ip::make_address("127.0.0.3");
  std::vector<ListingText> unread;  // answers whose client takes nothing
  for (std::size_t i = 0; i < ListingScans::kAnswersPerAddress; ++i) {
    auto admission = scans->admit(phone);
    ASSERT_NE(admission, nullptr) << i;
    unread.push_back(scans->hold(text_of_next_scan(scans), std::move(admission)));
  }
  EXPECT_EQ(scans->admit(phone), nullptr);
  EXPECT_NE(scans->admit(other), nullptr);
  unread.pop_back();  // one answer sent
  EXPECT_NE(scans->admit(phone), nullptr);
}

// A connection that is told to close says so.
struct WatchedConnection {
  asio::any_io_executor strand = asio::make_strand(runtime());
  std::shared_ptr<ConnectionControl> control = std::make_shared<ConnectionControl>(strand);
  std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
  WatchedConnection() {
    std::promise<void> installed;
    asio::post(strand, [&] {
      control->on_abort([closed = closed] { *closed = true; });
      installed.set_value();
    });
    installed.get_future().wait();
  }
};

// While the library changes, unread answers pin one text per change; past the
// bound the connections holding the oldest text are closed, never one holding
// the newest, which every new answer shares.
TEST(ListingScans, UnreadAnswersOfOldListingsAreDroppedPastTheBound) {
  std::atomic<int> runs = 0;
  auto scans = std::make_shared<ListingScans>(
      [&runs]() -> Result<ScannedListing> { return ScannedListing{std::string(1000, char('a' + runs++))}; }, 2500);
  std::vector<WatchedConnection> connections(4);
  std::vector<ListingText> unread;
  auto answer_unread = [&](int connection, const char* address) {
    auto admission = scans->admit(asio::ip::make_address(address), connections[connection].control);
    unread.push_back(scans->hold(text_of_next_scan(scans), std::move(admission)));
  };
  answer_unread(0, "127.0.0.2");  // text a
  answer_unread(1, "127.0.0.3");  // text b: 2,000 bytes held, within the bound
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(*connections[0].closed);
  answer_unread(2, "127.0.0.4");  // text c: 3,000 bytes, so text a goes
  for (int i = 0; i < 100 && !*connections[0].closed; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(*connections[0].closed);
  EXPECT_FALSE(*connections[1].closed);
  EXPECT_FALSE(*connections[2].closed);
  unread.erase(unread.begin());  // connection 0 went, and its answer with it
  answer_unread(3, "127.0.0.5");  // text d: b, c and d are over the bound again; b goes
  for (int i = 0; i < 100 && !*connections[1].closed; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(*connections[1].closed);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(*connections[2].closed);
  EXPECT_FALSE(*connections[3].closed);
}

TEST(ListingScans, ScansNeverHoldUpBlockingWork) {
  // More stuck scans (of different configurations) than either pool has threads.
  std::vector<std::unique_ptr<HeldScan>> held;
  std::vector<std::future<std::string>> answers;
  std::vector<std::shared_ptr<ListingScans>> configurations;
  for (int i = 0; i < 16; ++i) {
    held.push_back(std::make_unique<HeldScan>());
    configurations.push_back(std::make_shared<ListingScans>(held.back()->scan()));
    answers.push_back(request(configurations.back()));
  }
  auto read = asio::co_spawn(
      runtime(),
      []() -> asio::awaitable<int> {
        auto work = []() -> Result<int> { return 7; };
        Result<int> done = co_await on_blocking_pool(std::move(work));
        co_return done.value();
      },
      asio::use_future);
  EXPECT_EQ(read.wait_for(2s), std::future_status::ready);
  for (auto& scan : held) scan->release.set_value();
  for (auto& answer : answers) EXPECT_EQ(answer.get(), "scan 1");
  EXPECT_EQ(read.get(), 7);
}

}  // namespace
}  // namespace pellora_sync_server
