#pragma once
// The few file system queries the data layer needs, behind one small interface
// with a POSIX and a Windows implementation.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pellora_sync_server/vocabulary.hpp"

namespace pellora_sync_server {

// Identifies a folder on disk, so the walk can tell when a link leads back up.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

struct FileMetadata {
  bool is_regular = false;
  bool is_folder = false;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;  // whole seconds since 1970, rounded down
  FileId id;
};

// After following links. The error's cause is the system's error text.
Result<FileMetadata> read_metadata(const std::filesystem::path& path);

enum class EntryType { file, folder, link, other, unknown };

struct FolderEntry {
  std::string name;  // the raw bytes of the name
  EntryType type;    // as the folder listing reports it, links not followed
};

// The entries of one folder, without "." and "..", in no particular order.
Result<std::vector<FolderEntry>> read_folder(const std::filesystem::path& folder);

// Whether the path itself (not followed) is a symbolic link or junction.
bool is_link(const std::filesystem::path& path);

// Absolute, with every link and junction resolved and no "." or ".." left; on
// Windows the extended-length form (\\?\C:\...) with the names as stored on
// disk. The error's message is the system's error text.
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

}  // namespace pellora_sync_server
