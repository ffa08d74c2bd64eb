#pragma once
// Preparing and starting a Windows installer. Everything but the final launch is
// plain data work, so it builds and is tested on every platform.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pellora_common/result.hpp"

namespace pellora_update {

enum class InstallerKind { executable, windows_installer_package };
enum class InstallMode { passive, quiet, basic_ui };

// Recognised by the first bytes: "MZ", or the compound-file signature of .msi files.
std::optional<InstallerKind> recognise_installer(std::string_view bytes);

struct InstallerFile {
  InstallerKind kind;
  std::filesystem::path path;
  std::string content{};  // what was written (from a ZIP archive: the unpacked installer)
};

// Writes the installer in `body` (itself, or the first installer inside a ZIP
// archive) into `temp_dir` as a file ending in ".exe" or ".msi".
pellora_common::Result<InstallerFile> write_installer(std::string_view body,
                                                           const std::filesystem::path& temp_dir);

struct InstallerLaunch {
  std::string program;
  std::vector<std::string> arguments;
};

std::vector<std::string> executable_installer_arguments(InstallMode mode, const std::vector<std::string>& app_arguments,
                                                        const std::vector<std::string>& extra_arguments);

std::vector<std::string> msi_installer_arguments(InstallMode mode, const std::string& package_path,
                                                 const std::vector<std::string>& app_arguments,
                                                 const std::vector<std::string>& extra_arguments);

// SYSTEMROOT\System32\msiexec.exe, or the bare name when SYSTEMROOT is not set.
std::string msiexec_path(const std::optional<std::string>& system_root);

InstallerLaunch installer_launch(const InstallerFile& installer, InstallMode mode,
                                 const std::vector<std::string>& app_arguments,
                                 const std::vector<std::string>& extra_arguments,
                                 const std::optional<std::string>& system_root);

// What msiexec's exit code means: success (also when a restart is needed), the
// installation cancelled, or failed with Windows Installer's error number.
pellora_common::Status windows_installer_outcome(unsigned long exit_code);

// Why an installer could not be started, from the system's error number: a declined
// elevation prompt (ERROR_CANCELLED) cancelled the installation.
pellora_common::Error installer_start_failure(unsigned long error);

// One parameter string as CommandLineToArgvW splits it back into `arguments`.
// msiexec's PROPERTY="value" arguments carry their own quotes and pass unchanged.
std::string windows_command_line(const std::vector<std::string>& arguments);

}  // namespace pellora_update
