/*
 * Opens an installer file so that others can only read it, then compares its bytes with the
 * expected ones. The order matters: as the handle is held before the first read, the content that
 * matched cannot be swapped until the handle is closed.
 */
#include "pellora_update/held_installer_file.hpp"

#ifdef _WIN32
#include <windows.h>

#include <string>

namespace pellora_update {

using pellora_common::Error;

void HeldInstallerFile::release(void* handle) { CloseHandle(handle); }

pellora_common::Result<HeldInstallerFile> hold_installer_file(const std::filesystem::path& path,
                                                                   std::string_view expected) {
  // Read access shared with readers only: no writer, no rename, no delete.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return Error{"Failed to install package", "cannot hold the installer file (error " + std::to_string(GetLastError()) + ")"};
  }
  HeldInstallerFile held(handle);
  std::string content;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(handle, buffer, sizeof buffer, &read, nullptr) && read > 0) content.append(buffer, read);
  // A failed read ends the loop just as the end of the file does, so content cut short by an error
  // is caught here as a mismatch.
  if (content != expected) return Error{"Failed to install package", "the installer file is not the verified update"};
  return held;
}

}  // namespace pellora_update
#endif
