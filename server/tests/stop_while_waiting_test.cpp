// A stop that reaches a connection waiting for a request (its first bytes, or
// the next request after an answer) after the idle deadline has closed its
// socket, but before the connection has seen that, must not fail on the closed
// socket: it would end the process from the connection's thread.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "http/connection.hpp"

namespace pellora_sync_server {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

TEST(StopWhileWaitingForARequest, AStopAfterTheIdleDeadlineClosedTheSocketIsHarmless) {
  struct Case {
    const char* name;
    std::string sent;  // before the connection waits
  };
  const Case cases[] = {
      {"waiting for the first bytes", ""},
      {"waiting for the next request", "GET /a HTTP/1.1\r\nhost: x\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context context;  // run only here, so the order of the steps below is the test's
    asio::ip::tcp::acceptor acceptor(context, {asio::ip::address_v4::loopback(), 0});
    asio::ip::tcp::socket client(context);
    client.connect(acceptor.local_endpoint());
    asio::ip::tcp::socket accepted = acceptor.accept();
    if (!c.sent.empty()) asio::write(client, asio::buffer(c.sent));
    auto control = std::make_shared<ConnectionControl>(context.get_executor());
    ServerLimits limits;
    limits.idle_timeout = 400ms;
    Handler answer = [](Request) -> asio::awaitable<Response> { co_return empty_response(204); };
    asio::co_spawn(context, serve_connection(std::move(accepted), answer, control, limits), asio::detached);
    // The connection answers what was sent and then waits for more.
    for (int step = 0; step < 10; ++step) {
      context.poll();
      std::this_thread::sleep_for(1ms);
    }
    // Expires just before the idle deadline, so both are found due together
    // and the stop is queued behind the deadline's closing of the socket.
    asio::steady_timer just_before(context, 300ms);
    just_before.async_wait([&](boost::system::error_code) { control->request(); });
    std::this_thread::sleep_for(500ms);
    EXPECT_NO_THROW(context.poll());
  }
}

}  // namespace
}  // namespace pellora_sync_server
