#include "routes/files_route.hpp"

#include "pellora_sync_server/listing.hpp"
#include "pellora_sync_server/logging.hpp"
#include "data/file_system.hpp"

namespace pellora_sync_server {
std::shared_ptr<ListingScans> make_listing_scans(std::filesystem::path shared_dir,
                                                std::vector<std::string> selected_roots, bool allow_linked_folders) {
  return std::make_shared<ListingScans>([=]() -> Result<ScannedListing> {
    auto files = list_shared_files(shared_dir, allow_linked_folders);
    if (!files) return files.error();
    std::vector<ListedFile> kept = filter_by_selected_roots(std::move(files).value(), selected_roots);
    ScannedListing listing{listed_files_json(kept), kept.size(), 0};
    for (const ListedFile& file : kept) listing.bytes += file.size;
    return listing;
  });
}

boost::asio::awaitable<Response> serve_file_list(std::shared_ptr<ListingScans> scans, Request request) {
  std::shared_ptr<ListingScans::Admission> admission = scans->admit(request.peer, request.connection);
  if (!admission) {
    server_log().debug("refused a listing for {}: too many in flight", request.peer.to_string());
    co_return Response{429, {{"retry-after", "1"}}, std::string()};
  }
  Result<ListingText> listing = co_await scans->next_answer();
  if (!listing) {
    server_log().debug("can't list files: {}", listing.error().message);
    co_return Response{500, {{"content-type", "text/plain; charset=utf-8"}}, std::string("can't list files")};
  }
  ListingText answer = scans->hold(std::move(listing).value(), std::move(admission));
  ListedTotals totals{answer->files, answer->bytes};
  co_return Response{200, {{"content-type", "application/json"}}, SharedText(answer, &answer->json), totals};
}

}  // namespace pellora_sync_server
