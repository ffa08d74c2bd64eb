#pragma once
// Installing a verified update body on the running platform.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pellora_common/result.hpp"

namespace pellora_update {

using StartInstaller = std::function<pellora_common::Status()>;

struct InstallContext {
  // The running executable (Linux: replaced in place).
  std::filesystem::path executable;
  // The application's own command-line arguments, without the program name
  // (Windows: handed to the installer so the new version starts the same way).
  std::vector<std::string> app_arguments;
  // Windows: how the application ends for the installer. It is given the step that
  // starts the installer; the application saves its state, runs the step and ends
  // itself on its own UI thread. It returns only when the step failed, with that
  // failure. Unset (tools, tests): the step runs here and the process ends at once.
  std::function<pellora_common::Status(StartInstaller start_installer)> end_for_installer;
  // How the running copy was installed (install_kind_of, see install_kind.hpp).
  // Linux: "deb" hands the update to the package manager. Windows: an installer of
  // the other kind is refused.
  std::optional<std::string> install_kind;
  // Linux: the command a new Debian package is handed to, its path added last.
  std::vector<std::string> system_package_installer = {"pkexec", "apt-get", "install", "--yes"};
  // Where update folders are made; empty: the system's temporary folder.
  std::filesystem::path temp_dir{};
  // Windows: the window (HWND) that the elevation prompt and the installer's
  // windows belong to; none for tools and tests.
  void* owner_window = nullptr;
};

// Whether this copy can take an update at all, checked before anything is
// downloaded: on Linux a copy that would have to replace an executable it may not
// change is refused, with the reason.
pellora_common::Status install_preflight(const InstallContext& context);

// Linux: an ELF body atomically replaces `executable`, keeping its permissions.
// Anything else fails with "invalid updater binary format".
pellora_common::Status replace_executable(std::string_view body, const std::filesystem::path& executable);

// The platform's installation. Linux: replace_executable, or for a copy the Debian
// package installed, hand the new package to `system_package_installer` and wait for
// it. Windows: write the installer, then start it, record its kind and end the
// process through `end_for_installer`; a Windows Installer package is waited for
// first, so a cancelled or failed installation leaves the application running.
// Returns only on failure on Windows, always on Linux.
pellora_common::Status install_update(std::string_view body, const InstallContext& context);

// The running executable's path (Linux: /proc/self/exe).
pellora_common::Result<std::filesystem::path> running_executable();

}  // namespace pellora_update
