#pragma once
// The resolution in its steps, for callers that already know some answers. The
// listing's walk knows answers the resolution would otherwise ask the disk for
// again; a download opens the file without links first and needs the rest only
// when a link lies on the way. Every answer and log event stays that of the
// plain resolution.

#include <filesystem>
#include <optional>
#include <string_view>

#include "data/file_system.hpp"
#include "pellora_sync_server/vocabulary.hpp"

namespace pellora_sync_server {

struct KnownFacts {
  // The joined path is a regular, visible, syncable file (the disk tests passed).
  bool file_checks_passed = false;
  // The canonical shared directory, computed once.
  std::optional<std::filesystem::path> canonical_root;
};

// The shared directory joined with the requested names, and the names alone.
struct JoinedPath {
  std::filesystem::path file;
  std::filesystem::path relative;
};

struct ResolvedFile {
  std::filesystem::path canonical;
  FileId id;  // of the file the disk tests saw; zero when they were known
};

// The text tests: the joined path, or the rejection.
Result<JoinedPath> joined_download_path(const std::filesystem::path& shared_dir, std::string_view requested);

// The disk tests and canonicalisation for a path that passed the text tests.
Result<ResolvedFile> resolve_joined_path(const std::filesystem::path& shared_dir, std::string_view requested,
                                         const JoinedPath& joined, bool allow_linked_folders,
                                         const KnownFacts& known);

// The rest of the resolution for a file opened below the shared directory with
// no link on its way: `opened` is the open handle's metadata and `canonical_root`
// the canonical path of the folder handle it was opened from.
Result<std::filesystem::path> accept_unlinked_file(const JoinedPath& joined, const FileMetadata& opened,
                                                   const std::filesystem::path& canonical_root);

Result<std::filesystem::path> resolve_download_path_known(const std::filesystem::path& shared_dir,
                                                          std::string_view requested, bool allow_linked_folders,
                                                          const KnownFacts& known);

}  // namespace pellora_sync_server
