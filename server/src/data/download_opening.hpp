#pragma once
// Resolves a requested download path and opens the file it names, so the file
// served is the file the resolution accepted.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "data/download_path_known.hpp"
#include "pellora_sync_server/vocabulary.hpp"
#include "data/file_handle.hpp"
#include "data/shared_folder.hpp"

namespace pellora_sync_server {

struct OpenedDownload {
  std::optional<Error> rejection;  // by the download path resolution
  std::filesystem::path file;      // the resolved file
  std::optional<OpenedFile> opened;  // none when it could not be opened
  std::string open_error;
};

// The file opened below a handle of the shared folder and accepted without
// canonicalisation; none when a link lies on the way (or the system can't say),
// and the full resolution has to answer. Blocks.
std::optional<OpenedDownload> open_unlinked(const SharedFolder& shared_dir, const JoinedPath& joined);

// The full resolution of a path that passed the text tests, then the opening of
// the canonical path it gives without following a final link, kept only when it
// is the file the resolution saw. `between` runs after the resolution and before
// the open (for tests). Blocks.
OpenedDownload open_resolved(const std::filesystem::path& shared_dir, std::string_view requested,
                             const JoinedPath& joined, bool allow_linked_folders,
                             const std::function<void()>& between = {});

// A path with no link on its way is opened below a handle of the shared folder
// without any canonicalisation. Otherwise the full resolution runs and its
// canonical path is opened without following a final link, and kept only when it
// is the file the resolution saw. `between` runs after that resolution and
// before the open (for tests). Blocks.
OpenedDownload open_download(const SharedFolder& shared_dir, std::string_view requested,
                             bool allow_linked_folders, const std::function<void()>& between = {});

}  // namespace pellora_sync_server
