#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "data/file_system.hpp"

namespace pellora_sync_server {
namespace {

QueryError query_error(std::string message, int number) {
  return {Error{std::move(message), std::strerror(number)}, failure_kind(std::error_code(number, std::generic_category()))};
}

}  // namespace

Query<FileMetadata> query_metadata(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    int failed = errno;
    return query_error("failed to read metadata of " + path.native(), failed);
  }
  FileMetadata metadata;
  metadata.is_regular = S_ISREG(info.st_mode);
  metadata.is_folder = S_ISDIR(info.st_mode);
  metadata.size = static_cast<std::uint64_t>(info.st_size);
  metadata.modified_seconds = info.st_mtim.tv_sec;  // tv_nsec only ever adds a fraction
  metadata.id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return metadata;
}

Query<std::vector<FolderEntry>> read_folder(const std::filesystem::path& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) {
    int failed = errno;
    return query_error("failed to read folder " + folder.native(), failed);
  }
  std::vector<FolderEntry> entries;
  // readdir tells the end from a failure only through errno, which anything run
  // since the last call may have set.
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (int failed = errno; failed != 0) return query_error("failed to read folder " + folder.native(), failed);
      break;
    }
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
  return entries;
}

bool is_link(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace pellora_sync_server
#endif
