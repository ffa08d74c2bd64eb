#pragma once
// The guard between a path a client names and a file on disk.

#include <filesystem>
#include <string_view>

#include "pellora_sync_server/vocabulary.hpp"

namespace pellora_sync_server {

// The canonical path of a syncable, visible regular file inside `shared_dir`, or
// a rejection whose message says why. Blocks on file system queries.
Result<std::filesystem::path> resolve_download_path(const std::filesystem::path& shared_dir,
                                                    std::string_view requested,
                                                    bool allow_linked_folders);

// Whether the first component of `requested` is a link, directly in
// `shared_dir`, that leads to a folder.
bool is_linked_top_folder(const std::filesystem::path& shared_dir, std::string_view requested);

}  // namespace pellora_sync_server
