// The page's feed of sharing activity: a sample goes out only when the board
// changed, in the agreed shape, and nothing while it is idle.

#include "app/activity_feed.hpp"

#include <chrono>
#include <thread>

#include <boost/json/serialize.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "posted_events.hpp"

namespace pellora_sync {
namespace {

namespace server = pellora_sync_server;
using namespace std::chrono_literals;

// After each change the first sample must carry it and an immediate second must be empty; the
// sampler holds the last state between calls, so one serves the whole test.
TEST(ActivitySampler, SendsOnChangeOnly) {
  auto board = std::make_shared<server::SharingActivityBoard>();
  ActivitySampler sampler;
  EXPECT_FALSE(sample_activity(sampler, *board));  // nothing has happened: no first event

  server::DeviceHandle phone = board->connection_opened("192.168.1.20");
  auto opened = sample_activity(sampler, *board);
  // ASSERT stops the test here, since the lines below dereference the sample.
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->devices.size(), 1u);
  EXPECT_EQ(opened->devices[0].connections, 1u);
  EXPECT_FALSE(sample_activity(sampler, *board));

  auto ticket = board->transfer_started("192.168.1.20", "Rock/a.mp3", 0, 100, 100);
  ticket->sent(40);
  auto moving = sample_activity(sampler, *board);
  ASSERT_TRUE(moving);
  EXPECT_EQ(moving->devices[0].transfers, (std::vector<server::TransferActivity>{{"Rock/a.mp3", 40, 100}}));
  EXPECT_FALSE(sample_activity(sampler, *board));

  // These changes happen with no sample between them, so the next one must show their sum: no
  // transfer, no connection, one completed file.
  ticket->sent(60);
  ticket->completed();
  ticket.reset();
  board->connection_closed(phone);
  // One more after the change that makes it idle, so the page sees the end.
  auto ended = sample_activity(sampler, *board);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->devices[0].transfers.empty());
  EXPECT_EQ(ended->devices[0].connections, 0u);
  EXPECT_EQ(ended->devices[0].completed_files, 1u);
  EXPECT_FALSE(sample_activity(sampler, *board));
}

TEST(ActivityPayload, HasTheAgreedShape) {
  server::SharingActivity activity;
  // The first device fills every member; the second has no listing and no transfers, and its two
  // nullopt values must appear as null rather than be left out.
  activity.devices.push_back({"192.168.1.20", 2, 1765950000000, 2000, 12300000000, 134, 1200000000,
                              {{"Rock/Album/01 Song.mp3", 1048576, 8388608}}});
  activity.devices.push_back({"192.168.1.21", 0, 1765950000500, std::nullopt, std::nullopt, 0, 0, {}});
  // Comparing the serialized text also fixes the order of the members, not just their names and
  // values.
  EXPECT_EQ(boost::json::serialize(sharing_activity_payload(activity)),
            R"({"devices":[{"address":"192.168.1.20","connections":2,"lastActivity":1765950000000,)"
            R"("listedFiles":2000,"listedBytes":12300000000,"completedFiles":134,"completedBytes":1200000000,)"
            R"("transfers":[{"path":"Rock/Album/01 Song.mp3","sent":1048576,"total":8388608}]},)"
            R"({"address":"192.168.1.21","connections":0,"lastActivity":1765950000500,"listedFiles":null,)"
            R"("listedBytes":null,"completedFiles":0,"completedBytes":0,"transfers":[]}]})");
}

TEST(ActivityFeed, PostsAChangeOnceAndNothingWhileIdle) {
  auto board = std::make_shared<server::SharingActivityBoard>();
  PostedEvents events;
  ActivityFeed feed(board, events.poster(), 20ms);
  // 200 ms is ten times the 20 ms given to the feed, long enough for a wrong post to show.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(events.count(), 0u);

  server::DeviceHandle phone = board->connection_opened("192.168.1.20");
  ASSERT_TRUE(events.wait_for(1));
  // A further wait after the first event catches the same change being posted again.
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(events.count(), 1u);
  // Only the start is compared, because the last-activity time that follows is not fixed by the
  // test.
  EXPECT_THAT(events.all()[0], ::testing::StartsWith(R"(sharing-activity {"devices":[{"address":"192.168.1.20",)"
                                                     R"("connections":1,)"));
}

}  // namespace
}  // namespace pellora_sync
