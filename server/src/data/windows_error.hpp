#pragma once
// Windows error codes as the portable error numbers the rest of the server
// tests for (missing, denied, not a folder, a link loop); other codes stay
// system errors.
#include <windows.h>

#include <cerrno>
#include <system_error>

namespace pellora_sync_server {

inline std::error_code windows_error(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return {ENOENT, std::generic_category()};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return {EACCES, std::generic_category()};
    case ERROR_FILENAME_EXCED_RANGE:
      return {ENAMETOOLONG, std::generic_category()};
    case ERROR_DIRECTORY:
      return {ENOTDIR, std::generic_category()};
    case ERROR_CANT_RESOLVE_FILENAME:
      return {ELOOP, std::generic_category()};
    default:
      return {static_cast<int>(code), std::system_category()};
  }
}

}  // namespace pellora_sync_server
