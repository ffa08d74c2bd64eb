#pragma once
// How the running copy was installed: "nsis" (the executable installer), "msi" (the
// Windows Installer package) or "deb" (the Debian package), which picks the
// "-nsis"/"-msi"/"-deb" target key of an update. Each installer says so itself
// once it has installed the copy: the Debian package and the executable installer
// leave a small file for it, and Windows Installer knows its own products.

#include <filesystem>
#include <optional>
#include <string>

#include "pellora_common/result.hpp"
#include "pellora_update/windows_installer.hpp"

namespace pellora_update {

std::string install_kind_name(InstallerKind kind);

// None when the file is missing or holds anything but "nsis", "msi" or "deb".
std::optional<std::string> read_install_kind(const std::filesystem::path& file);

// The file the Debian package installs: PREFIX/share/pellora-sync/install-kind for
// PREFIX/bin/pellora-sync.
std::filesystem::path packaged_install_kind_file(const std::filesystem::path& executable);

// The file the executable installer writes into the installation folder, beside
// the program.
std::filesystem::path installer_install_kind_file(const std::filesystem::path& executable);

// How the copy at `executable` was installed, on this platform: on Windows "msi"
// when Windows Installer has it as a file of the package's product, otherwise the
// executable installer's record; on Linux the Debian package's record. None for a
// copy that no installer put there.
std::optional<std::string> install_kind_of(const std::filesystem::path& executable);

// An installer only ever updates a copy it could have installed: a copy installed
// per machine (msi) takes no per-user installer and the other way round, or the
// update would put a second copy beside the first. Any installer fits a copy of
// unknown kind.
pellora_common::Status installer_fits_copy(const std::optional<std::string>& copy_kind, InstallerKind installer);

}  // namespace pellora_update
