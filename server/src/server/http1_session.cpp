/*
 * Serves HTTP/1 requests on one connection, one after another, until an error, a deadline, the
 * client or a stop request ends it. Each turn waits for bytes, parses a whole request under size
 * limits, runs the handler and writes the response. The buffer outlives the turns, so bytes of a
 * following request that were read early are kept for it. The stream has a single deadline, set
 * anew for waiting, receiving and sending, and switched off while the handler runs.
 */
#include "server/http1_session.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/status.hpp>

#include "pellora_sync_server/logging.hpp"
#include "server/body_reader.hpp"
#include "server/connection_limits.hpp"

namespace pellora_sync_server {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
// Errors come back as the first tuple element instead of being thrown, so each wait checks its
// own.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

std::string lower(std::string_view text) {
  std::string out(text);
  // The parameter is an unsigned char because tolower is undefined for negative values other than
  // EOF.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

Request to_request(const http::request<http::string_body>& message) {
  Request request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  // Beast codes the version as major times ten plus minor, so 10 is HTTP/1.0; other values are
  // reported as 1.1.
  request.version = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  for (const auto& field : message) request.headers.emplace_back(lower(field.name_string()), std::string(field.value()));
  return request;
}

// Waits for the first byte of the next request; a stop request ends the wait.
// The request's deadline starts at its first byte; for the first request that
// was during the protocol detection, whose deadline still runs.
asio::awaitable<bool> await_next_request(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
                                         GracefulStop& stop, const ServerLimits& limits, bool first) {
  // Bytes left from the previous read already begin the next request, so there is nothing to wait
  // for.
  if (buffer.size() > 0) {
    if (!first) stream.expires_after(limits.request_timeout);
    co_return true;
  }
  if (stop.requested()) co_return false;
  // Cancelling makes the read below fail, so a stop ends an idle connection at once.
  stop.on_request([&stream] { stream.socket().cancel(); });
  stream.expires_after(limits.idle_timeout);
  stop.set_idle(true);
  auto [error, count] = co_await stream.async_read_some(buffer.prepare(4096), kNoThrow);
  stop.set_idle(false);
  // From here a stop no longer interrupts: the request is answered first, and the session loop
  // then sees the flag.
  stop.on_request(nullptr);
  if (error) co_return false;
  stream.expires_after(limits.request_timeout);
  // The parser sees the new bytes only once they are committed.
  buffer.commit(count);
  co_return true;
}

// Writes everything, allowing `timeout` for each piece the client accepts: a
// client that stops reading loses its connection, a slow one keeps it.
template <class Buffers>
asio::awaitable<bool> send_all(boost::beast::tcp_stream& stream, const Buffers& buffers,
                               std::chrono::milliseconds timeout) {
  boost::beast::buffers_suffix<Buffers> rest(buffers);
  while (asio::buffer_size(rest) > 0) {
    stream.expires_after(timeout);
    auto [error, count] = co_await stream.async_write_some(rest, kNoThrow);
    if (error) co_return false;
    rest.consume(count);
  }
  // Otherwise the last piece's deadline would run on into the next file read.
  stream.expires_never();
  co_return true;
}

// Sends the file's bytes after its prefix.
asio::awaitable<bool> write_file_rest(boost::beast::tcp_stream& stream, const FileBody& body,
                                      std::chrono::milliseconds timeout) {
  // The prefix went out with the head, so reading starts behind it. With a length of 100, a prefix
  // of 30 and a chunk size of 50, the pieces are 50 and 20 bytes.
  std::uint64_t sent = body.prefix.size();
  std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(body.chunk_size, body.length - sent)));
  while (sent < body.length) {
    std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), body.length - sent));
    std::span<char> piece(chunk.data(), size);
    Status read = co_await read_body_chunk(body, sent, piece);
    if (!read) {
      server_log().error("{}: {}", read.error().message, read.error().cause);
      co_return false;
    }
    if (!co_await send_all(stream, asio::buffer(piece.data(), piece.size()), timeout)) co_return false;
    sent += size;
  }
  co_return true;
}

// The status line and header fields, names as given (lower case).
std::string head_text(const Response& response, unsigned version, bool keep_alive) {
  auto reason = http::obsolete_reason(static_cast<http::status>(response.status));
  std::string head = version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  head += std::to_string(response.status) + " " + std::string(reason.data(), reason.size()) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  // Tells the client where the response ends on a connection that stays open. A HEAD response
  // states the length of the body it leaves out.
  if (!status_has_no_content(response.status)) head += "content-length: " + std::to_string(body_length(response)) + "\r\n";
  if (!keep_alive) head += "connection: close\r\n";
  return head + "\r\n";
}

// Writes the head and, unless `head_only`, the body; the head and the body's
// first bytes go out together. False when the connection broke.
asio::awaitable<bool> write_response(boost::beast::tcp_stream& stream, Response response, unsigned version,
                                     bool keep_alive, bool head_only, std::chrono::milliseconds timeout) {
  std::string head = head_text(response, version, keep_alive);
  bool with_body = !head_only && !status_has_no_content(response.status);
  const FileBody* file = std::get_if<FileBody>(&response.body);
  std::string_view first_bytes;
  if (with_body) first_bytes = file ? std::string_view(file->prefix) : *body_text(response);
  // These only point at the bytes; `head` and `response` stay in this coroutine's frame until the
  // writing is done.
  std::array<asio::const_buffer, 2> pieces{asio::buffer(head), asio::buffer(first_bytes)};
  if (!co_await send_all(stream, pieces, timeout)) co_return false;
  if (!with_body || !file) co_return true;
  co_return co_await write_file_rest(stream, *file, timeout);
}

}  // namespace

asio::awaitable<void> serve_http1(boost::beast::tcp_stream stream, boost::beast::flat_buffer buffer,
                                  Handler handler, std::shared_ptr<GracefulStop> stop, ServerLimits limits) {
  for (bool first = true; co_await await_next_request(stream, buffer, *stop, limits, first); first = false) {
    // A parser handles one message, so each request gets a new one.
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kRequestBodyLimit);
    auto [error, count] = co_await http::async_read(stream, buffer, parser, kNoThrow);
    if (error) break;
    stream.expires_never();
    const auto& message = parser.get();
    bool head_only = message.method() == http::verb::head;
    // Copied, because `message` is read again after the handler has taken the request.
    Request request = to_request(message);
    Response response = co_await handler(std::move(request));
    // Decided after the handler, so a stop that came while it ran is announced with "connection:
    // close".
    bool keep_alive = message.keep_alive() && !stop->requested();
    if (!co_await write_response(stream, std::move(response), message.version(), keep_alive, head_only,
                                 limits.send_timeout)) {
      break;
    }
    // Asked again, since a stop may have come while the response was being written.
    if (!keep_alive || stop->requested()) break;
  }
  boost::beast::error_code ignored;
  // Errors do not matter here: a passed deadline has already closed the socket.
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  stream.socket().close(ignored);
}

}  // namespace pellora_sync_server
