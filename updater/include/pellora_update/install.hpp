#pragma once
// Installing a verified update body on the running platform.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pellora_common/result.hpp"

namespace pellora_update {

struct InstallContext {
  // The running executable (Linux: replaced in place).
  std::filesystem::path executable;
  // The application's own command-line arguments, without the program name
  // (Windows: handed to the installer so the new version starts the same way).
  std::vector<std::string> app_arguments;
  // Runs right before the process ends for a Windows installer.
  std::function<void()> before_exit;
};

// Linux: an ELF body atomically replaces `executable`, keeping its permissions.
// Anything else fails with "invalid updater binary format".
pellora_common::Status replace_executable(std::string_view body, const std::filesystem::path& executable);

// The platform's installation: on Linux replace_executable; on Windows write the
// installer, start it and end the process with status 0 (never returns on success).
pellora_common::Status install_update(std::string_view body, const InstallContext& context);

// The running executable's path (Linux: /proc/self/exe).
pellora_common::Result<std::filesystem::path> running_executable();

}  // namespace pellora_update
