/*
 * Fills a request piece by piece and answers small questions about responses. After new_request,
 * the method and target arrive either through their own setters or as pseudo-header fields, which
 * add_request_field passes to the same setters. Field names are lowered once on the way in, so
 * find_header can compare them byte for byte.
 */
#include "http/http_message.hpp"

#include <algorithm>

#include "http/query_param.hpp"
#include "net/connection_control.hpp"

namespace pellora_sync_server {
namespace {

Method method_named(std::string_view name) {
  if (name == "GET") return Method::get;
  if (name == "HEAD") return Method::head;
  if (name == "OPTIONS") return Method::options;
  return Method::other;
}

// Changes ASCII letters only; std::tolower would depend on the locale and is undefined for
// negative char values.
std::string lower_case(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

}  // namespace

Request new_request(std::string version, std::shared_ptr<ConnectionControl> connection) {
  Request request;
  request.version = std::move(version);
  // Read before the next line moves the pointer away; `connection` must not be null.
  request.peer = connection->peer();
  request.connection = std::move(connection);
  return request;
}

void set_request_method(Request& request, Method method, std::string_view name) {
  request.method = method;
  request.method_name = std::string(name);
}

void set_request_target(Request& request, std::string_view target) {
  request.target = std::string(target);
  std::size_t question = target.find('?');
  // Without a "?" find gives npos, which min turns into the whole length. For "/a?path=b" the size
  // is 2, so request_path gives "/a", still percent-encoded.
  request.path_size = std::min(question, target.size());
  // The npos check has to come first: npos + 1 wraps to 0, and the whole target would be read as a
  // query.
  request.path_param = question == std::string_view::npos ? std::nullopt : query_path_param(target.substr(question + 1));
}

void add_request_field(Request& request, std::string_view name, std::string_view value) {
  if (name == ":method") {
    set_request_method(request, method_named(value), value);
  } else if (name == ":path") {
    set_request_target(request, value);
  } else if (!name.starts_with(':')) {
    // A repeated name gets an entry of its own, in the order received; find_header gives the
    // first.
    request.headers.emplace_back(lower_case(name), std::string(value));
  }
}

// The view points into `headers`, so it holds only while that list lives unchanged.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::uint64_t body_length(const Response& response) {
  if (std::optional<std::string_view> text = body_text(response)) return text->size();
  // Both text forms are handled above, so a file is the only alternative left and std::get finds
  // it.
  return std::get<FileBody>(response.body).length;
}

std::optional<std::string_view> body_text(const Response& response) {
  if (const auto* text = std::get_if<std::string>(&response.body)) return *text;
  if (const auto* shared = std::get_if<SharedText>(&response.body)) return std::string_view(**shared);
  return std::nullopt;
}

bool status_has_no_content(unsigned status) { return status < 200 || status == 204 || status == 304; }

Response empty_response(unsigned status) { return Response{status, {}, std::string()}; }

}  // namespace pellora_sync_server
