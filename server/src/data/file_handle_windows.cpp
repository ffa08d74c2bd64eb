#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "data/windows_entry_type.hpp"
#include "data/windows_error.hpp"
#include "data/windows_file_information.hpp"
#include "data/windows_file_times.hpp"
#include "data/file_handle.hpp"
#include "data/nt_device_path.hpp"

namespace pellora_sync_server {
namespace {

// Shared for reading, writing and deleting, so a download never stops another
// program from reading, renaming or replacing the file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::error_code last_error() { return windows_error(::GetLastError()); }

std::optional<OpenedFile> fail(std::errc code, std::error_code& error) {
  error = std::make_error_code(code);
  return std::nullopt;
}

std::optional<OpenedFile> fail_with_last_error(std::error_code& error) {
  error = last_error();
  return std::nullopt;
}

// Keeps a disk file or a folder; device names (CON, NUL, COM1, ...) open too
// but are neither.
std::optional<OpenedFile> adopt(HANDLE handle, std::error_code& error) {
  auto file = std::make_shared<FileHandle>(handle);
  if (::GetFileType(handle) != FILE_TYPE_DISK) return fail(std::errc::no_such_device, error);
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO times{};
  if (!::GetFileInformationByHandle(handle, &info) ||
      !::GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times)) {
    return fail_with_last_error(error);
  }
  const FileMetadata metadata = metadata_of(info);
  // FAT keeps local times: corrected as the listing does, so a download's
  // Last-Modified and entity tag agree with the listing and stay put when the
  // clocks change.
  const TimeCorrection time = time_correction_of(handle);
  const UnixTime modified = unix_time(corrected(info.ftLastWriteTime, time));
  FILETIME change_time{times.ChangeTime.LowPart, static_cast<DWORD>(times.ChangeTime.HighPart)};
  const UnixTime changed = unix_time(corrected(change_time, time));
  error.clear();
  OpenedFile opened;
  opened.handle = std::move(file);
  opened.size = metadata.size;
  opened.modified_seconds = modified.seconds;
  opened.modified_nanoseconds = modified.nanoseconds;
  opened.changed_seconds = changed.seconds;
  opened.changed_nanoseconds = changed.nanoseconds;
  opened.device = metadata.id.device;
  opened.inode = metadata.id.inode;
  opened.is_regular = metadata.is_regular;
  opened.is_directory = metadata.is_folder;
  opened.hidden = (info.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  opened.in_cloud = is_online_only(info.dwFileAttributes);
  return opened;
}

}  // namespace

FileHandle::~FileHandle() {
  if (fd_ != kNoFile) ::CloseHandle(fd_);
}

std::optional<std::filesystem::path> canonical_path_of(const FileHandle& file, std::error_code& error) {
  DWORD failure = 0;
  std::optional<std::filesystem::path> canonical = final_path_of(file.fd(), failure);
  // A volume the mount manager does not know has no DOS name of its own.
  DWORD device_failure = 0;
  if (!canonical) canonical = final_path_through_device(file.fd(), device_failure);
  if (canonical) {
    error.clear();
  } else {
    error = windows_error(failure);
  }
  return canonical;
}

std::error_code open_failure(unsigned long code) {
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
    return std::make_error_code(std::errc::device_or_resource_busy);
  }
  return windows_error(code);
}

std::optional<OpenedFile> open_following_links(const std::filesystem::path& path, std::error_code& error) {
  // Another program's exclusive hold (a tagger or a player saving the file) is
  // often over within moments, so a busy file is tried again a few times,
  // briefly. Only the blocking pool opens files on Windows, so the waits never
  // hold a network thread.
  constexpr int kBusyTries = 4;
  constexpr DWORD kBusyWaitMilliseconds = 30;
  for (int tried = 1;; ++tried) {
    // Backup semantics let a folder open too, so the caller can tell it from a file.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return adopt(handle, error);
    error = open_failure(::GetLastError());
    if (!is_busy(error) || tried == kBusyTries) return std::nullopt;
    ::Sleep(kBusyWaitMilliseconds);
  }
}

bool fetch_cloud_data(const OpenedFile& file, std::error_code& error) {
  if (!file.in_cloud) return true;
  char byte = 0;
  DWORD count = 0;
  OVERLAPPED at{};
  if (::ReadFile(file.handle->fd(), &byte, 1, &count, &at) || ::GetLastError() == ERROR_HANDLE_EOF) return true;
  error = last_error();
  return false;
}

std::optional<std::uint64_t> file_size_now(const FileHandle& file, std::error_code& error) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.fd(), &size)) {
    error = last_error();
    return std::nullopt;
  }
  error.clear();
  return static_cast<std::uint64_t>(size.QuadPart);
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
