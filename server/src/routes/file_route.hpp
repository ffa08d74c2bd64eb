#pragma once
// The static-file service behind `/file`: files below the shared folder with
// byte ranges and conditional requests, sent from the handle they were opened with.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "http/entity_tag_key.hpp"
#include "http/http_message.hpp"
#include "data/shared_folder.hpp"

namespace pellora_sync_server {

// The names of a URL path below the service's root: percent-decoded, empty and
// "." components skipped. None when it is not UTF-8 or holds "..", a "\", a NUL
// or a drive prefix.
std::optional<std::vector<std::string>> static_path_names(std::string_view url_path);

// Serves `url_path` (the part after "/file") for a GET or HEAD `request`.
boost::asio::awaitable<Response> serve_static_file(std::shared_ptr<const SharedFolder> shared_folder,
                                                   std::shared_ptr<const EntityTagKey> tags, std::string url_path,
                                                   Request request);

}  // namespace pellora_sync_server
