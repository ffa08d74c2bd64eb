#pragma once
// An installer written to the temporary folder must still be the verified update
// when it starts: it is held open so that no other program may write, rename or
// delete it in the meantime (others may still read it, the installer itself too).

#ifdef _WIN32
#include <filesystem>
#include <memory>
#include <string_view>

#include "pellora_common/result.hpp"

namespace pellora_update {

class HeldInstallerFile {
 public:
  explicit HeldInstallerFile(void* handle) : handle_(handle, &release) {}

 private:
  static void release(void* handle);
  std::unique_ptr<void, void (*)(void*)> handle_;
};

// Opens `path` so that it can no longer change and checks, through that handle,
// that it holds exactly `expected`.
pellora_common::Result<HeldInstallerFile> hold_installer_file(const std::filesystem::path& path,
                                                                   std::string_view expected);

}  // namespace pellora_update
#endif
