/*
 * Reads the hidden attribute through a handle to what the path finally leads to; the
 * folder-relative form joins the paths first.
 */
#include <windows.h>

#include "data/file_system.hpp"
#include "pellora_sync_server/file_types.hpp"

namespace pellora_sync_server {

bool has_hidden_attribute(const std::filesystem::path& path) {
  // GetFileAttributesW does not follow links; opening the path does.
  HANDLE handle = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A path that cannot be opened counts as not hidden. FILE_FLAG_BACKUP_SEMANTICS above is needed
  // for folders, which CreateFileW otherwise refuses to open.
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  BOOL ok = ::GetFileInformationByHandle(handle, &info);
  ::CloseHandle(handle);
  return ok && (info.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

bool has_hidden_attribute_at(const OpenFolder& folder, const std::string& name) {
  return has_hidden_attribute(folder.descriptor().path / path_from_text(name));
}

}  // namespace pellora_sync_server
