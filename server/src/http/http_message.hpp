#pragma once
// The transport-neutral request and answer that the HTTP/1.1 and HTTP/2
// sessions hand to the router, so both protocols reach the same routes.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "data/file_handle.hpp"
#include "pellora_sync_server/sharing_activity.hpp"

namespace pellora_sync_server {

class ConnectionControl;

using HeaderList = std::vector<std::pair<std::string, std::string>>;  // names in lower case

// The methods the routes tell apart; any other is `other`.
enum class Method { get, head, options, other };

// What the request builder read from a request, once: the routes and layers
// read these facts and never the text again.
struct Request {
  Method method = Method::other;
  std::string method_name;  // as sent, for the log
  std::string target;       // as sent: path and raw query, for the log
  std::size_t path_size = 0;  // the path is the target's first `path_size` bytes; "?" and the query follow
  std::optional<std::string> path_param;  // the query's `path` parameter, decoded (extract_path_param)
  std::string version;      // "HTTP/1.1", "HTTP/2.0"
  HeaderList headers;
  boost::asio::ip::address peer;  // the client's address
  // The connection it came on, which a route may close to free what the
  // connection holds; none for a request made outside a session.
  std::shared_ptr<ConnectionControl> connection;
};

// The one request builder of both sessions. An empty request from `connection`.
Request new_request(std::string version, std::shared_ptr<ConnectionControl> connection);
// The method as a parser read it: `name` as sent, `method` what it stands for.
void set_request_method(Request& request, Method method, std::string_view name);
// The target as sent, split into its facts.
void set_request_target(Request& request, std::string_view target);
// Adds a field as received. HTTP/2 gives the method and target as its
// pseudo-header fields ":method" and ":path", read as the two calls above read
// them; other pseudo-header fields are dropped; any other name is kept in lower case.
void add_request_field(Request& request, std::string_view name, std::string_view value);

// The target's path, without its query.
inline std::string_view request_path(const Request& request) {
  return std::string_view(request.target).substr(0, request.path_size);
}

// A stretch of an open file, sent from the handle it was opened with.
// Constructors rather than aggregate initialisation: the watcher's members are
// left out where answers are made.
struct FileBody {
  FileBody() = default;
  FileBody(std::shared_ptr<FileHandle> file, std::uint64_t offset, std::uint64_t length)
      : file(std::move(file)), offset(offset), length(length) {}

  std::shared_ptr<FileHandle> file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  // What the answer knows of the file, so no layer reads it back from the header text.
  std::uint64_t file_size = 0;  // the whole file's, whatever stretch is sent
  std::string requested;        // the file as the client named it
  std::shared_ptr<TransferTicket> transfer;  // told how far the body got; none when nobody watches
};

// Text that many answers share (one listing for every request that waited for
// the same scan), sent without a copy per answer.
using SharedText = std::shared_ptr<const std::string>;

// What a listing answer holds.
struct ListedTotals {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

struct Response {
  using Body = std::variant<std::string, FileBody, SharedText>;
  Response() = default;
  Response(unsigned status, HeaderList headers, Body body, std::optional<ListedTotals> listed = std::nullopt)
      : status(status), headers(std::move(headers)), body(std::move(body)), listed(listed) {}

  unsigned status = 200;
  HeaderList headers;
  Body body;
  std::optional<ListedTotals> listed;  // for a listing
};

using Handler = std::function<boost::asio::awaitable<Response>(Request)>;

// What a layer calls next. Shared, so that calling the layer copies a pointer
// rather than every handler below it.
using NextHandler = std::shared_ptr<const Handler>;

// A handler that answers with `step(next, request)`, `next` being `inner`.
template <class Step>
Handler layered(Handler inner, Step step) {
  return [next = std::make_shared<const Handler>(std::move(inner)), step = std::move(step)](Request request) {
    return step(next, std::move(request));
  };
}

// The first value of header `name` (lower case), if present.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

std::uint64_t body_length(const Response& response);

// The body's bytes when it is text (not a file).
std::optional<std::string_view> body_text(const Response& response);

// Whether the status forbids a body and a content length (1xx, 204, 304).
bool status_has_no_content(unsigned status);

Response empty_response(unsigned status);

}  // namespace pellora_sync_server
