#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "data/windows_error.hpp"
#include "data/windows_file_information.hpp"
#include "data/file_handle.hpp"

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

// Backup semantics let a folder open too, so the caller can tell it from a file.
HANDLE open_handle(const std::filesystem::path& path, DWORD access, DWORD flags) {
  return ::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags,
                       nullptr);
}

// A symbolic link or junction opened as itself rather than followed.
bool is_link_itself(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
         (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
}

// Keeps a disk file or a folder; device names (CON, NUL, COM1, ...) open too
// but are neither.
std::optional<OpenedFile> adopt(HANDLE handle, std::error_code& error) {
  auto file = std::make_shared<FileHandle>(handle);
  if (::GetFileType(handle) != FILE_TYPE_DISK) return fail(std::errc::no_such_device, error);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return fail_with_last_error(error);
  const FileMetadata metadata = metadata_of(info);
  const UnixTime modified = unix_time(info.ftLastWriteTime);
  error.clear();
  return OpenedFile{file,
                    metadata.size,
                    modified.seconds,
                    modified.nanoseconds,
                    metadata.id.device,
                    metadata.id.inode,
                    metadata.is_regular,
                    metadata.is_folder};
}

}  // namespace

FileHandle::~FileHandle() {
  if (fd_ != kNoFile) ::CloseHandle(fd_);
}

std::optional<FileHandle> open_folder(const std::filesystem::path& folder, std::error_code& error) {
  HANDLE handle = open_handle(folder, FILE_LIST_DIRECTORY, 0);
  if (handle == INVALID_HANDLE_VALUE) {
    error = last_error();
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    error = last_error();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = std::make_error_code(std::errc::not_a_directory);
  } else {
    error.clear();
    return std::optional<FileHandle>(std::in_place, handle);
  }
  ::CloseHandle(handle);
  return std::nullopt;
}

std::optional<FileId> identity_of(const FileHandle& file, std::error_code& error) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.fd(), &info)) {
    error = last_error();
    return std::nullopt;
  }
  error.clear();
  return metadata_of(info).id;
}

std::optional<FileId> identity_of(const std::filesystem::path& path, std::error_code& error) {
  HANDLE handle = open_handle(path, 0, 0);
  if (handle == INVALID_HANDLE_VALUE) {
    error = last_error();
    return std::nullopt;
  }
  return identity_of(FileHandle(handle), error);
}

// Only reached after open_beneath succeeded, which it never does here.
std::optional<std::filesystem::path> folder_path(const FileHandle&, std::error_code& error) {
  error = std::make_error_code(std::errc::function_not_supported);
  return std::nullopt;
}

// Windows has no relative open that refuses links on the way (the one in the
// native API is not documented for this); every download takes the full resolution.
std::optional<OpenedFile> open_beneath(const FileHandle&, const std::filesystem::path&, std::error_code& error) {
  return fail(std::errc::too_many_symbolic_link_levels, error);
}

bool needs_full_resolution(const std::error_code& error) {
  return error == std::errc::too_many_symbolic_link_levels;
}

std::optional<OpenedFile> open_same_file(const std::filesystem::path& canonical, std::uint64_t device,
                                         std::uint64_t inode, std::error_code& error) {
  // The last name's link, if it became one, is opened as itself and refused.
  HANDLE handle = open_handle(canonical, GENERIC_READ, FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) return fail_with_last_error(error);
  if (is_link_itself(handle)) {
    ::CloseHandle(handle);
    return fail(std::errc::too_many_symbolic_link_levels, error);
  }
  auto opened = adopt(handle, error);
  if (!opened) return std::nullopt;
  if (!opened->is_regular) return fail(std::errc::no_such_device, error);
  if (opened->device != device || opened->inode != inode) return fail(std::errc::no_such_file_or_directory, error);
  return opened;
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
