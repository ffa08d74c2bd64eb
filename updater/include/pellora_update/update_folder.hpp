#pragma once
// The temporary folders an update writes its download into before handing it to an
// installer ("pellora-sync-update-…" in the system's temporary folder).

#include <filesystem>

#include "pellora_common/result.hpp"

namespace pellora_update {

// A new, empty folder below `temp_dir`, readable by others (a package manager
// running as another user reads the package from it).
pellora_common::Result<std::filesystem::path> fresh_update_folder(const std::filesystem::path& temp_dir);

// Removes the update folders below `temp_dir` that earlier updates left behind (an
// installer started from one cannot remove it itself), except those of processes
// still running. Files still in use stay until a later start; the count is of
// folders removed entirely.
int remove_stale_update_folders(const std::filesystem::path& temp_dir);

}  // namespace pellora_update
