/*
 * Produces the answers of the listing and download routes. A listing request first needs an
 * admission for its peer, then waits for a scan and sends the text that scan built. A download
 * takes its path from the request target, resolves and opens the file on the blocking pool, and
 * leaves the body to ranged_file_answer. Causes of failure go to the debug log, while the client
 * sees just a status or a fixed text.
 */
#include "server/routes.hpp"

#include "pellora_sync_server/listing.hpp"
#include "pellora_sync_server/logging.hpp"
#include "data/file_system.hpp"
#include "server/blocking.hpp"
#include "data/shared_file.hpp"
#include "server/query_param.hpp"
#include "server/ranged_answer.hpp"

namespace pellora_sync_server {
std::shared_ptr<ListingScans> make_listing_scans(std::filesystem::path shared_dir,
                                                std::vector<std::string> selected_roots, bool allow_linked_folders) {
  // Captures copies, because the scans run after this function has returned.
  return std::make_shared<ListingScans>([=]() -> Result<ScannedListing> {
    auto files = list_shared_files(shared_dir, allow_linked_folders);
    if (!files) return files.error();
    std::vector<ListedFile> kept = filter_by_selected_roots(std::move(files).value(), selected_roots);
    // Totals cover only the files kept by the root filter, matching the JSON: two files of 100 and
    // 250 bytes give files 2 and bytes 350.
    ScannedListing listing{listed_files_json(kept), kept.size(), 0};
    for (const ListedFile& file : kept) listing.bytes += file.size;
    return listing;
  });
}

boost::asio::awaitable<Response> serve_file_list(std::shared_ptr<ListingScans> scans,
                                                 boost::asio::ip::address peer) {
  // Asked for before the wait, so a refused peer never joins the queue for a scan.
  std::shared_ptr<ListingScans::Admission> admission = scans->admit(peer);
  if (!admission) {
    server_log().debug("refused a listing for {}: too many in flight", peer.to_string());
    co_return Response{429, {{"retry-after", "1"}}, std::string()};
  }
  Result<ListingText> listing = co_await scans->next_answer();
  if (!listing) {
    server_log().debug("can't list files: {}", listing.error().message);
    co_return Response{500, {{"content-type", "text/plain; charset=utf-8"}}, std::string("can't list files")};
  }
  // The admission moves on with the listing instead of ending with this coroutine.
  ListingText answer = ListingScans::holding(std::move(listing).value(), std::move(admission));
  ListedTotals totals{answer->files, answer->bytes};
  // The body points at the JSON inside the shared answer, with the answer passed along as its
  // owner.
  co_return Response{200, {{"content-type", "application/json"}}, SharedText(answer, &answer->json), totals};
}

boost::asio::awaitable<Response> serve_file_by_path(std::shared_ptr<const SharedFolder> shared_dir,
                                                    bool allow_linked_folders, Request request) {
  std::optional<std::string> path = extract_path_param(request.target);
  if (!path) co_return empty_response(400);
  server_log().debug("download request for path: {}", quoted_form(*path));

  // Resolution and opening in one trip to the blocking pool.
  auto open = [&]() -> Result<SharedFile> {
    Result<RequestedFile> requested = download_request(*path);
    // An unacceptable path counts as a rejection, not a read failure: it returns a SharedFile with
    // nothing opened and the reason filled in.
    if (!requested) return SharedFile{std::nullopt, {}, requested.error(), {}};
    return open_shared_file(*shared_dir, requested.value(), download_policy(allow_linked_folders));
  };
  // The lambda refers to this coroutine's locals, so the frame has to outlive the work on the
  // pool.
  Result<SharedFile> download = co_await on_blocking_pool(std::move(open));
  if (!download) {
    server_log().debug("failed to read file for {}: {}", quoted_form(*path), download.error().message);
    co_return empty_response(404);
  }
  const SharedFile& ready = download.value();
  // Whoever returns a SharedFile without an opened file must set its rejection, which is
  // dereferenced here. The reply is the same 404 as for a failed read.
  if (!ready.opened) {
    server_log().debug("download rejected for {}: {}", quoted_form(*path), ready.rejection->message);
    co_return empty_response(404);
  }
  const OpenedFile& file = *ready.opened;
  server_log().debug("serving {} bytes from {}", file.size, quoted_form(path_text(ready.canonical)));
  co_return ranged_file_answer(file, request, {{"content-type", "application/octet-stream"}});
}

}  // namespace pellora_sync_server
