#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "data/file_system.hpp"

namespace pellora_sync_server {

Result<FileMetadata> read_metadata(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return Error{"failed to read metadata of " + path.native(), std::strerror(errno)};
  }
  FileMetadata metadata;
  metadata.is_regular = S_ISREG(info.st_mode);
  metadata.is_folder = S_ISDIR(info.st_mode);
  metadata.size = static_cast<std::uint64_t>(info.st_size);
  metadata.modified_seconds = info.st_mtim.tv_sec;  // tv_nsec only ever adds a fraction
  metadata.id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return metadata;
}

Result<std::vector<FolderEntry>> read_folder(const std::filesystem::path& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return Error{"failed to read folder " + folder.native(), std::strerror(errno)};
  std::vector<FolderEntry> entries;
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    EntryType type = EntryType::unknown;
    switch (entry->d_type) {
      case DT_REG: type = EntryType::file; break;
      case DT_DIR: type = EntryType::folder; break;
      case DT_LNK: type = EntryType::link; break;
      case DT_UNKNOWN: type = EntryType::unknown; break;
      default: type = EntryType::other; break;
    }
    entries.push_back({std::string(name), type});
  }
  if (errno != 0) return Error{"failed to read folder " + folder.native(), std::strerror(errno)};
  return entries;
}

bool is_link(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path result = std::filesystem::canonical(path, error);
  if (error) return Error{error.message(), {}};
  return result;
}

}  // namespace pellora_sync_server
#endif
