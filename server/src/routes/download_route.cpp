/*
 * Answers a download in two stages: the path's text is checked first, and a path that passes is
 * then opened through an awaited lookup. A refusal from either stage is turned into an answer
 * under the same download rules. An opened file goes to the ranged answer together with the
 * request and the tags.
 */
#include "routes/download_route.hpp"

#include "pellora_sync_server/logging.hpp"
#include "data/shared_file.hpp"
#include "http/ranged_answer.hpp"
#include "routes/shared_file_opening.hpp"

namespace pellora_sync_server {

boost::asio::awaitable<Response> serve_download(std::shared_ptr<const SharedFolder> shared_folder,
                                                bool allow_linked_folders, std::shared_ptr<const EntityTagKey> tags,
                                                Request request) {
  if (!request.path_param) co_return empty_response(400);
  // Moved out of the request, so everything below reads this local; request.path_param is left
  // with a moved-from string.
  std::string path = std::move(*request.path_param);
  PELLORA_LOG_DEBUG(server_log(), "download request for path: {}", quoted_form(path));

  // The text rules need no disk.
  Result<RequestedFile, Refusal> requested = download_request(path);
  if (!requested) {
    PELLORA_LOG_DEBUG(server_log(), "download rejected for {}: {}", quoted_form(path), requested.error().message);
    co_return refusal_answer(requested.error(), FileRules::download);
  }
  // Where the file lies is named for the debug line alone.
  const bool debug = server_log().should_log(spdlog::level::debug);
  std::filesystem::path where;
  // Named: GCC 12 destroys a temporary argument of a coroutine inside co_await twice.
  FilePolicy policy = download_policy(allow_linked_folders);
  // `debug` was read once before this wait, so the pointer passed here and the line that prints
  // `where` agree even if the log level changes meanwhile.
  LookupOutcome download = co_await open_without_blocking(std::move(shared_folder), std::move(requested).value(),
                                                          policy, debug ? &where : nullptr);
  if (!download) {
    PELLORA_LOG_DEBUG(server_log(), "download rejected for {}: {}", quoted_form(path), download.error().message);
    co_return refusal_answer(download.error(), FileRules::download);
  }
  // Refers into `download`, which stays in the coroutine frame until the answer is made.
  const OpenedFile& file = download.value();
  if (debug) server_log().debug("serving {} bytes from {}", file.size, quoted_form(path_text(where)));
  co_return ranged_file_answer(file, request, {{"content-type", "application/octet-stream"}}, std::move(path), *tags);
}

}  // namespace pellora_sync_server
