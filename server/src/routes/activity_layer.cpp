#include "routes/activity_layer.hpp"

#include <charconv>

#include "http/query_param.hpp"
#include "routes/file_route.hpp"

namespace pellora_sync_server {
namespace {

// The file as the client named it: the path parameter of /file-by-path, the
// names below /file.
std::string requested_path(std::string_view target) {
  std::string_view path = target_path(target);
  if (path == "/file-by-path") return extract_path_param(target).value_or("");
  auto names = static_path_names(path.substr(std::min<std::size_t>(path.size(), 5)));
  std::string joined;
  for (const std::string& name : names.value_or(std::vector<std::string>{})) {
    if (!joined.empty()) joined += '/';
    joined += name;
  }
  return joined;
}

// The whole file's size: what a 206 names after the "/" of content-range, else
// the body itself.
std::uint64_t file_size(const Response& response, const FileBody& body) {
  std::uint64_t size = body.offset + body.length;
  if (auto range = find_header(response.headers, "content-range")) {
    std::string_view text = range->substr(std::min(range->size(), range->rfind('/') + 1));
    std::from_chars(text.data(), text.data() + text.size(), size);
  }
  return size;
}

boost::asio::awaitable<Response> watched(std::shared_ptr<SharingActivityBoard> board, NextHandler inner,
                                         Request request) {
  std::string peer = request.peer.to_string();
  std::string target = request.target;
  bool head_only = request.method == Method::head;
  Response response = co_await (*inner)(std::move(request));
  if (response.listed) board->listed(peer, response.listed->files, response.listed->bytes);
  if (auto* body = std::get_if<FileBody>(&response.body); body && !head_only) {
    body->transfer =
        board->transfer_started(peer, requested_path(target), body->offset, body->length, file_size(response, *body));
  }
  co_return response;
}

}  // namespace

Handler with_sharing_activity(std::shared_ptr<SharingActivityBoard> board, Handler inner) {
  return layered(std::move(inner), [board = std::move(board)](NextHandler next, Request request) {
    return watched(board, std::move(next), std::move(request));
  });
}

}  // namespace pellora_sync_server
