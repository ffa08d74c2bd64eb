// File bodies over both protocols: byte-exact large downloads through the
// zero-copy path, a file that shrinks while it is sent is cut (never padded),
// and HEAD reads no file data.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http_peer.hpp"
#include "running_server.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using testing::curl;
using testing::Protocol;
using testing::run_command;
using testing::shell_quote;

// Each test here runs once per protocol, with a fresh temporary tree for each run.
class BodyStream : public ::testing::TestWithParam<Protocol> {
 protected:
  // The trailing space matters, because callers paste the result straight in front of the next
  // curl option.
  std::string protocol_option() const {
    return GetParam() == Protocol::http2 ? "--http2-prior-knowledge " : "--http1.1 ";
  }
  testing::TempTree tree_;
};

// Bytes that differ from one position to the next, so a shifted or repeated
// piece can't go unnoticed.
std::string patterned(std::size_t size) {
  // The fixed seed gives the same bytes on every call, so a failure can be repeated. Only the top
  // byte of the state is kept, since the low bits of such a generator repeat after short cycles:
  // the lowest byte comes round every 256 steps, which could hide a piece shifted by that much.
  // The unsigned arithmetic wraps by definition.
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_P(BodyStream, LargeDownloadsAreByteExact) {
  // The odd 123 bytes leave a last piece that fills no power-of-two block.
  const std::string content = patterned(40 * 1024 * 1024 + 123);
  tree_.file("big.flac", content);
  testing::RunningServer server(testing::ephemeral_config(tree_.root()));
  for (const std::string target : {"/file-by-path?path=big.flac", "/file/big.flac"}) {
    SCOPED_TRACE(target);
    std::filesystem::path out = tree_ / "received";
    auto run = run_command("curl -s --max-time 120 " + protocol_option() + "-o " + shell_quote(out.native()) +
                           " -w '%{http_code}' " + shell_quote(server.url(target)));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "200");
    // Compared inside EXPECT_TRUE so that a mismatch reports the received size instead of printing
    // 40 MiB of binary data.
    EXPECT_TRUE(read_file(out) == content) << "received " << std::filesystem::file_size(out) << " bytes";
  }
  // The range straddles the 32 MiB mark at 33554432: two bytes before it and ten from it on. Both
  // ends are inclusive, so 33554441 - 33554430 + 1 = 12 bytes are expected.
  auto part = curl(GetParam(), server.url("/file-by-path?path=big.flac"), "-H 'range: bytes=33554430-33554441'");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, content.substr(33554430, 12));
}

TEST_P(BodyStream, AFileThatShrinksWhileSentIsCutNotPadded) {
  const std::size_t size = 64 * 1024 * 1024;
  const std::string content = patterned(size);
  std::filesystem::path file = tree_.file("shrinking.flac", content);
  testing::RunningServer server(testing::ephemeral_config(tree_.root()));
  for (const std::string target : {"/file-by-path?path=shrinking.flac", "/file/shrinking.flac"}) {
    SCOPED_TRACE(target);
    // The round before left the file cut to 2 MiB, so its full content is put back before the next
    // route is tried.
    tree_.file("shrinking.flac", content);
    std::filesystem::path out = tree_ / "received";
    // Without this the wait below would see the output of the previous round, already past 1 MiB,
    // and shrink the file before the new transfer is under way.
    std::filesystem::remove(out);
    // A slow reader, so the file shrinks while the answer is under way.
    std::string command = "curl -s --max-time 60 --limit-rate 4M " + protocol_option() + "-o " +
                          shell_quote(out.native()) + " " + shell_quote(server.url(target));
    // The reader thread writes `run`, so it may be looked at only after the join.
    testing::CommandRun run;
    std::thread reader([&] { run = run_command(command); });
    // Waits up to 200 × 20 ms = 4 s for the first 1 MiB to arrive. The existence check comes first
    // because file_size throws for a file curl has not created yet.
    for (int i = 0; i < 200 && (!std::filesystem::exists(out) || std::filesystem::file_size(out) < 1024 * 1024); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // At 4 MiB/s the whole 64 MiB would take about 16 s, so most of the transfer is still to come
    // at this point. Bytes already read or queued may still reach the client, which is why the
    // checks below don't demand exactly 2 MiB.
    std::filesystem::resize_file(file, 2 * 1024 * 1024);
    reader.join();
    std::string received = read_file(out);
    EXPECT_NE(run.exit_code, 0) << "the transfer must end as incomplete";
    EXPECT_GE(received.size(), 1024u * 1024u);
    EXPECT_LT(received.size(), size);
    // What arrived has to be a prefix of the original content; zeros filled in after the cut would
    // differ from the pattern and fail here.
    EXPECT_TRUE(content.compare(0, received.size(), received) == 0) << "received bytes differ from the file";
  }
  // A transfer cut short must leave the server able to answer the next request.
  EXPECT_EQ(curl(GetParam(), server.url("/files")).status, 200);
}

// Counts reads of one file through inotify.
class ReadWatch {
 public:
  // Reads made before the watch is added are not reported, so it has to exist before the request
  // under test. The descriptor is non-blocking because was_read() drains it until a read fails.
  explicit ReadWatch(const std::filesystem::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, file.c_str(), IN_ACCESS);
  }
  ~ReadWatch() { ::close(fd_); }
  // Whether a read was reported, waiting a little for late events.
  bool was_read() {
    pollfd poller{fd_, POLLIN, 0};
    if (::poll(&poller, 1, 200) <= 0) return false;
    char events[4096];
    // Empties the queue, so a later call reports only reads that came after this one.
    while (::read(fd_, events, sizeof events) > 0) {
    }
    return true;
  }

 private:
  int fd_;
};

TEST_P(BodyStream, HeadReadsNoFileData) {
  std::filesystem::path file = tree_.file("a.mp3", patterned(300 * 1024));
  testing::RunningServer server(testing::ephemeral_config(tree_.root()));
  for (const std::string target : {"/file-by-path?path=a.mp3", "/file/a.mp3"}) {
    SCOPED_TRACE(target);
    // A new watch for each route keeps the previous route's GET from counting as a read by this
    // HEAD.
    ReadWatch watch(file);
    auto head = curl(GetParam(), server.url(target), "-I");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), std::to_string(300 * 1024));
    EXPECT_FALSE(watch.was_read());
    auto get = curl(GetParam(), server.url(target));
    EXPECT_EQ(get.body.size(), 300u * 1024u);
    // The counterpart to the HEAD check: it shows that the watch does notice the server reading
    // this file, so silence after HEAD means something.
    EXPECT_TRUE(watch.was_read());
  }
}

// The generator puts the protocol's name in the test name in place of an index.
INSTANTIATE_TEST_SUITE_P(Protocols, BodyStream, ::testing::Values(Protocol::http1, Protocol::http2),
                         [](const auto& info) { return std::string(testing::protocol_name(info.param)); });

}  // namespace
}  // namespace pellora_sync_server
