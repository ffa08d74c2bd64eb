#pragma once
// The download route, GET /file-by-path: one file of the listing, found by its
// path below the shared folder.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "data/shared_folder.hpp"
#include "http/entity_tag_key.hpp"
#include "http/http_message.hpp"

namespace pellora_sync_server {

// GET /file-by-path?path=…: one file that passes the download path resolution,
// streamed from the handle it was opened with.
boost::asio::awaitable<Response> serve_download(std::shared_ptr<const SharedFolder> shared_folder,
                                                bool allow_linked_folders, std::shared_ptr<const EntityTagKey> tags,
                                                Request request);

}  // namespace pellora_sync_server
