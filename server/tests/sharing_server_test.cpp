// Start, readiness, port retry and graceful stop of the sharing server.
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "http2_frames.hpp"
#include "http_peer.hpp"
#include "raw_client.hpp"
#include "running_server.hpp"
#include "server/listener.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using testing::Protocol;
using testing::RunningServer;

// The lambda keeps the pointer, not the text, so the text must outlive the provider, as a string
// literal does. Text that is no IPv4 address makes the call throw.
BindAddressProvider fixed_provider(const char* address) {
  return [address] { return Result<boost::asio::ip::address_v4>(boost::asio::ip::make_address_v4(address)); };
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SharingServer, EmptyFolderStartsNothing) {
  // With no folder to share, the readiness channel closes without a report, and the run still ends
  // with success.
  RunningServer server(make_sharing_config(""));
  EXPECT_FALSE(server.report().has_value());
  EXPECT_TRUE(server.has_ended(2s));
  EXPECT_EQ(server.outcome(), "");
}

TEST(SharingServer, StartFailuresAreReportedAndEndWithSuccess) {
  testing::TempTree tree;
  // `line` is what the server prints to standard error, `report` the text it sends through the
  // readiness channel.
  struct Case {
    BindAddressProvider provider;
    std::string line;
    std::string report;
  };
  const std::vector<Case> cases = {
      {[] { return Result<boost::asio::ip::address_v4>(Error{"No private LAN IPv4 address is available", ""}); },
       "Failed to determine private LAN bind address: No private LAN IPv4 address is available\n",
       "Private LAN sharing is unavailable. Connect to Wi-Fi or Ethernet on your local network."},
      // An address this machine doesn't have: binding fails without any packet sent.
      {fixed_provider("192.0.2.1"), "Failed to bind to 192.0.2.1:41324: Cannot assign requested address\n",
       "Could not start local sharing on 192.0.2.1:41324"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    // The port is left at its default, which is the 41324 in the second case's texts.
    RunningServer server(make_sharing_config(tree.root()), c.provider);
    EXPECT_EQ(server.failure_text(), c.report);
    // Waiting for the end before the capture is read makes sure that the whole line has been
    // printed.
    EXPECT_TRUE(server.has_ended(2s));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(server.outcome(), "");
  }
}

TEST(SharingServer, ReportsTheBoundAddressAndServesAtOnce) {
  testing::TempTree tree;
  RunningServer server(testing::ephemeral_config(tree.root()));
  EXPECT_EQ(server.endpoint().address(), boost::asio::ip::make_address("127.0.0.1"));
  EXPECT_NE(server.endpoint().port(), 0);
  // Sent without a pause: once the report is in, the server must already take connections.
  EXPECT_EQ(testing::curl(Protocol::http1, server.url("/files")).body, "[]");
}

TEST(SharingServer, RetriesATakenPortUntilTheHolderStops) {
  testing::TempTree tree;
  RunningServer first(testing::ephemeral_config(tree.root()));
  SharingConfig same_port = make_sharing_config(tree.root());
  // endpoint() waits for the first server's report, so the port is surely taken before the second
  // one tries it.
  same_port.port = first.endpoint().port();
  const std::string retry_line =
      "Port " + std::to_string(same_port.port) + " on 127.0.0.1 in use, retrying in 100ms...\n";

  ::testing::internal::CaptureStderr();
  RunningServer second(same_port);
  // Long enough for several attempts 100 ms apart, so at least two retry lines are printed before
  // the port is given up.
  std::this_thread::sleep_for(350ms);
  first.stop();
  auto stopped_at = std::chrono::steady_clock::now();
  // endpoint() blocks until the second server is bound, so the time checked next is how long the
  // handover took.
  EXPECT_EQ(second.endpoint().port(), same_port.port);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 1s);
  std::string printed = ::testing::internal::GetCapturedStderr();
  // Only the first two lines are compared, as the number of retries depends on timing.
  EXPECT_TRUE(printed.starts_with(retry_line + retry_line)) << printed;
  EXPECT_EQ(testing::curl(Protocol::http1, second.url("/files")).status, 200);
}

TEST(SharingServer, RetryingEndsWhenStopped) {
  testing::TempTree tree;
  RunningServer holder(testing::ephemeral_config(tree.root()));
  SharingConfig same_port = make_sharing_config(tree.root());
  same_port.port = holder.endpoint().port();
  ::testing::internal::CaptureStderr();
  RunningServer waiting(same_port);
  std::this_thread::sleep_for(250ms);
  waiting.stop();
  // A stop during the retries still produces a report, with the same text as a failed bind, so a
  // caller waiting for readiness is not left hanging.
  EXPECT_EQ(waiting.failure_text(), "Could not start local sharing on 127.0.0.1:" + std::to_string(same_port.port));
  EXPECT_TRUE(waiting.has_ended(2s));
  ::testing::internal::GetCapturedStderr();
}

class ConnectionControl : public ::testing::TestWithParam<Protocol> {};

TEST_P(ConnectionControl, DownloadFinishesNewConnectionsAreRefusedPortIsFree) {
  testing::TempTree tree;
  // Larger than what the loopback socket buffers can hold, so the server is
  // still sending when the stop arrives.
  std::string content(40 << 20, '\0');
  // i * 7 alone repeats every 256 bytes, so i / 4096 is added to make neighbouring blocks differ:
  // byte 0 is 0, while byte 4096 is 28672 + 1, whose low byte is 1. A lost or swapped block
  // therefore shows.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
  tree.file("big.flac", content);
  const auto received = tree / "received.bin";
  RunningServer server(testing::ephemeral_config(tree.root()));
  const std::string url = server.url("/file-by-path?path=big.flac");
  const char* http = GetParam() == Protocol::http2 ? "--http2-prior-knowledge" : "--http1.1";
  // Runs on its own thread because the command returns only when curl is done. At 16 MiB a second
  // the 40 MiB take about 2.5 seconds, which leaves time for the checks made during the download.
  auto download = std::async(std::launch::async, [&] {
    return testing::run_command(std::string("curl -s --limit-rate 16M ") + http + " -o " + received.native() + " '" +
                                url + "'");
  });
  // Waits up to 2 seconds for the first bytes, so that the stop meets a download already under
  // way.
  for (int i = 0; i < 100 && !(std::filesystem::exists(received) && std::filesystem::file_size(received) > 0); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GT(std::filesystem::file_size(received), 0u);

  server.stop();
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(server.has_ended(0ms)) << "the server must wait for the download";
  // curl's exit code 7 means that it could not connect.
  EXPECT_EQ(testing::curl(GetParam(), url).curl_exit, 7) << "a new connection must be refused";
  boost::asio::io_context context;
  tcp::acceptor next(context);
  // open_listener returns an error, so false means that the port could be bound again while the
  // old download still runs.
  EXPECT_FALSE(open_listener(next, server.endpoint())) << "the port must be free";
  next.close();

  // get() waits for curl to finish, and only then is the received file complete.
  EXPECT_EQ(download.get().exit_code, 0);
  // A plain comparison in EXPECT_TRUE keeps a mismatch from printing 40 MiB twice.
  EXPECT_TRUE(read_file(received) == content) << "the download must be byte-exact";
  EXPECT_TRUE(server.has_ended(5s));
  EXPECT_EQ(server.outcome(), "");
}

INSTANTIATE_TEST_SUITE_P(Protocols, ConnectionControl, ::testing::Values(Protocol::http1, Protocol::http2),
                         [](const auto& info) { return std::string(testing::protocol_name(info.param)); });

// Clients that ask for a file and then read nothing: the stop waits for them
// until the drain deadline, then closes them and ends with success.
TEST(SharingServer, AStopClosesWhatIsLeftAtTheDrainDeadline) {
  testing::TempTree tree;
  tree.file("big.flac", std::string(8 << 20, 'b'));
  const std::vector<std::string> requests = {
      "GET /file-by-path?path=big.flac HTTP/1.1\r\nhost: x\r\n\r\n",
      testing::client_start() +
          testing::get_headers(1, "/file-by-path?path=big.flac", testing::kEndHeaders | testing::kEndStream),
  };
  for (const std::string& request : requests) {
    ServerLimits limits;
    // Lies between the two checks below: the server must still run 150 ms after the stop and must
    // have ended within the 2 seconds that follow.
    limits.drain_timeout = 300ms;
    RunningServer server(testing::ephemeral_config(tree.root()), testing::loopback_provider(), limits);
    testing::RawClient reader(server.endpoint(), "127.0.0.1", 4096);
    reader.send(request);
    // Gives the request time to reach the server, so that an answer is in progress when the stop
    // comes.
    std::this_thread::sleep_for(100ms);
    server.stop();
    EXPECT_FALSE(server.has_ended(150ms)) << "the answer may still finish";
    EXPECT_TRUE(server.has_ended(2s));
    EXPECT_EQ(server.outcome(), "");
  }
}

// Reads until the server closes the connection.
std::string read_until_closed(tcp::socket& socket) {
  std::string all;
  boost::system::error_code error;
  char buffer[4096];
  // Any error ends the loop, a reset as well as an orderly close; what was read before it is kept.
  while (!error) {
    std::size_t n = socket.read_some(boost::asio::buffer(buffer), error);
    all.append(buffer, n);
  }
  return all;
}

TEST(SharingServer, IdleConnectionsCloseWhenTheStopSenderIsDropped) {
  testing::TempTree tree;
  RunningServer server(testing::ephemeral_config(tree.root()));
  boost::asio::io_context context;
  tcp::socket http1(context);
  tcp::socket http2(context);
  http1.connect(server.endpoint());
  http2.connect(server.endpoint());
  boost::asio::write(http1, boost::asio::buffer(std::string_view("GET /files HTTP/1.1\r\nhost: x\r\n\r\n")));
  std::string answer;
  // The answer may arrive in pieces, so it is read until the empty listing "[]" follows the
  // headers, in ten reads at most.
  for (int reads = 0; reads < 10 && !answer.ends_with("\r\n\r\n[]"); ++reads) {
    char buffer[512];
    answer.append(buffer, http1.read_some(boost::asio::buffer(buffer)));
  }
  ASSERT_TRUE(answer.ends_with("\r\n\r\n[]")) << answer;
  // The preface and an empty SETTINGS frame.
  const std::string_view preface("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n\0\0\0\x04\0\0\0\0\0", 33);
  // The 24-byte preface and a 9-byte frame header make up the 33 bytes. The length is given
  // because the text contains zero bytes, at which a plain C string would end.
  boost::asio::write(http2, boost::asio::buffer(preface));
  // Lets the server take up the second connection as HTTP/2 before it is told to stop.
  std::this_thread::sleep_for(100ms);

  server.drop_stop_sender();
  EXPECT_TRUE(server.has_ended(3s));
  // The idle HTTP/1.1 connection is closed without another byte.
  EXPECT_EQ(read_until_closed(http1), "");
  std::string frames = read_until_closed(http2);
  bool saw_goaway = false;
  // Walks the frames: a 9-byte header holds the payload length in its first three bytes, highest
  // first, and the type in the fourth, where 0x07 is GOAWAY. Length bytes 0, 0, 8 put the next
  // frame 17 bytes on. A header cut short ends the walk.
  for (std::size_t at = 0; at + 9 <= frames.size();) {
    std::size_t length = (static_cast<unsigned char>(frames[at]) << 16) |
                         (static_cast<unsigned char>(frames[at + 1]) << 8) | static_cast<unsigned char>(frames[at + 2]);
    saw_goaway |= frames[at + 3] == 0x07;
    at += 9 + length;
  }
  EXPECT_TRUE(saw_goaway);
}

}  // namespace
}  // namespace pellora_sync_server
