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

struct Download {
  std::optional<Error> rejection;  // by the download path resolution
  std::filesystem::path file;      // the resolved file
  std::optional<FileBody> body;    // none when it could not be read
  std::string read_error;
};

// Blocks: resolves, opens and reads the first chunk.
Download prepare_download(const std::filesystem::path& shared_dir, const std::string& path,
                          bool allow_linked_folders) {
  Download download;
  Result<std::filesystem::path> resolved = resolve_download_path(shared_dir, path, allow_linked_folders);
  if (!resolved) {
    download.rejection = resolved.error();
    return download;
  }
  download.file = std::move(resolved).value();
  std::error_code error;
  std::optional<OpenedFile> opened = open_for_reading(download.file, error);
  if (!opened) {
    download.read_error = error.message();
    return download;
  }
  FileBody body{opened->handle, 0, opened->size, kDownloadChunkSize, {}};
  body.prefix.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kDownloadChunkSize, opened->size)));
  std::size_t count = read_at(*opened->handle, 0, body.prefix, error);
  if (error || count < body.prefix.size()) {
    download.read_error = error ? error.message() : "file got shorter while being read";
    return download;
  }
  download.body = std::move(body);
  return download;
}

}  // namespace

std::shared_ptr<ListingScans> make_listing_scans(std::filesystem::path shared_dir,
                                                std::vector<std::string> selected_roots, bool allow_linked_folders) {
  return std::make_shared<ListingScans>([=]() -> Result<std::string> {
    auto files = list_shared_files(shared_dir, allow_linked_folders);
    if (!files) return files.error();
    return listed_files_json(filter_by_selected_roots(std::move(files).value(), selected_roots));
  });
}

boost::asio::awaitable<Response> serve_file_list(std::shared_ptr<ListingScans> scans) {
  Result<ListingText> listing = co_await scans->next_answer();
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

  // Resolution, opening and the first chunk in one trip to the blocking pool:
  // most library files are small, and each trip costs two thread hand-overs.
  auto prepare = [&]() -> Result<Download> { return prepare_download(shared_dir, *path, allow_linked_folders); };
  Result<Download> download = co_await on_blocking_pool(std::move(prepare));
  if (!download) {
    server_log().debug("failed to read file for {}: {}", quoted_form(*path), download.error().message);
    co_return empty_response(404);
  }
  Download& ready = download.value();
  if (ready.rejection) {
    server_log().debug("download rejected for {}: {}", quoted_form(*path), ready.rejection->message);
    co_return empty_response(404);
  }
  if (!ready.body) {
    server_log().debug("failed to read file {}: {}", quoted_form(path_text(ready.file)), ready.read_error);
    co_return empty_response(404);
  }
  server_log().debug("serving {} bytes from {}", ready.body->length, quoted_form(path_text(ready.file)));
  co_return Response{200, {{"content-type", "application/octet-stream"}}, std::move(*ready.body)};
}

}  // namespace pellora_sync_server
