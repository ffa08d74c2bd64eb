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
  // Runs right before a Windows installer is started.
  std::function<void()> before_exit;
  // Windows: where the kind of the started installer is recorded (see
  // install_kind.hpp); empty records nothing.
  std::filesystem::path install_kind_file;
  // Windows: ends the process with status 0 once the installer has started (the
  // host does it on its UI thread, after the window state is saved). Empty: at once.
  std::function<void()> end_process;
};

// Whether a successful installation ends the process (Windows: the installer
// starts the new version), so the caller must not answer after it.
#ifdef _WIN32
inline constexpr bool kInstallEndsProcess = true;
#else
inline constexpr bool kInstallEndsProcess = false;
#endif

// Linux: an ELF body atomically replaces `executable`, keeping its permissions.
// Anything else fails with "invalid updater binary format".
pellora_common::Status replace_executable(std::string_view body, const std::filesystem::path& executable);

// The platform's installation: on Linux replace_executable; on Windows write the
// installer, start it, record its kind and have the process end (end_process).
// A failed start ("Failed to install package") leaves the process running.
pellora_common::Status install_update(std::string_view body, const InstallContext& context);

// The running executable's path (Linux: /proc/self/exe).
pellora_common::Result<std::filesystem::path> running_executable();

}  // namespace pellora_update
