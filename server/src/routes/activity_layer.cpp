/*
 * Wraps a handler so that an activity board learns of its answers. The inner handler runs first; a
 * listing in its response is then reported with its counts, and a file body is given the board's
 * transfer object to carry along.
 */
#include "routes/activity_layer.hpp"

namespace pellora_sync_server {
namespace {

boost::asio::awaitable<Response> watched(std::shared_ptr<SharingActivityBoard> board, NextHandler inner,
                                         Request request) {
  // Both values are taken now because the request is moved into the inner handler.
  const boost::asio::ip::address peer = request.peer;
  const bool head_only = request.method == Method::head;
  Response response = co_await (*inner)(std::move(request));
  if (response.listed) board->listed(peer.to_string(), response.listed->files, response.listed->bytes);
  // An answer to HEAD sends no body, so a transfer started for it would never advance.
  if (auto* body = std::get_if<FileBody>(&response.body); body && !head_only) {
    // The answer says which file it sends and how large it is.
    body->transfer =
        board->transfer_started(peer.to_string(), std::move(body->requested), body->offset, body->length, body->file_size);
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
