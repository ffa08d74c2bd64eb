#include "routes/file_by_path_route.hpp"

#include "pellora_sync_server/logging.hpp"
#include "data/shared_file.hpp"
#include "http/query_param.hpp"
#include "http/ranged_answer.hpp"
#include "server/blocking.hpp"

namespace pellora_sync_server {

boost::asio::awaitable<Response> serve_file_by_path(std::shared_ptr<const SharedFolder> shared_dir,
                                                    bool allow_linked_folders, Request request) {
  std::optional<std::string> path = extract_path_param(request.target);
  if (!path) co_return empty_response(400);
  server_log().debug("download request for path: {}", quoted_form(*path));

  // Resolution and opening in one trip to the blocking pool.
  auto open = [&]() -> Result<SharedFile> {
    Result<RequestedFile> requested = download_request(*path);
    if (!requested) return SharedFile{std::nullopt, {}, requested.error(), {}};
    return open_shared_file(*shared_dir, requested.value(), download_policy(allow_linked_folders));
  };
  Result<SharedFile> download = co_await on_blocking_pool(std::move(open));
  if (!download) {
    server_log().debug("failed to read file for {}: {}", quoted_form(*path), download.error().message);
    co_return empty_response(404);
  }
  const SharedFile& ready = download.value();
  if (!ready.opened) {
    server_log().debug("download rejected for {}: {}", quoted_form(*path), ready.rejection->message);
    co_return empty_response(404);
  }
  const OpenedFile& file = *ready.opened;
  server_log().debug("serving {} bytes from {}", file.size, quoted_form(path_text(ready.canonical)));
  co_return ranged_file_answer(file, request, {{"content-type", "application/octet-stream"}});
}

}  // namespace pellora_sync_server
