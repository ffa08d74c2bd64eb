#include "http/http1_session.hpp"

#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/status.hpp>

#include "net/asio_waits.hpp"
#include "net/deadline.hpp"
#include "net/transfer_pace.hpp"
#include "http/response_head.hpp"
#include "http/socket_writes.hpp"

namespace pellora_sync_server {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;

Method method_of(http::verb verb) {
  switch (verb) {
    case http::verb::get: return Method::get;
    case http::verb::head: return Method::head;
    case http::verb::options: return Method::options;
    default: return Method::other;
  }
}

// The request line as the parser read it, and the fields as received.
Request to_request(const http::request<http::string_body>& message, std::shared_ptr<ConnectionControl> connection) {
  Request request = new_request(message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1", std::move(connection));
  set_request_method(request, method_of(message.method()), message.method_string());
  set_request_target(request, message.target());
  for (const auto& field : message) add_request_field(request, field.name_string(), field.value());
  return request;
}

// Waits for the first byte of the next request; a stop request ends the wait.
// The request's deadline starts at its first byte; for the first request that
// was during the protocol detection, whose deadline still runs.
asio::awaitable<bool> await_next_request(asio::ip::tcp::socket& socket, Deadline& deadline,
                                         boost::beast::flat_buffer& buffer, ConnectionControl& control,
                                         const ServerLimits& limits, bool first) {
  if (buffer.size() > 0) {
    if (!first) deadline.expires_after(limits.request_timeout);
    co_return true;
  }
  if (control.requested()) co_return false;
  control.on_request([&socket] {
    boost::system::error_code ignored;  // the idle deadline may have closed it already
    socket.cancel(ignored);
  });
  deadline.expires_after(limits.idle_timeout);
  control.set_idle(true);
  auto [error, count] = co_await socket.async_read_some(buffer.prepare(4096), kNoThrow);
  control.set_idle(false);
  control.on_request(nullptr);
  if (error) co_return false;
  deadline.expires_after(limits.request_timeout);
  buffer.commit(count);
  co_return true;
}

// Parses the request from what was received, reading more only while it is
// incomplete: a request that arrived whole costs no further wait. With
// `head_only` it stops once the head is complete.
asio::awaitable<boost::system::error_code> read_request(asio::ip::tcp::socket& socket, boost::beast::flat_buffer& buffer,
                                                         http::request_parser<http::string_body>& parser,
                                                         bool head_only) {
  while (!(head_only ? parser.is_header_done() : parser.is_done())) {
    boost::system::error_code error;
    if (buffer.size() > 0) {
      buffer.consume(parser.put(buffer.data(), error));
      if (error != http::error::need_more) {
        if (error) co_return error;
        continue;
      }
    }
    auto [read_error, count] = co_await socket.async_read_some(buffer.prepare(4096), kNoThrow);
    if (read_error) co_return read_error;
    buffer.commit(count);
  }
  co_return boost::system::error_code{};
}

// Whether the head frames the request beyond doubt. Requests here carry no
// body, and a Transfer-Encoding that a proxy on the way reads otherwise (an
// unknown coding, a list) would let a body pass for the next request; a Host
// missing or repeated is as ambiguous about what is asked.
bool framing_is_plain(const http::request_parser<http::string_body>& parser) {
  const auto& message = parser.get();
  if (message.count(http::field::transfer_encoding) > 0) return false;
  std::size_t hosts = message.count(http::field::host);
  return hosts == 1 || (hosts == 0 && message.version() < 11);
}

// The status line and the head's fields, names as given (lower case).
std::string head_text(const ResponseHead& head, unsigned version, bool keep_alive) {
  auto reason = http::obsolete_reason(static_cast<http::status>(head.status));
  std::string text;
  text.reserve(256);
  text.append(version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ").append(std::to_string(head.status)).append(" ");
  text.append(reason.data(), reason.size()).append("\r\n");
  for (const auto& [name, value] : head.headers) text.append(name).append(": ").append(value).append("\r\n");
  if (!keep_alive) text.append("connection: close\r\n");
  return text.append("\r\n");
}

// Writes the head and, when it has one, the body, allowing `timeout` for each
// piece the client accepts: a client that stops reading loses its connection, a
// slow one keeps it. False when the connection broke or the answer had to be cut.
asio::awaitable<bool> write_response(asio::ip::tcp::socket& socket, Response response, Method method,
                                     unsigned version, bool keep_alive, Deadline& deadline,
                                     std::chrono::milliseconds timeout, PaceRule rule, ConnectionControl& connection) {
  ResponseHead head = make_response_head(response, method);
  std::string text = head_text(head, version, keep_alive);
  std::vector<asio::const_buffer> pieces{asio::buffer(text)};
  const FileBody* file = head.has_body ? std::get_if<FileBody>(&response.body) : nullptr;
  if (head.has_body && !file) pieces.push_back(asio::buffer(*body_text(response)));
  FileStretch stretch = file ? FileStretch{file->file.get(), file->offset, file->length} : FileStretch{};
  TransferTicket* transfer = file ? file->transfer.get() : nullptr;
  // The answer keeps the pace, or is given up once it has not for `timeout`.
  TransferPace pace(rule);
  auto progress = [&connection, &pace, transfer, timeout](std::uint64_t bytes, bool from_file) {
    connection.note_moved(bytes);
    if (transfer && from_file) transfer->sent(bytes);
    auto now = std::chrono::steady_clock::now();
    return pace.moved(bytes, now) || now - pace.last_progress() < timeout;
  };
  WriteOutcome written = co_await write_head_and_file(socket, std::move(pieces), stretch, deadline, timeout, progress);
  if (written && transfer) transfer->completed();
  co_return bool(written);
}

}  // namespace

asio::awaitable<void> serve_http1(asio::ip::tcp::socket& socket, Deadline& deadline,
                                  boost::beast::flat_buffer buffer, Handler handler,
                                  std::shared_ptr<ConnectionControl> control, ServerLimits limits) {
  control->on_abort([&socket] {
    boost::beast::error_code ignored;
    socket.close(ignored);
  });
  for (bool first = true; co_await await_next_request(socket, deadline, buffer, *control, limits, first);
       first = false) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kRequestBodyLimit);
    if (co_await read_request(socket, buffer, parser, true)) break;
    if (!framing_is_plain(parser)) {
      // Named: GCC 12 destroys a temporary argument of a coroutine inside co_await twice.
      Response refused = empty_response(400);
      co_await write_response(socket, std::move(refused), Method::other, parser.get().version(), false, deadline,
                              limits.send_timeout, pace_rule(limits), *control);
      break;
    }
    if (co_await read_request(socket, buffer, parser, false)) break;
    deadline.expires_never();
    const auto& message = parser.get();
    Request request = to_request(message, control);
    const Method method = request.method;
    control->begin_work();
    Response response = co_await handler(std::move(request));
    control->end_work();
    bool keep_alive = message.keep_alive() && !control->requested();
    if (!co_await write_response(socket, std::move(response), method, message.version(), keep_alive, deadline,
                                 limits.send_timeout, pace_rule(limits), *control)) {
      break;
    }
    if (!keep_alive || control->requested()) break;
  }
  control->on_abort(nullptr);
  boost::beast::error_code ignored;
  socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

}  // namespace pellora_sync_server
