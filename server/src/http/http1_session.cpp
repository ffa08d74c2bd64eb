#include "http/http1_session.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/status.hpp>

#include "pellora_sync_server/logging.hpp"
#include "server/connection_limits.hpp"
#include "http/response_head.hpp"
#include "http/socket_writes.hpp"

namespace pellora_sync_server {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

Request to_request(const http::request<http::string_body>& message, const ConnectionControl& connection) {
  Request request;
  request.peer = connection.peer();
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  request.version = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  for (const auto& field : message) request.headers.emplace_back(lower(field.name_string()), std::string(field.value()));
  return request;
}

// Waits for the first byte of the next request; a stop request ends the wait.
// The request's deadline starts at its first byte; for the first request that
// was during the protocol detection, whose deadline still runs.
asio::awaitable<bool> await_next_request(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
                                         ConnectionControl& stop, const ServerLimits& limits, bool first) {
  if (buffer.size() > 0) {
    if (!first) stream.expires_after(limits.request_timeout);
    co_return true;
  }
  if (stop.requested()) co_return false;
  stop.on_request([&stream] { stream.socket().cancel(); });
  stream.expires_after(limits.idle_timeout);
  stop.set_idle(true);
  auto [error, count] = co_await stream.async_read_some(buffer.prepare(4096), kNoThrow);
  stop.set_idle(false);
  stop.on_request(nullptr);
  if (error) co_return false;
  stream.expires_after(limits.request_timeout);
  buffer.commit(count);
  co_return true;
}

// The status line and the head's fields, names as given (lower case).
std::string head_text(const ResponseHead& head, unsigned version, bool keep_alive) {
  auto reason = http::obsolete_reason(static_cast<http::status>(head.status));
  std::string text = version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  text += std::to_string(head.status) + " " + std::string(reason.data(), reason.size()) + "\r\n";
  for (const auto& [name, value] : head.headers) text += name + ": " + value + "\r\n";
  if (!keep_alive) text += "connection: close\r\n";
  return text + "\r\n";
}

// The body in steps, so its transfer shows how far it got.
asio::awaitable<WriteOutcome> send_file_body(asio::ip::tcp::socket& socket, const FileBody& body,
                                             std::chrono::milliseconds timeout, const ProgressNote& on_progress) {
  constexpr std::uint64_t kProgressStep = 256 * 1024;
  WriteOutcome written;
  for (std::uint64_t done = 0; written && done < body.length;) {
    std::uint64_t step = std::min(kProgressStep, body.length - done);
    written = co_await send_file_range(socket, *body.file, body.offset + done, step, timeout, on_progress);
    done += step;
    if (written && body.transfer) body.transfer->sent(step);
  }
  if (written && body.transfer) body.transfer->completed();
  co_return written;
}

// Writes the head and, when it has one, the body, allowing `timeout` for each
// piece the client accepts: a client that stops reading loses its connection, a
// slow one keeps it. False when the connection broke or the answer had to be cut.
asio::awaitable<bool> write_response(asio::ip::tcp::socket& socket, const Response& response, unsigned version,
                                     bool keep_alive, bool head_only, std::chrono::milliseconds timeout,
                                     ConnectionControl& connection) {
  auto progress = [&connection] { connection.note_progress(); };
  ResponseHead head = make_response_head(response, head_only);
  std::string text = head_text(head, version, keep_alive);
  const FileBody* file = std::get_if<FileBody>(&response.body);
  std::vector<asio::const_buffer> pieces{asio::buffer(text)};
  if (head.has_body && !file) pieces.push_back(asio::buffer(*body_text(response)));
  WriteOutcome written = co_await write_bytes(socket, std::move(pieces), timeout, head.has_body && file, progress);
  if (written && head.has_body && file) {
    written = co_await send_file_body(socket, *file, timeout, progress);
  }
  if (written.end == WriteEnd::file_failed) server_log().error("failed to read file: {}", written.cause);
  co_return bool(written);
}

}  // namespace

asio::awaitable<void> serve_http1(boost::beast::tcp_stream stream, boost::beast::flat_buffer buffer,
                                  Handler handler, std::shared_ptr<ConnectionControl> stop, ServerLimits limits) {
  stop->on_abort([&stream] {
    boost::beast::error_code ignored;
    stream.socket().close(ignored);
  });
  for (bool first = true; co_await await_next_request(stream, buffer, *stop, limits, first); first = false) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kRequestBodyLimit);
    auto [error, count] = co_await http::async_read(stream, buffer, parser, kNoThrow);
    if (error) break;
    stream.expires_never();
    const auto& message = parser.get();
    bool head_only = message.method() == http::verb::head;
    Request request = to_request(message, *stop);
    stop->begin_work();
    Response response = co_await handler(std::move(request));
    stop->end_work();
    bool keep_alive = message.keep_alive() && !stop->requested();
    if (!co_await write_response(stream.socket(), response, message.version(), keep_alive, head_only,
                                 limits.send_timeout, *stop)) {
      break;
    }
    if (!keep_alive || stop->requested()) break;
  }
  stop->on_abort(nullptr);
  boost::beast::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  stream.socket().close(ignored);
}

}  // namespace pellora_sync_server
