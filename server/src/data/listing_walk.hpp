#pragma once
// The listing with a choice of resolution, so tests can check that the scan's
// shortcut gives exactly the answers of the plain resolution.

#include <filesystem>
#include <vector>

#include "pellora_sync_server/listing.hpp"

namespace pellora_sync_server {

enum class ResolutionMode { reuse_walk_facts, plain };

Result<std::vector<ListedFile>> list_shared_files_with(const std::filesystem::path& shared_dir,
                                                       bool allow_linked_folders, ResolutionMode mode);

}  // namespace pellora_sync_server
