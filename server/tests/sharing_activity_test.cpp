// The activity board as real clients drive it: listings, whole downloads,
// ranges, resets in the middle of a body, several addresses, over HTTP/1.1 and
// HTTP/2.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http2_frames.hpp"
#include "http_peer.hpp"
#include "raw_client.hpp"
#include "running_server.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;
using testing::Protocol;

// The sizes differ so that a total tells which file was counted: 3000 for the song, 500 for the
// intro, 3500 for a listing of both.
constexpr std::uint64_t kSongSize = 3000;
constexpr std::uint64_t kIntroSize = 500;
// 64 MiB, so that a client that stops reading early leaves most of the body unsent.
constexpr std::uint64_t kBigSize = 64ull << 20;

// Wall-clock time, because the result is compared with the board's last_activity_ms.
std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The board once every connection has closed and every body has ended (the
// server learns of a client's end a moment after the client does).
SharingActivity settled(const SharingActivityBoard& board) {
  SharingActivity activity = board.snapshot();
  // Up to 250 looks 20 ms apart, about 5 seconds. A board still busy after that is returned as it
  // is, and the caller's checks on connections and transfers then fail.
  for (int i = 0; i < 250; ++i) {
    bool busy = false;
    for (const DeviceActivity& device : activity.devices) busy |= device.connections > 0 || !device.transfers.empty();
    if (!busy) break;
    std::this_thread::sleep_for(20ms);
    activity = board.snapshot();
  }
  return activity;
}

// Polls for about 5 seconds at most. The condition is run again for the result, so it must be
// harmless to call repeatedly.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 250 && !condition(); ++i) std::this_thread::sleep_for(20ms);
  return condition();
}

// Runs each test once per protocol. The test and its server share the board, so it can be read
// while the server runs and after it is gone.
class ActivityTest : public ::testing::TestWithParam<Protocol> {
 protected:
  ActivityTest() {
    tree_.file("Album/song.mp3", std::string(kSongSize, 's'));
    tree_.file("Album/intro.flac", std::string(kIntroSize, 'i'));
  }
  // Kept out of the constructor so that a test can first add files or put in another board.
  void start() { server_.emplace(testing::ephemeral_config(tree_.root()), testing::loopback_provider(), ServerLimits{}, board_); }

  testing::TempTree tree_;
  std::shared_ptr<SharingActivityBoard> board_ = std::make_shared<SharingActivityBoard>();
  // Declared last and so destroyed first: the server has ended before the folder and the board
  // pointer go.
  std::optional<testing::RunningServer> server_;
};

struct Step {
  std::string target;
  std::string options = "";
  std::string source = "127.0.0.2";
};

// What the board should hold for one address. The listed figures are empty, not 0, while that
// address has asked for no listing.
struct Figures {
  std::string address;
  std::optional<std::uint64_t> listed_files;
  std::optional<std::uint64_t> listed_bytes;
  std::uint64_t completed_files;
  std::uint64_t completed_bytes;
};

struct Sequence {
  std::string name;
  std::vector<Step> steps;
  std::vector<Figures> expected;
};

const std::string kSong = "/file-by-path?path=Album/song.mp3";

TEST_P(ActivityTest, FiguresAfterARequestSequence) {
  // In the resumed row, bytes 0-999 and then 1000-2999 arrive through two different routes, yet
  // count as one finished file of 3000 bytes. The row before it stops after the first 1000 and
  // counts nothing.
  const std::vector<Sequence> table = {
      {"whole download", {{"/files"}, {kSong}}, {{"127.0.0.2", 2, kSongSize + kIntroSize, 1, kSongSize}}},
      {"whole download by the static route",
       {{"/files"}, {"/file/Album/intro.flac"}},
       {{"127.0.0.2", 2, kSongSize + kIntroSize, 1, kIntroSize}}},
      {"a range short of the end is no finished file",
       {{"/files"}, {"/file/Album/song.mp3", "-H 'range: bytes=0-999'"}},
       {{"127.0.0.2", 2, kSongSize + kIntroSize, 0, 0}}},
      {"a resumed download finishes the file",
       {{"/files"}, {"/file/Album/song.mp3", "-H 'range: bytes=0-999'"}, {kSong, "-H 'range: bytes=1000-'"}},
       {{"127.0.0.2", 2, kSongSize + kIntroSize, 1, kSongSize}}},
      {"HEAD sends no body", {{"/files"}, {kSong, "-I"}}, {{"127.0.0.2", 2, kSongSize + kIntroSize, 0, 0}}},
      {"a missing file sends no body",
       {{"/files"}, {"/file-by-path?path=Album/none.mp3"}},
       {{"127.0.0.2", 2, kSongSize + kIntroSize, 0, 0}}},
      {"a download before any listing", {{kSong}}, {{"127.0.0.2", std::nullopt, std::nullopt, 1, kSongSize}}},
      {"a new listing starts a new sync",
       {{"/files"}, {kSong}, {"/files"}},
       {{"127.0.0.2", 2, kSongSize + kIntroSize, 0, 0}}},
      {"two addresses, in the order first seen",
       {{"/files", "", "127.0.0.3"},
        {"/files", "", "127.0.0.2"},
        {kSong, "", "127.0.0.2"},
        {"/file-by-path?path=Album/intro.flac", "", "127.0.0.3"}},
       {{"127.0.0.3", 2, kSongSize + kIntroSize, 1, kIntroSize}, {"127.0.0.2", 2, kSongSize + kIntroSize, 1, kSongSize}}},
  };
  for (const Sequence& sequence : table) {
    SCOPED_TRACE(sequence.name);
    // Each row gets its own board, so no figures carry over. The old server is ended before
    // start() hands the new board to the next one.
    board_ = std::make_shared<SharingActivityBoard>();
    server_.reset();
    start();
    // Taken before the first request, as the lower bound for last_activity_ms.
    const std::int64_t began = now_ms();
    for (const Step& step : sequence.steps) {
      testing::HttpAnswer answer =
          testing::curl(GetParam(), server_->url(step.target), step.options + " --interface " + step.source);
      // Only the transfer itself is checked, because the row with the missing file is not meant to
      // get a successful answer.
      ASSERT_EQ(answer.curl_exit, 0) << step.target;
    }
    // curl can return before the server has noted the end of the body or the connection, so a
    // direct snapshot might still show either.
    SharingActivity activity = settled(*board_);
    ASSERT_EQ(activity.devices.size(), sequence.expected.size());
    for (std::size_t i = 0; i < sequence.expected.size(); ++i) {
      const DeviceActivity& device = activity.devices[i];
      const Figures& expected = sequence.expected[i];
      EXPECT_EQ(device.address, expected.address);
      EXPECT_EQ(device.connections, 0u);
      EXPECT_TRUE(device.transfers.empty());
      EXPECT_EQ(device.listed_files, expected.listed_files);
      EXPECT_EQ(device.listed_bytes, expected.listed_bytes);
      EXPECT_EQ(device.completed_files, expected.completed_files);
      EXPECT_EQ(device.completed_bytes, expected.completed_bytes);
      EXPECT_GE(device.last_activity_ms, began);
      EXPECT_LE(device.last_activity_ms, now_ms());
    }
  }
}

// A client that takes part of a large body and then gives up on it: HTTP/1.1
// closes its connection, HTTP/2 resets the stream and keeps the connection.
TEST_P(ActivityTest, ABodyResetMidwayShowsItsProgressAndFinishesNoFile) {
  // resize_file sets the length without the test having to build 64 MiB of content in memory.
  std::filesystem::resize_file(tree_.file("Album/big.flac"), kBigSize);
  start();
  testing::RawClient client(server_->endpoint(), "127.0.0.4", 64 * 1024);
  const bool http2 = GetParam() == Protocol::http2;
  if (http2) {
    // The request is complete with its headers, hence the end-of-stream flag. Stream 1 is also the
    // one reset further down.
    client.send(testing::client_start() +
                testing::get_headers(1, "/file/Album/big.flac", testing::kEndHeaders | testing::kEndStream));
  } else {
    client.send("GET /file-by-path?path=Album/big.flac HTTP/1.1\r\nhost: x\r\n\r\n");
  }
  // Reading stops after about 32 KiB, which leaves the transfer started but far from its end.
  ASSERT_TRUE(client.receive_while([&] { return client.received().size() < 32 * 1024; }, 5s));

  // The two size checks come first, so the indexing is reached only with one device and one
  // transfer present.
  auto moving = [&] {
    SharingActivity activity = board_->snapshot();
    return activity.devices.size() == 1 && activity.devices[0].transfers.size() == 1 &&
           activity.devices[0].transfers[0].sent > 0;
  };
  ASSERT_TRUE(eventually(moving));
  DeviceActivity device = board_->snapshot().devices.at(0);
  EXPECT_EQ(device.address, "127.0.0.4");
  EXPECT_EQ(device.connections, 1u);
  EXPECT_EQ(device.transfers[0].path, "Album/big.flac");
  EXPECT_EQ(device.transfers[0].total, kBigSize);
  // Holds although the server may have sent more since the poll, because the client reads no
  // further.
  EXPECT_LT(device.transfers[0].sent, kBigSize);

  if (http2) {
    client.send(testing::rst_stream(1, 8));  // CANCEL
  } else {
    client.socket().close();
  }
  // The server notices the reset or the close some time after the client made it, so the board is
  // polled here.
  ASSERT_TRUE(eventually([&] { return board_->snapshot().devices.at(0).transfers.empty(); }));
  if (!http2) {
    // Polled separately, as the connection's count may drop later than its transfer disappears.
    ASSERT_TRUE(eventually([&] { return board_->snapshot().devices.at(0).connections == 0; }));
  }
  device = board_->snapshot().devices.at(0);
  EXPECT_EQ(device.connections, http2 ? 1u : 0u);  // a reset stream leaves its connection open
  EXPECT_EQ(device.completed_files, 0u);
  EXPECT_EQ(device.completed_bytes, 0u);
}

// The board lives on across servers, as the host restarts one for every new selection.
TEST_P(ActivityTest, OneBoardOutlivesTheServersThatWriteToIt) {
  start();
  ASSERT_EQ(testing::curl(GetParam(), server_->url("/files"), "--interface 127.0.0.2").status, 200);
  // Waits for the first server to end, so the second is then the only one writing to the board.
  server_.reset();
  start();
  ASSERT_EQ(testing::curl(GetParam(), server_->url(kSong), "--interface 127.0.0.2").status, 200);
  SharingActivity activity = settled(*board_);
  ASSERT_EQ(activity.devices.size(), 1u);
  // The listing went to the first server and the download to the second. Both figures in one entry
  // show that the device was carried over.
  EXPECT_EQ(activity.devices[0].listed_files, 2u);
  EXPECT_EQ(activity.devices[0].completed_files, 1u);
}

INSTANTIATE_TEST_SUITE_P(Protocols, ActivityTest, ::testing::Values(Protocol::http1, Protocol::http2),
                         [](const auto& info) { return testing::protocol_name(info.param); });

}  // namespace
}  // namespace pellora_sync_server
