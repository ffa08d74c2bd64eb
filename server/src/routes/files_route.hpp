#pragma once
// GET /files: the shareable library of one configuration, as JSON.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "http/http_message.hpp"
#include "routes/listing_scans.hpp"

namespace pellora_sync_server {

// The scans of GET /files for one configuration: the shareable library narrowed
// to the selected roots, as compact JSON.
std::shared_ptr<ListingScans> make_listing_scans(std::filesystem::path shared_dir,
                                                std::vector<std::string> selected_roots, bool allow_linked_folders);

// GET /files: the answer of the next scan; refused (429) while the client's
// address has as many listing answers in flight as it may.
boost::asio::awaitable<Response> serve_file_list(std::shared_ptr<ListingScans> scans, Request request);

}  // namespace pellora_sync_server
