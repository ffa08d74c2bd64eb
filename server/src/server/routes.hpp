#pragma once
// The two library routes: the listing and the download by path.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "server/http_message.hpp"
#include "server/listing_scans.hpp"
#include "data/shared_folder.hpp"

namespace pellora_sync_server {

// The scans of GET /files for one configuration: the shareable library narrowed
// to the selected roots, as compact JSON.
std::shared_ptr<ListingScans> make_listing_scans(std::filesystem::path shared_dir,
                                                std::vector<std::string> selected_roots, bool allow_linked_folders);

// GET /files: the answer of the next scan; refused (429) while `peer` has as
// many listing answers in flight as it may.
boost::asio::awaitable<Response> serve_file_list(std::shared_ptr<ListingScans> scans,
                                                 boost::asio::ip::address peer);

// GET /file-by-path?path=…: one file that passes the download path resolution,
// streamed from the handle it was opened with.
boost::asio::awaitable<Response> serve_file_by_path(std::shared_ptr<const SharedFolder> shared_dir,
                                                    bool allow_linked_folders, Request request);

}  // namespace pellora_sync_server
