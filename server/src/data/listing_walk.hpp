#pragma once
// The listing with a choice of resolution and folder reader, so tests can check
// that the scan's shortcut gives exactly the answers of the plain resolution, and
// how a failing folder is treated.

#include <filesystem>
#include <vector>

#include "data/file_system.hpp"
#include "pellora_sync_server/listing.hpp"

namespace pellora_sync_server {

enum class ResolutionMode { reuse_walk_facts, plain };

// Reads each folder from its open handle, as the listing does.
Result<std::vector<ListedFile>> list_shared_files_with(const std::filesystem::path& shared_dir,
                                                       bool allow_linked_folders, ResolutionMode mode);

// Takes each folder's entries from `reader`, by the folder's path; the walk
// still queries the entries relative to the open folder.
Result<std::vector<ListedFile>> list_shared_files_with(const std::filesystem::path& shared_dir,
                                                       bool allow_linked_folders, ResolutionMode mode,
                                                       const FolderReader& reader);

}  // namespace pellora_sync_server
