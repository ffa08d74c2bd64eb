// GET /files as clients that ask again and again, or go away, meet it: a reset
// request is no failure, HEAD is answered from a fresh listing, and one address
// is paced by how long its scans take.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "pellora_sync_server/runtime.hpp"
#include "routes/failure_layer.hpp"
#include "routes/files_route.hpp"
#include "routes/request_tracing_layer.hpp"

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

Request listing_request(Method method, const char* peer = "192.168.1.20") {
  Request request;
  request.version = "HTTP/2.0";
  add_request_field(request, ":method", method == Method::head ? "HEAD" : "GET");
  add_request_field(request, ":path", "/files");
  request.peer = asio::ip::make_address(peer);
  return request;
}

std::future<Response> answer(const Handler& handler, Request request) {
  return asio::co_spawn(asio::make_strand(runtime()), handler(std::move(request)), asio::use_future);
}

// A scan that takes `took` and counts its runs.
std::shared_ptr<ListingScans> counting_scans(std::atomic<int>& runs, std::chrono::milliseconds took) {
  return std::make_shared<ListingScans>([&runs, took]() -> Result<ScannedListing> {
    ++runs;
    std::this_thread::sleep_for(took);
    return ScannedListing{"[]", 0, 0};
  });
}

Handler files_handler(std::shared_ptr<ListingScans> scans) {
  return with_request_tracing(with_failure_answers(
      [scans](Request request) { return serve_file_list(scans, std::move(request)); }));
}

TEST(FilesRoute, AResetRequestIsNoFailure) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto scans = std::make_shared<ListingScans>([released]() -> Result<ScannedListing> {
    released.wait();
    return ScannedListing{"[]", 0, 0};
  });
  Handler handler = files_handler(scans);
  testing::LogCapture log;
  asio::cancellation_signal reset;
  auto reset_answer = asio::co_spawn(asio::make_strand(runtime()), handler(listing_request(Method::get)),
                                     asio::bind_cancellation_slot(reset.slot(), asio::use_future));
  std::this_thread::sleep_for(50ms);
  asio::post(runtime(), [&reset] { reset.emit(asio::cancellation_type::terminal); });
  ASSERT_EQ(reset_answer.wait_for(2s), std::future_status::ready);
  EXPECT_THROW(reset_answer.get(), boost::system::system_error);  // the session answers nobody
  release.set_value();
  for (const testing::LogEvent& event : log.events()) {
    EXPECT_LT(event.level, spdlog::level::warn) << event.message;
  }
}

TEST(FilesRoute, HeadIsAnsweredFromAFreshListing) {
  std::atomic<int> runs = 0;
  auto scans = counting_scans(runs, 0ms);
  Handler handler = files_handler(scans);
  Response got = answer(handler, listing_request(Method::get)).get();
  ASSERT_EQ(got.status, 200);
  for (int i = 0; i < 20; ++i) {
    Response head = answer(handler, listing_request(Method::head, "192.168.1.30")).get();
    EXPECT_EQ(head.status, 200);
  }
  EXPECT_EQ(runs, 1);
  std::this_thread::sleep_for(ListingScans::kFreshFor + 100ms);
  EXPECT_EQ(answer(handler, listing_request(Method::head)).get().status, 200);
  EXPECT_EQ(runs, 2);  // no longer fresh: scanned again
}

// An address that asks again at once waits as long as its last scan took;
// another address does not.
TEST(FilesRoute, ScansArePacedPerAddress) {
  std::atomic<int> runs = 0;
  auto scans = counting_scans(runs, 300ms);
  Handler handler = files_handler(scans);
  ASSERT_EQ(answer(handler, listing_request(Method::get)).get().status, 200);
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(answer(handler, listing_request(Method::get)).get().status, 200);
  const auto same_took = std::chrono::steady_clock::now() - started;
  started = std::chrono::steady_clock::now();
  ASSERT_EQ(answer(handler, listing_request(Method::get, "192.168.1.40")).get().status, 200);
  const auto other_took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(other_took, 550ms);
  EXPECT_GE(same_took, 550ms);  // its pause and its scan
  EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace pellora_sync_server
