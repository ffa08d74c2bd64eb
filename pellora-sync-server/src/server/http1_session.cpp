/*
 * Serves HTTP/1 requests one after another on a single connection, as coroutines. In each turn
 * serve_http1 waits for a first byte, reads the whole request, passes it to the handler and writes
 * the response, then goes round again or closes. The buffer lives across turns because a read may
 * already take in bytes of the next request. A stop request interrupts only the idle wait: a
 * request already begun is still answered, and the connection closes after it.
 */
#include "server/http1_session.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "pellora_sync_server/logging.hpp"
#include "server/body_reader.hpp"
#include "server/connection_limits.hpp"

namespace pellora_sync_server {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
// With this token a failed operation hands back its error code in a tuple instead of throwing, so
// the code after each await has to check it.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Header names are lowered because HTTP ignores their case, so later lookups need to compare one
// form only. A repeated header stays as separate entries.
Request to_request(const http::request<http::string_body>& message) {
  Request request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  request.version = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  for (const auto& field : message) request.headers.emplace_back(lower(field.name_string()), std::string(field.value()));
  return request;
}

// Waits for the first byte of the next request; a stop request ends the wait.
asio::awaitable<bool> await_next_request(boost::beast::tcp_stream& stream, boost::beast::flat_buffer& buffer,
                                         GracefulStop& stop) {
  // Bytes left from the last read already belong to the next request; waiting for more could stall
  // on a client that has sent everything.
  if (buffer.size() > 0) co_return true;
  if (stop.requested()) co_return false;
  stop.on_request([&stream] { stream.socket().cancel(); });
  stream.expires_after(kIdleTimeout);
  auto [error, count] = co_await stream.async_read_some(buffer.prepare(4096), kNoThrow);
  // Taken away before the error check, on every path: the callback refers to this stream and would
  // otherwise cancel a request in progress.
  stop.on_request(nullptr);
  if (error) co_return false;
  buffer.commit(count);
  co_return true;
}

// Sends the file through one reused buffer: a length of 600 with a chunk size of 256 goes out as
// 256, 256 and 88 bytes. A failed read returns false like a broken connection, since the
// content-length already sent can no longer be met.
asio::awaitable<bool> write_file_body(boost::beast::tcp_stream& stream, const FileBody& body) {
  std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(body.chunk_size, body.length)));
  for (std::uint64_t sent = 0; sent < body.length;) {
    std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), body.length - sent));
    std::span<char> piece(chunk.data(), size);
    Status read = co_await read_body_chunk(body, sent, piece);
    if (!read) {
      server_log().error("{}: {}", read.error().message, read.error().cause);
      co_return false;
    }
    auto [error, written] = co_await asio::async_write(stream, asio::buffer(piece.data(), piece.size()), kNoThrow);
    if (error) co_return false;
    sent += size;
  }
  co_return true;
}

// Writes the head and, unless `head_only`, the body. False when the connection broke.
asio::awaitable<bool> write_response(boost::beast::tcp_stream& stream, Response response, unsigned version,
                                     bool keep_alive, bool head_only) {
  http::response<http::empty_body> head(static_cast<http::status>(response.status), version);
  for (const auto& [name, value] : response.headers) head.set(name, value);
  // Set for HEAD as well, so that the answer states the size a GET would send.
  if (!status_has_no_content(response.status)) head.set("content-length", std::to_string(body_length(response)));
  if (!keep_alive) head.set("connection", "close");
  http::response_serializer<http::empty_body> serializer(head);
  auto [error, count] = co_await http::async_write_header(stream, serializer, kNoThrow);
  if (error) co_return false;
  if (head_only || status_has_no_content(response.status)) co_return true;
  if (const auto* text = std::get_if<std::string>(&response.body)) {
    auto [write_error, written] = co_await asio::async_write(stream, asio::buffer(*text), kNoThrow);
    co_return !write_error;
  }
  co_return co_await write_file_body(stream, std::get<FileBody>(response.body));
}

}  // namespace

asio::awaitable<void> serve_http1(boost::beast::tcp_stream stream, boost::beast::flat_buffer buffer,
                                  Handler handler, std::shared_ptr<GracefulStop> stop) {
  while (co_await await_next_request(stream, buffer, *stop)) {
    // A parser takes a single message, so each turn needs a new one.
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kRequestBodyLimit);
    stream.expires_after(kRequestTimeout);
    auto [error, count] = co_await http::async_read(stream, buffer, parser, kNoThrow);
    if (error) break;
    // The time limit covers reading the request only; a slow handler or a long download must not
    // be cut off by it.
    stream.expires_never();
    const auto& message = parser.get();
    bool head_only = message.method() == http::verb::head;
    Request request = to_request(message);
    Response response = co_await handler(std::move(request));
    bool keep_alive = message.keep_alive() && !stop->requested();
    if (!co_await write_response(stream, std::move(response), message.version(), keep_alive, head_only)) break;
    // The stop is asked for again because it may have come while the response was being written.
    if (!keep_alive || stop->requested()) break;
  }
  boost::beast::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  stream.socket().close(ignored);
}

}  // namespace pellora_sync_server
