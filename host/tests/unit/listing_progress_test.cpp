// The count of a long listing: after half a second, at most four times a
// second, only when it grew, and never after the answer.

#include "app/listing_progress.hpp"

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "posted_events.hpp"

namespace pellora_sync {
namespace {

namespace server = pellora_sync_server;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A scan that finds one file every `step` for `files` files.
CountingLister slow_scan(int files, std::chrono::milliseconds step) {
  return [=](const std::filesystem::path&, bool, std::atomic<std::uint64_t>& found)
             -> server::Result<server::LibraryListing> {
    server::LibraryListing listed;
    for (int i = 0; i < files; ++i) {
      std::this_thread::sleep_for(step);
      listed.files.push_back({"f" + std::to_string(i) + ".mp3", 1, 1000});
      ++found;
    }
    return listed;
  };
}

TEST(ListingProgress, ALongScanReportsItsCountAtMostFourTimesASecond) {
  PostedEvents events;
  FileLister lister = lister_with_progress(slow_scan(130, 10ms), events.poster());
  const Clock::time_point began = Clock::now();
  auto listed = lister("/music", false);
  const Clock::time_point answered = Clock::now();
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value().files.size(), 130u);
  std::this_thread::sleep_for(400ms);

  const auto posted = events.timed();
  ASSERT_GE(posted.size(), 2u);  // the scan ran about 1.3 s
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < posted.size(); ++i) {
    EXPECT_GE(posted[i].at - began, 500ms);
    EXPECT_LE(posted[i].at, answered);
    if (i > 0) {
      EXPECT_GE(posted[i].at - posted[i - 1].at, 250ms);
    }
    const std::string prefix = R"(listing-progress {"found":)";
    ASSERT_TRUE(posted[i].text.starts_with(prefix)) << posted[i].text;
    std::uint64_t found = std::stoull(posted[i].text.substr(prefix.size()));
    EXPECT_GT(found, last);
    EXPECT_LE(found, 130u);
    last = found;
  }
}

TEST(ListingProgress, AShortScanReportsNothing) {
  PostedEvents events;
  FileLister lister = lister_with_progress(slow_scan(10, 10ms), events.poster());
  ASSERT_TRUE(lister("/music", false).ok());
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(events.count(), 0u);
}

}  // namespace
}  // namespace pellora_sync
