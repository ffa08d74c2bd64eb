#include "http/connection.hpp"

#include <string_view>

#include <boost/beast/core/flat_buffer.hpp>

#include "net/asio_waits.hpp"
#include "net/deadline.hpp"
#include "net/peer_liveness.hpp"
#include "net/transfer_pace.hpp"
#include "http/http1_session.hpp"
#include "http/http2_session.hpp"

namespace pellora_sync_server {
namespace {

constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

enum class Protocol { http1, http2, none };

std::string_view as_text(const boost::beast::flat_buffer& buffer) {
  auto data = buffer.data();
  return {static_cast<const char*>(data.data()), data.size()};
}

// Reads until the first bytes either match the whole preface or differ from it.
// The request deadline starts once, at the first byte: a client trickling the
// preface byte by byte gains nothing.
boost::asio::awaitable<Protocol> detect_protocol(boost::asio::ip::tcp::socket& socket, Deadline& deadline,
                                                 boost::beast::flat_buffer& buffer, ConnectionControl& connection,
                                                 const ServerLimits& limits) {
  deadline.expires_after(limits.idle_timeout);
  while (true) {
    std::string_view received = as_text(buffer);
    std::size_t compared = std::min(received.size(), kHttp2Preface.size());
    if (received.substr(0, compared) != kHttp2Preface.substr(0, compared)) co_return Protocol::http1;
    if (compared == kHttp2Preface.size()) co_return Protocol::http2;
    auto [error, count] = co_await socket.async_read_some(buffer.prepare(4096), kNoThrow);
    if (error) co_return Protocol::none;
    if (received.empty()) {
      deadline.expires_after(limits.request_timeout);
      connection.set_idle(false);
    }
    buffer.commit(count);
  }
}

}  // namespace

boost::asio::awaitable<void> serve_connection(boost::asio::ip::tcp::socket socket, Handler handler,
                                              std::shared_ptr<ConnectionControl> control, ServerLimits limits) {
  watch_peer_liveness(socket, limits.send_timeout);
  control->pace_by(pace_rule(limits));
  Deadline deadline(socket);
  boost::beast::flat_buffer buffer;
  // Nothing has arrived yet: a stop closes the connection. The idle deadline
  // may have closed the socket already, the connection not yet knowing it.
  auto close = [&socket] {
    boost::system::error_code ignored;
    socket.cancel(ignored);
  };
  control->on_request(close);
  control->on_abort(close);
  Protocol protocol = co_await detect_protocol(socket, deadline, buffer, *control, limits);
  control->on_request(nullptr);
  control->on_abort(nullptr);
  if (protocol == Protocol::http1) {
    co_await serve_http1(socket, deadline, std::move(buffer), std::move(handler), std::move(control), limits);
  } else if (protocol == Protocol::http2) {
    deadline.expires_never();
    co_await serve_http2(std::move(socket), std::move(buffer), std::move(handler), std::move(control), limits);
  }
}

}  // namespace pellora_sync_server
