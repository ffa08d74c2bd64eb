/*
 * Answers the file list and the download by path. Both hand their blocking file system work to a
 * pool and await the result, so the threads that serve connections are not held up by the disk. A
 * download makes two such trips, one to resolve the path and one to open the file. Clients see a
 * status and at most a fixed text, while the reason for a failure goes to the debug log.
 */
#include "server/routes.hpp"

#include "pellora_sync_server/download_path.hpp"
#include "pellora_sync_server/listing.hpp"
#include "pellora_sync_server/logging.hpp"
#include "data/file_system.hpp"
#include "server/blocking.hpp"
#include "server/query_param.hpp"

namespace pellora_sync_server {
namespace {

// Downloads are streamed in larger pieces than the static files: fewer trips to
// the blocking pool for the same bytes.
constexpr std::size_t kDownloadChunkSize = 256 * 1024;

}  // namespace

boost::asio::awaitable<Response> serve_file_list(std::filesystem::path shared_dir,
                                                 std::vector<std::string> selected_roots,
                                                 bool allow_linked_folders) {
  // Capturing by reference works because the parameters live in the coroutine's frame, which stays
  // suspended until the pool has finished.
  auto list = [&]() -> Result<std::string> {
    auto files = list_shared_files(shared_dir, allow_linked_folders);
    if (!files) return files.error();
    return listed_files_json(filter_by_selected_roots(std::move(files).value(), selected_roots));
  };
  Result<std::string> listing = co_await on_blocking_pool(std::move(list));
  if (!listing) {
    server_log().debug("can't list files: {}", listing.error().message);
    co_return Response{500, {{"content-type", "text/plain; charset=utf-8"}}, std::string("can't list files")};
  }
  co_return Response{200, {{"content-type", "application/json"}}, std::move(listing).value()};
}

boost::asio::awaitable<Response> serve_file_by_path(std::filesystem::path shared_dir, bool allow_linked_folders,
                                                    Request request) {
  std::optional<std::string> path = extract_path_param(request.target);
  if (!path) co_return empty_response(400);
  server_log().debug("download request for path: {}", quoted_form(*path));

  auto resolve = [&] { return resolve_download_path(shared_dir, *path, allow_linked_folders); };
  Result<std::filesystem::path> resolved = co_await on_blocking_pool(std::move(resolve));
  if (!resolved) {
    server_log().debug("download rejected for {}: {}", quoted_form(*path), resolved.error().message);
    // A rejected path gets the same 404 as a file that cannot be opened, so the answer does not
    // tell the two apart.
    co_return empty_response(404);
  }
  const std::filesystem::path& file = resolved.value();

  auto open = [&]() -> Result<OpenedFile> {
    std::error_code error;
    auto result = open_for_reading(file, error);
    if (!result) return Error{error.message(), ""};
    return std::move(*result);
  };
  Result<OpenedFile> opened = co_await on_blocking_pool(std::move(open));
  if (!opened) {
    server_log().debug("failed to read file {}: {}", quoted_form(path_text(file)), opened.error().message);
    co_return empty_response(404);
  }
  server_log().debug("serving {} bytes from {}", opened.value().size, quoted_form(path_text(file)));
  // The body carries the open handle and the size that came with it, so the name is not looked up
  // again while streaming. A file of 600 KiB goes out in pieces of 256, 256 and 88 KiB.
  co_return Response{200,
                     {{"content-type", "application/octet-stream"}},
                     FileBody{opened.value().handle, 0, opened.value().size, kDownloadChunkSize}};
}

}  // namespace pellora_sync_server
