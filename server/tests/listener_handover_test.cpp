// One listening socket across restarts: the new server takes over the old
// one's listener, so no connection is refused while the server is replaced.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "running_server.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using testing::RunningServer;

// One whole exchange on a new connection, within two seconds: the status line
// of the answer, or what went wrong.
std::string status_line(const tcp::endpoint& server, const std::string& request) {
  boost::asio::io_context context;
  tcp::socket socket(context);
  std::string received;
  // Stays the result when run_for stops with a step still pending, since only a finished step
  // replaces it.
  std::string outcome = "no answer in time";
  socket.async_connect(server, [&](boost::system::error_code error) {
    if (error) {
      outcome = "connect: " + error.message();
      return;
    }
    boost::asio::async_write(socket, boost::asio::buffer(request), [&](boost::system::error_code error, std::size_t) {
      if (error) {
        outcome = "send: " + error.message();
        return;
      }
      // Reads until the connection ends, so the request must ask for "connection: close". The
      // error is ignored because end of file is the expected way to finish; an end without any
      // bytes gives an empty status line.
      boost::asio::async_read(socket, boost::asio::dynamic_buffer(received),
                              [&](boost::system::error_code, std::size_t) {
                                outcome = received.substr(0, received.find("\r\n"));
                              });
    });
  });
  context.run_for(2s);
  return outcome;
}

constexpr auto kListing = "GET /files HTTP/1.1\r\nhost: x\r\nconnection: close\r\n\r\n";

SharingConfig config_on(const testing::TempTree& tree, unsigned short port) {
  SharingConfig config = make_sharing_config(tree.root());
  config.port = port;
  return config;
}

TEST(ListenerHandover, ARestartDuringADownloadKeepsServingNewConnections) {
  testing::TempTree tree;
  const std::string content(8 << 20, 'x');
  tree.file("big.flac", content);
  auto listener = make_listening_socket();
  auto first = std::make_unique<RunningServer>(testing::ephemeral_config(tree.root()), testing::loopback_provider(),
                                               ServerLimits{}, nullptr, listener);
  const tcp::endpoint endpoint = first->endpoint();

  // A download the client takes its time with: the first server keeps it.
  boost::asio::io_context context;
  tcp::socket download(context);
  download.open(tcp::v4());
  // The small buffer is set before connecting and the test then stops reading, so much of the 8
  // MiB body has to wait on the server's side. That keeps the download unfinished while the server
  // is replaced.
  download.set_option(boost::asio::socket_base::receive_buffer_size(64 * 1024));
  download.connect(endpoint);
  boost::asio::write(download, boost::asio::buffer(std::string_view(
                                   "GET /file-by-path?path=big.flac HTTP/1.1\r\nhost: x\r\nconnection: close\r\n\r\n")));
  std::string downloaded(4096, '\0');
  // Keeps only the bytes that arrived; the rest of the answer is appended to them after the
  // handover.
  downloaded.resize(download.read_some(boost::asio::buffer(downloaded)));
  ASSERT_TRUE(downloaded.starts_with("HTTP/1.1 200")) << downloaded;

  // Another client asks over and over while the server is replaced.
  std::atomic<bool> replaced = false;
  std::atomic<int> answered = 0;
  // Not atomic: the asking thread writes it, and the test reads it only after join.
  std::string failure;
  std::thread asking([&] {
    // The count bounds the loop should the flag never be set; the first answer other than 200 ends
    // it early and is kept as the failure.
    for (int i = 0; i < 5000 && !replaced; ++i) {
      std::string line = status_line(endpoint, kListing);
      if (line != "HTTP/1.1 200 OK") {
        failure = line;
        return;
      }
      ++answered;
    }
  });
  // Gives the other client time for some exchanges with the first server; the later pause does the
  // same for the second.
  std::this_thread::sleep_for(100ms);
  first->stop();
  // Uses the port the first server was given, not a fresh one, together with the same listener, so
  // the endpoint the client keeps asking stays valid.
  RunningServer second(config_on(tree, endpoint.port()), testing::loopback_provider(), ServerLimits{}, nullptr, listener);
  // A check that returns early must not stand between starting the thread and joining it:
  // destroying a joinable std::thread terminates the program.
  EXPECT_EQ(second.endpoint(), endpoint);
  std::this_thread::sleep_for(200ms);
  replaced = true;
  asking.join();
  EXPECT_EQ(failure, "");
  EXPECT_GT(answered, 2);
  EXPECT_FALSE(first->has_ended(0ms)) << "the download goes on";

  boost::system::error_code end;
  std::string rest;
  // The overload with an error code is needed because end of file, the expected end here, would
  // otherwise throw.
  boost::asio::read(download, boost::asio::dynamic_buffer(rest), end);
  downloaded += rest;
  EXPECT_EQ(end, boost::asio::error::eof);
  // Matching the blank line and the whole content at the very end shows that the body lost and
  // gained no bytes across the handover.
  EXPECT_TRUE(downloaded.ends_with("\r\n\r\n" + content));
  EXPECT_TRUE(first->has_ended(5s));
  EXPECT_EQ(status_line(endpoint, kListing), "HTTP/1.1 200 OK");
}

// The listener closes when the next server does not listen there, so the port
// is not held for nobody.
TEST(ListenerHandover, TheListenerClosesWhenTheNextServerListensElsewhereOrNowhere) {
  testing::TempTree tree;
  // Each case changes what the next server is given: the first an empty folder, the others an
  // address provider that yields a different address or an error.
  struct Case {
    const char* name;
    SharingConfig next;
    BindAddressProvider next_address;
  };
  const std::vector<Case> cases = {
      {"no folder", make_sharing_config(""), testing::loopback_provider()},
      {"another address", testing::ephemeral_config(tree.root()),
       [] { return Result<boost::asio::ip::address_v4>(boost::asio::ip::make_address_v4("127.0.0.2")); }},
      {"no address", testing::ephemeral_config(tree.root()),
       [] { return Result<boost::asio::ip::address_v4>(Error{"No private LAN IPv4 address is available", ""}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto listener = make_listening_socket();
    tcp::endpoint endpoint;
    {
      RunningServer first(testing::ephemeral_config(tree.root()), testing::loopback_provider(), ServerLimits{},
                          nullptr, listener);
      // Noted while the first server runs; it is destroyed at the end of this block, but the
      // listener declared outside lives on for the next one.
      endpoint = first.endpoint();
    }
    ::testing::internal::CaptureStderr();
    RunningServer next(c.next, c.next_address, ServerLimits{}, nullptr, listener);
    next.report();
    ::testing::internal::GetCapturedStderr();
    // Compares only the eight characters of "connect:", as the system's message after it varies.
    // Were the old port still listening, the connection would succeed and the outcome would be
    // another text, such as "no answer in time".
    EXPECT_EQ(status_line(endpoint, kListing).substr(0, 8), "connect:");
  }
}

}  // namespace
}  // namespace pellora_sync_server
