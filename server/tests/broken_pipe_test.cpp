// A peer that goes away while a file is sent to it fails that send only: the
// process must not end with SIGPIPE (sendfile has no MSG_NOSIGNAL).
#include <chrono>
#include <future>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "pellora_sync_server/runtime.hpp"
#include "data/file_handle.hpp"
#include "net/deadline.hpp"
#include "http/socket_writes.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

TEST(BrokenPipe, AFileSentToAPeerThatWentAwayFailsTheSendNotTheProcess) {
  testing::TempTree tree;
  auto path = tree.file("a.mp3", std::string(256 * 1024, 'x'));
  std::error_code open_error;
  auto file = open_following_links(path, open_error);
  ASSERT_TRUE(file) << open_error.message();

  tcp::acceptor acceptor(runtime(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket client(runtime());
  client.connect(acceptor.local_endpoint());
  tcp::socket server = acceptor.accept();
  // The peer resets the connection; the server side learns of it from a read,
  // so the next send meets a connection that is gone (EPIPE).
  client.set_option(asio::socket_base::linger(true, 0));
  client.close();
  char byte = 0;
  boost::system::error_code read_error;
  server.read_some(asio::buffer(&byte, 1), read_error);
  ASSERT_EQ(read_error, asio::error::connection_reset);

  // Sent from a runtime thread, where sessions send.
  std::promise<WriteOutcome> sent;
  Deadline deadline(server);
  asio::co_spawn(runtime(), send_file_range(server, *file->handle, 0, file->size, deadline, std::chrono::seconds(5)),
                 [&](std::exception_ptr, WriteOutcome outcome) { sent.set_value(std::move(outcome)); });
  auto outcome = sent.get_future();
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(outcome.get().end, WriteEnd::connection_failed);
}

}  // namespace
}  // namespace pellora_sync_server
