#pragma once
// How the running copy was installed: "nsis" (the executable installer), "msi" (the
// Windows Installer package) or "deb" (the Debian package). On Windows the updater
// records it in a small file when it starts an installer; the Debian package ships
// the file. Later checks read it for the "-nsis"/"-msi"/"-deb" target keys.

#include <filesystem>
#include <optional>
#include <string>

#include "pellora_common/result.hpp"
#include "pellora_update/windows_installer.hpp"

namespace pellora_update {

std::string install_kind_name(InstallerKind kind);

// None when the file is missing or holds anything but "nsis", "msi" or "deb".
std::optional<std::string> read_install_kind(const std::filesystem::path& file);

// The file a package installs beside the program: PREFIX/share/pellora-sync/install-kind
// for PREFIX/bin/pellora-sync.
std::filesystem::path packaged_install_kind_file(const std::filesystem::path& executable);

// Creates the folder above the file when needed.
pellora_common::Status record_install_kind(const std::filesystem::path& file, InstallerKind kind);

}  // namespace pellora_update
