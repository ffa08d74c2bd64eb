#pragma once
// The resolution with facts its caller has already established. The listing's
// walk knows answers the resolution would otherwise ask the disk for again;
// handing them over keeps every answer identical while costing less.

#include <filesystem>
#include <optional>
#include <string_view>

#include "pellora_sync_server/vocabulary.hpp"

namespace pellora_sync_server {

struct KnownFacts {
  // The joined path is a regular, visible, syncable file (the disk tests passed).
  bool file_checks_passed = false;
  // The canonical shared directory, computed once.
  std::optional<std::filesystem::path> canonical_root;
};

Result<std::filesystem::path> resolve_download_path_known(const std::filesystem::path& shared_dir,
                                                          std::string_view requested, bool allow_linked_folders,
                                                          const KnownFacts& known);

}  // namespace pellora_sync_server
