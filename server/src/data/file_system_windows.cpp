#ifdef _WIN32
#include <windows.h>

#include <system_error>

#include "data/file_system.hpp"

namespace pellora_sync_server {
namespace {

QueryError last_query_error(std::string message) {
  std::error_code error(static_cast<int>(::GetLastError()), std::system_category());
  return {Error{std::move(message), error.message()}, failure_kind(error)};
}

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

}  // namespace

Query<FileMetadata> query_metadata(const std::filesystem::path& path) {
  // Opening the path follows links and junctions to their target.
  HANDLE handle = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_query_error("failed to read metadata of " + path_text(path));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    QueryError failed = last_query_error("failed to read metadata of " + path_text(path));
    ::CloseHandle(handle);
    return failed;
  }
  ::CloseHandle(handle);
  FileMetadata metadata;
  metadata.is_folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  metadata.is_regular = !metadata.is_folder;
  metadata.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  std::int64_t ticks = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                                 info.ftLastWriteTime.dwLowDateTime);
  std::int64_t seconds_since_1601 = ticks / 10'000'000;
  metadata.modified_seconds = seconds_since_1601 - kSecondsFrom1601To1970;
  metadata.id = {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return metadata;
}

Query<std::vector<FolderEntry>> read_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::vector<FolderEntry> entries;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    EntryType type = it->is_symlink() ? EntryType::link
                     : it->is_directory() ? EntryType::folder
                     : it->is_regular_file() ? EntryType::file
                                             : EntryType::other;
    entries.push_back({path_text(it->path().filename()), type});
  }
  if (error) return QueryError{Error{"failed to read folder " + path_text(folder), error.message()}, failure_kind(error)};
  return entries;
}

// Windows queries every entry by its path: the open folder only carries it.
OpenFolder::~OpenFolder() = default;

Query<OpenFolder> open_folder_to_walk(const std::filesystem::path& folder) { return OpenFolder(folder, -1); }

Query<OpenFolder> open_subfolder(const OpenFolder& parent, const std::string& name, bool follow_link) {
  std::filesystem::path folder = parent.path() / path_from_text(name);
  if (!follow_link && is_link(folder)) {
    std::error_code error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return QueryError{Error{"failed to read folder " + path_text(folder), error.message()}, failure_kind(error)};
  }
  return OpenFolder(std::move(folder), -1);
}

Query<FileMetadata> query_metadata(const OpenFolder& folder) { return query_metadata(folder.path()); }

Query<FileMetadata> query_metadata_at(const OpenFolder& folder, const std::string& name) {
  return query_metadata(folder.path() / path_from_text(name));
}

bool is_link_at(const OpenFolder& folder, const std::string& name) {
  return is_link(folder.path() / path_from_text(name));
}

Query<std::vector<FolderEntry>> read_folder(OpenFolder& folder) { return read_folder(folder.path()); }

bool is_link(const std::filesystem::path& path) {
  // Symbolic links and junctions are the name-surrogate kind of reparse point.
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  ::FindClose(find);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(data.dwReserved0);
}

}  // namespace pellora_sync_server
#endif
