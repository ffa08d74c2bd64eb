// A file that gets shorter while HTTP/2 sends it resets that stream alone: the
// connection and its other streams go on.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "http2_frames.hpp"
#include "raw_client.hpp"
#include "running_server.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;
using testing::RawClient;

std::size_t data_bytes(const std::string& received, std::uint32_t stream) {
  std::size_t total = 0;
  for (const testing::Frame& frame : testing::parse_frames(received)) {
    if (frame.type == testing::kData && frame.stream == stream) total += frame.payload.size();
  }
  return total;
}

bool ended(const std::string& received, std::uint32_t stream) {
  for (const testing::Frame& frame : testing::parse_frames(received)) {
    if (frame.stream == stream && (frame.flags & testing::kEndStream) &&
        (frame.type == testing::kData || frame.type == testing::kHeaders)) {
      return true;
    }
  }
  return false;
}

std::uint32_t reset_code(const std::string& received, std::uint32_t stream) {
  for (const testing::Frame& frame : testing::parse_frames(received)) {
    if (frame.type == testing::kRstStream && frame.stream == stream) return frame.error_code();
  }
  return 0xffffffff;
}

// Both ways a file body travels: copied into its frames (small files) and sent
// from the file behind the frame's head (larger ones).
TEST(ShrinkingFileHttp2, ResetsItsStreamAndTheConnectionServesTheNext) {
  for (std::size_t size : {std::size_t{1000}, std::size_t{200 * 1024}}) {
    SCOPED_TRACE(size);
    testing::TempTree tree;
    std::filesystem::path file = tree.file("shrinks.flac", std::string(size, 'x'));
    tree.file("other.mp3", "other");
    testing::RunningServer server(testing::ephemeral_config(tree.root()));
    RawClient client(server.endpoint());
    // Windows of zero: the head goes out, no body byte until the file has shrunk.
    client.send(testing::client_start(0) +
                testing::get_headers(1, "/file-by-path?path=shrinks.flac", testing::kEndHeaders | testing::kEndStream));
    ASSERT_TRUE(client.receive_while([&] { return !testing::has_frame(client.received(), testing::kHeaders, 1); }, 5s));
    std::filesystem::resize_file(file, 10);
    client.send(testing::window_update(0, 1 << 30) + testing::window_update(1, 1 << 30));
    ASSERT_TRUE(client.receive_while([&] { return reset_code(client.received(), 1) == 0xffffffff; }, 5s));
    EXPECT_EQ(reset_code(client.received(), 1), 2u);  // INTERNAL_ERROR
    EXPECT_FALSE(ended(client.received(), 1));        // never announced as complete
    EXPECT_LE(data_bytes(client.received(), 1), size);

    client.send(testing::get_headers(3, "/file-by-path?path=other.mp3", testing::kEndHeaders | testing::kEndStream) +
                testing::window_update(3, 100));
    EXPECT_TRUE(client.receive_while([&] { return !ended(client.received(), 3); }, 5s));
    EXPECT_EQ(data_bytes(client.received(), 3), 5u);
    EXPECT_FALSE(testing::has_frame(client.received(), testing::kGoaway, 0));
  }
}

}  // namespace
}  // namespace pellora_sync_server
