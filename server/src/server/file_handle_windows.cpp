#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "server/file_handle.hpp"

namespace pellora_sync_server {
namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

// The callers tell "missing" from other failures by the portable error numbers.
std::error_code last_error() {
  DWORD code = ::GetLastError();
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return {ENOENT, std::generic_category()};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return {EACCES, std::generic_category()};
    case ERROR_FILENAME_EXCED_RANGE:
      return {ENAMETOOLONG, std::generic_category()};
    default:
      return {static_cast<int>(code), std::system_category()};
  }
}

std::int64_t seconds_since_1970(FILETIME time) {
  std::int64_t ticks =
      static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
  return ticks / 10'000'000 - kSecondsFrom1601To1970;
}

}  // namespace

FileHandle::~FileHandle() { ::CloseHandle(fd_); }

std::optional<OpenedFile> open_for_reading(const std::filesystem::path& path, std::error_code& error) {
  // Shared for reading, writing and deleting, so a download never stops another
  // program from reading, renaming or replacing the file. Backup semantics let
  // a folder open too, so the caller can tell it from a file.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = last_error();
    return std::nullopt;
  }
  auto file = std::make_shared<FileHandle>(handle);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    error = last_error();
    return std::nullopt;
  }
  error.clear();
  bool is_directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Device names (CON, NUL, COM1, ...) open too; only a disk file is regular.
  bool is_regular = !is_directory && ::GetFileType(handle) == FILE_TYPE_DISK;
  return OpenedFile{file, (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                    seconds_since_1970(info.ftLastWriteTime), is_regular, is_directory};
}

std::size_t read_at(const FileHandle& file, std::uint64_t offset, std::span<char> into, std::error_code& error) {
  std::size_t done = 0;
  while (done < into.size()) {
    OVERLAPPED at{};
    std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(into.size() - done, 1u << 30));
    DWORD count = 0;
    if (!::ReadFile(file.fd(), into.data() + done, wanted, &count, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      error = last_error();
      return done;
    }
    if (count == 0) break;
    done += count;
  }
  error.clear();
  return done;
}

}  // namespace pellora_sync_server
#endif
