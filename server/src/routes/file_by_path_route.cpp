/*
 * Answers a download whose path is taken from the request target's query. The text check comes
 * first, then the awaited open, and the opened file is handed to the ranged answer. A refused text
 * is answered with a bare 404, while a refusal from the open goes through the download refusal
 * rules.
 */
#include "routes/file_by_path_route.hpp"

#include "pellora_sync_server/logging.hpp"
#include "data/shared_file.hpp"
#include "http/query_param.hpp"
#include "http/ranged_answer.hpp"
#include "routes/shared_file_opening.hpp"

namespace pellora_sync_server {

boost::asio::awaitable<Response> serve_file_by_path(std::shared_ptr<const SharedFolder> shared_dir,
                                                    bool allow_linked_folders, std::shared_ptr<const EntityTagKey> tags,
                                                    Request request) {
  std::optional<std::string> path = extract_path_param(request.target);
  // A target without a usable path parameter ends here, before any lookup.
  if (!path) co_return empty_response(400);
  PELLORA_LOG_DEBUG(server_log(), "download request for path: {}", quoted_form(*path));

  // The text rules need no disk.
  Result<RequestedFile> requested = download_request(*path);
  if (!requested) {
    PELLORA_LOG_DEBUG(server_log(), "download rejected for {}: {}", quoted_form(*path), requested.error().message);
    co_return empty_response(404);
  }
  // Named: GCC 12 destroys a temporary argument of a coroutine inside co_await twice.
  FilePolicy policy = download_policy(allow_linked_folders);
  SharedFile download = co_await open_shared_file_soon(std::move(shared_dir), std::move(requested.value()), policy);
  // Null means the file was not opened, and then the refusal is there to be read; the two are
  // alternatives.
  const FoundFile* ready = download.found();
  if (!ready) {
    PELLORA_LOG_DEBUG(server_log(), "download rejected for {}: {}", quoted_form(*path), download.refusal()->message);
    co_return refusal_answer(*download.refusal(), FileRules::download);
  }
  // The reference is used only while `download` is still alive in this frame.
  const OpenedFile& file = ready->opened;
  PELLORA_LOG_DEBUG(server_log(), "serving {} bytes from {}", file.size, quoted_form(path_text(ready->canonical)));
  co_return ranged_file_answer(file, request, {{"content-type", "application/octet-stream"}}, *tags);
}

}  // namespace pellora_sync_server
