#pragma once
// Sets a file's DOS attribute word (hidden 0x2, archive 0x20) where the platform
// keeps it: the file attributes on Windows; elsewhere the user.DOSATTRIB extended
// attribute that Samba and Wine keep. False where the file system cannot keep it.

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/xattr.h>

#include <cstdio>
#endif

namespace pellora_sync_server::testing {

inline bool set_dos_attributes(const std::filesystem::path& path, unsigned word) {
#ifdef _WIN32
  return ::SetFileAttributesW(path.c_str(), word) != 0;
#else
  char text[16];
  int length = std::snprintf(text, sizeof text, "0x%x", word);
  return ::setxattr(path.c_str(), "user.DOSATTRIB", text, static_cast<std::size_t>(length) + 1, 0) == 0;
#endif
}

}  // namespace pellora_sync_server::testing
