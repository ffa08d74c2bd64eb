#pragma once
// How the running copy was installed: "nsis" (the executable installer) or "msi"
// (the Windows Installer package). Recorded in a small file when the updater
// starts an installer, read back by later checks for the "-nsis"/"-msi" target keys.

#include <filesystem>
#include <optional>
#include <string>

#include "pellora_common/result.hpp"
#include "pellora_update/windows_installer.hpp"

namespace pellora_update {

std::string install_kind_name(InstallerKind kind);

// None when the file is missing or holds anything but "nsis" or "msi".
std::optional<std::string> read_install_kind(const std::filesystem::path& file);

// Creates the folder above the file when needed.
pellora_common::Status record_install_kind(const std::filesystem::path& file, InstallerKind kind);

}  // namespace pellora_update
