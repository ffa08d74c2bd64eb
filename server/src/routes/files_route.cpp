/*
 * Builds the scan that lists the shared files as JSON, and serves requests from it. A request is
 * admitted, paced, made to wait for a scan and then answered with a text that carries its
 * admission along. The shared ListingScans object holds the limits and the newest text, so the
 * order of these calls matters.
 */
#include "routes/files_route.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "pellora_sync_server/listing.hpp"
#include "pellora_sync_server/logging.hpp"
#include "data/listing_threads.hpp"

namespace pellora_sync_server {
std::shared_ptr<ListingScans> make_listing_scans(std::filesystem::path shared_dir,
                                                std::vector<std::string> selected_roots, bool allow_linked_folders) {
  // Captures copies, since the scan is stored and runs long after this call has returned.
  return std::make_shared<ListingScans>([=]() -> Result<ScannedListing> {
    auto files = list_shared_files_on(shared_dir, allow_linked_folders, request_scan_threads());
    if (!files) return files.error();
    std::vector<ListedFile> kept = filter_by_selected_roots(std::move(files).value(), selected_roots);
    // Both totals cover the files kept by the selected roots, not the whole folder.
    ScannedListing listing{listed_files_json(kept), kept.size(), 0};
    for (const ListedFile& file : kept) listing.bytes += file.size;
    return listing;
  });
}

namespace {

Response listing_answer(ListingText answer) {
  ListedTotals totals{answer->files, answer->bytes};
  // The body points at the JSON inside the shared listing, so the text is not copied, and keeping
  // `answer` alive also keeps the admission bound to it.
  return Response{200, {{"content-type", "application/json"}}, SharedText(answer, &answer->json), totals};
}

}  // namespace

boost::asio::awaitable<Response> serve_file_list(std::shared_ptr<ListingScans> scans, Request request) {
  // Owns one slot of the address: each return or throw below gives it back by destroying the
  // admission, unless hold() has tied it to the text.
  std::shared_ptr<ListingScans::Admission> admission = scans->admit(request.peer, request.connection);
  if (!admission) {
    server_log().debug("refused a listing for {}: too many in flight", request.peer.to_string());
    co_return Response{429, {{"retry-after", "1"}}, std::string()};
  }
  // HEAD sends no body: the newest text tells its length as well as a scan would.
  if (request.method == Method::head) {
    if (ListingText fresh = scans->fresh_text()) co_return listing_answer(scans->hold(std::move(fresh), std::move(admission)));
  }
  co_await scans->pace(request.peer);
  // A cancelled wait comes back as an ordinary error, so the cancellation check has to come before
  // the error is turned into a 500.
  Result<ListingText> listing = co_await scans->next_answer();
  // A request that went away has nobody to answer: not a failure, so no 500.
  if ((co_await boost::asio::this_coro::cancellation_state).cancelled() != boost::asio::cancellation_type::none) {
    throw boost::system::system_error(boost::asio::error::operation_aborted);
  }
  if (!listing) {
    server_log().debug("can't list files: {}", listing.error().message);
    co_return Response{500, {{"content-type", "text/plain; charset=utf-8"}}, std::string("can't list files")};
  }
  // Reached only by a successful scan; a failed one, or a HEAD served from the fresh text, does
  // not set the address's pause.
  scans->answered(request.peer);
  ListingText answer = scans->hold(std::move(listing).value(), std::move(admission));
  co_return listing_answer(std::move(answer));
}

}  // namespace pellora_sync_server
