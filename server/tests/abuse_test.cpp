// Hostile clients: a rapid reset flood, a storm of listings, a failing handler.
// Each is answered without harm to a well-behaved client.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include "http2_frames.hpp"
#include "http_peer.hpp"
#include "log_capture.hpp"
#include "raw_client.hpp"
#include "running_server.hpp"
#include "routes/router.hpp"
#include "net/asio_waits.hpp"
#include "http/connection.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using testing::RawClient;
using testing::RunningServer;

TEST(Abuse, ARapidResetFloodEndsItsConnectionAndNobodyElseNotices) {
  testing::TempTree tree;
  tree.file("a.mp3", "abc");
  RunningServer server(testing::ephemeral_config(tree.root()));
  RawClient flood(server.endpoint(), "127.0.0.2");
  std::string frames = testing::client_start();
  for (std::uint32_t stream = 1; stream < 2 * 1000; stream += 2) {
    frames += testing::get_headers(stream, "/files", testing::kEndHeaders | testing::kEndStream);
    frames += testing::rst_stream(stream, 8);  // CANCEL
  }
  boost::system::error_code ignored;
  boost::asio::write(flood.socket(), boost::asio::buffer(frames), ignored);
  EXPECT_TRUE(flood.closed_within(5s));
  EXPECT_TRUE(testing::has_frame(flood.received(), testing::kGoaway, 0));
  testing::HttpAnswer answer = testing::curl(testing::Protocol::http2, server.url("/files"), "--interface 127.0.0.3");
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.body.starts_with(R"([{"path":"a.mp3","size":3,"last_modified":)")) << answer.body;
}

// Requests whose next frame makes the server reset them (a window update past
// the largest window): the resets count as the client's, the connection ends
// with GOAWAY, and a request reset along with it runs no handler (only one whose
// reset arrives in a later read may).
TEST(Abuse, AFloodOfResetsTheServerSendsEndsItsConnection) {
  boost::asio::ip::tcp::acceptor acceptor(runtime(), {boost::asio::ip::address_v4::loopback(), 0});
  RawClient client(acceptor.local_endpoint());
  boost::asio::ip::tcp::socket socket = acceptor.accept(boost::asio::make_strand(runtime()));
  auto control = std::make_shared<ConnectionControl>(socket.get_executor());
  auto handler_runs = std::make_shared<std::atomic<int>>(0);
  Handler counting = [handler_runs](Request) -> boost::asio::awaitable<Response> {
    ++*handler_runs;
    co_return empty_response(200);
  };
  boost::asio::co_spawn(socket.get_executor(), serve_connection(std::move(socket), counting, control, ServerLimits{}),
                        boost::asio::detached);
  // In batches within the concurrent streams allowed, each sent once the
  // server has reset the last: its queue of resets never fills, so only
  // counting them can end the connection.
  client.send(testing::client_start());
  std::uint32_t stream = 1;
  for (int batch = 0; batch < 60 && !testing::has_frame(client.received(), testing::kGoaway, 0); ++batch) {
    std::string frames;
    for (int i = 0; i < 16; ++i, stream += 2) {
      frames += testing::get_headers(stream, "/files", testing::kEndHeaders | testing::kEndStream);
      frames += testing::window_update(stream, 0x7fffffff);
    }
    boost::system::error_code ignored;
    boost::asio::write(client.socket(), boost::asio::buffer(frames), ignored);
    client.receive_while([&] { return !testing::has_frame(client.received(), testing::kRstStream, stream - 2); }, 1s);
  }
  EXPECT_TRUE(client.closed_within(5s));
  EXPECT_TRUE(testing::has_frame(client.received(), testing::kGoaway, 0));
  EXPECT_LT(*handler_runs, 10);
}

// A client that takes none of its listings (a window of zero) can keep only a
// few in flight; the next is refused at once, and another device is answered.
TEST(Abuse, UnreadListingsAreLimitedPerAddress) {
  testing::TempTree tree;
  tree.file("a.mp3", "abc");
  RunningServer server(testing::ephemeral_config(tree.root()));
  RawClient hoarder(server.endpoint(), "127.0.0.2");
  std::string frames = testing::client_start(0);
  for (std::uint32_t stream = 1; stream <= 9; stream += 2) {
    frames += testing::get_headers(stream, "/files", testing::kEndHeaders | testing::kEndStream);
  }
  hoarder.send(frames);
  // :status 200 is HPACK's static entry 8; a refusal ends its stream at once.
  auto answered = [&](std::uint32_t stream, bool ok) {
    for (const testing::Frame& frame : testing::parse_frames(hoarder.received())) {
      if (frame.type != testing::kHeaders || frame.stream != stream) continue;
      bool status_200 = !frame.payload.empty() && frame.payload[0] == '\x88';
      bool ended = frame.flags & testing::kEndStream;
      return ok ? status_200 && !ended : !status_200 && ended;
    }
    return false;
  };
  auto all_heads = [&] {
    return answered(1, true) && answered(3, true) && answered(5, true) && answered(7, true) && answered(9, false);
  };
  EXPECT_TRUE(hoarder.receive_while([&] { return !all_heads(); }, 5s));
  testing::HttpAnswer other = testing::curl(testing::Protocol::http1, server.url("/files"), "--interface 127.0.0.3");
  EXPECT_EQ(other.status, 200);
}

TEST(Abuse, AListingStormIsAnsweredInFullWhileADownloadGoesOn) {
  testing::TempTree tree;
  for (int i = 0; i < 200; ++i) tree.file("Album" + std::to_string(i % 10) + "/track" + std::to_string(i) + ".mp3", "x");
  tree.file("song.flac", std::string(1024 * 1024, 's'));
  RunningServer server(testing::ephemeral_config(tree.root()));
  std::string expected = testing::curl(testing::Protocol::http1, server.url("/files")).body;
  ASSERT_NE(expected.find("track199.mp3"), std::string::npos);

  std::vector<std::unique_ptr<RawClient>> storm;
  for (int i = 0; i < 40; ++i) {
    std::string source = "127.0.1." + std::to_string(i + 1);
    storm.push_back(std::make_unique<RawClient>(server.endpoint(), source.c_str()));
    storm.back()->send("GET /files HTTP/1.1\r\nhost: x\r\n\r\n");
  }
  testing::HttpAnswer download =
      testing::curl(testing::Protocol::http1, server.url("/file-by-path?path=song.flac"), "--interface 127.0.0.2");
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.body, std::string(1024 * 1024, 's'));
  for (auto& client : storm) {
    EXPECT_TRUE(client->receive_until(expected, 10s));
    EXPECT_TRUE(client->received().ends_with("\r\n\r\n" + expected));
  }
}

// Serves every connection `acceptor` takes with `handler`; counts them.
asio::awaitable<void> serve_all(asio::ip::tcp::acceptor& acceptor, Handler handler, std::atomic<int>& accepted) {
  while (true) {
    auto [error, socket] = co_await acceptor.async_accept(asio::make_strand(runtime()), kNoThrow);
    if (error) co_return;
    ++accepted;
    auto control = std::make_shared<ConnectionControl>(socket.get_executor(), socket.remote_endpoint().address());
    auto executor = socket.get_executor();
    asio::co_spawn(executor, serve_connection(std::move(socket), handler, control, ServerLimits{}), asio::detached);
  }
}

// A handler that throws gets the same answer on both protocols: 500 with an
// empty body and the cross-origin headers, logged, and the connection goes on
// to the next request (HTTP/2 does not reset the stream, HTTP/1.1 does not end
// the connection).
TEST(Abuse, AFailingHandlerIsAnswered500OnBothProtocolsAndItsConnectionGoesOn) {
  auto throwing = [](Request, std::string) -> asio::awaitable<Response> {
    throw std::runtime_error("broken handler");
    co_return Response{};
  };
  auto working = [](Request, std::string) -> asio::awaitable<Response> { co_return Response{200, {}, "ok"}; };
  Handler chain = with_layers(route_by_table({{"/broken", RouteMatch::exact, throwing},
                                              {"/working", RouteMatch::exact, working}}),
                              std::make_shared<SharingActivityBoard>());
  asio::ip::tcp::acceptor acceptor(asio::make_strand(runtime()), {asio::ip::address_v4::loopback(), 0});
  std::atomic<int> accepted{0};
  auto serving = asio::co_spawn(acceptor.get_executor(), serve_all(acceptor, chain, accepted), asio::use_future);
  const std::string base = "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  const std::string urls = " " + base + "/broken " + base + "/working";
  struct Case {
    const char* name;
    std::string command;  // both requests on one connection
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"http1",
       "curl -s --max-time 10 --http1.1 -o /dev/null -o /dev/null -w '%{http_code} %{size_download} "
       "%{num_connects} %header{access-control-allow-origin}\\n'" + urls,
       {"500 0 1 *\n200 2 0 *\n"}},
      // curl 7.88 loses the second request on a reused prior-knowledge connection
      {"http2", "nghttp -nv -t 10" + urls,
       {":status: 500", "access-control-allow-origin: *", "content-length: 0", ":status: 200",
        "DATA frame <length=2, flags=0x01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture capture;
    const int accepted_before = accepted;
    testing::CommandRun run = testing::run_command(c.command);
    for (const std::string& expected : c.expected) EXPECT_NE(run.out.find(expected), std::string::npos) << expected;
    EXPECT_EQ(run.out.find("RST_STREAM"), std::string::npos) << run.out;
    EXPECT_EQ(accepted - accepted_before, 1);
    auto events = capture.events();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const testing::LogEvent& event) {
      return event.level == spdlog::level::err && event.message == "request handler failed: broken handler";
    }));
  }
  asio::post(acceptor.get_executor(), [&acceptor] { acceptor.close(); });
  serving.wait();
}

}  // namespace
}  // namespace pellora_sync_server
