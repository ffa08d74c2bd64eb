/*
 * Finds out which kind of package installed a copy and whether an offered installer suits it. The
 * kind is the text nsis, msi or deb, read from a record file whose place depends on the platform;
 * on Windows, Windows Installer is asked first. An empty result means the origin is unknown, and
 * installer_fits_copy then accepts either installer.
 */
#include "pellora_update/install_kind.hpp"

#include <fstream>
#include <iterator>

#include "pellora_update/windows_installer_state.hpp"

namespace pellora_update {

using pellora_common::Error;

std::string install_kind_name(InstallerKind kind) {
  return kind == InstallerKind::executable ? "nsis" : "msi";
}

std::optional<std::string> read_install_kind(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened gives an empty text and so nullopt. The match is exact: nsis
  // followed by a newline is not recognised.
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text == "nsis" || text == "msi" || text == "deb") return text;
  return std::nullopt;
}

std::filesystem::path packaged_install_kind_file(const std::filesystem::path& executable) {
  // For /usr/bin/pellora-sync this gives /usr/share/pellora-sync/install-kind.
  return executable.parent_path().parent_path() / "share" / "pellora-sync" / "install-kind";
}

std::filesystem::path installer_install_kind_file(const std::filesystem::path& executable) {
  return executable.parent_path() / "install-kind";
}

std::optional<std::string> install_kind_of(const std::filesystem::path& executable) {
#ifdef _WIN32
  // Windows Installer's word first: its copy has no record of its own.
  if (installed_by_windows_installer(executable)) return "msi";
  return read_install_kind(installer_install_kind_file(executable));
#else
  return read_install_kind(packaged_install_kind_file(executable));
#endif
}

pellora_common::Status installer_fits_copy(const std::optional<std::string>& copy_kind, InstallerKind installer) {
  // Only msi against nsis is refused; an unknown or deb copy passes. For a copy of kind msi and an
  // executable installer, named nsis, the texts differ and the first error below is returned.
  if (!copy_kind || (*copy_kind != "msi" && *copy_kind != "nsis") || *copy_kind == install_kind_name(installer)) {
    return pellora_common::Done{};
  }
  if (*copy_kind == "msi") {
    return Error{"The update was not installed: this copy of Pellora Sync is installed for all users, and the update "
                 "offered installs it for one user only.",
                 "an executable installer offered to a copy Windows Installer installed"};
  }
  return Error{"The update was not installed: this copy of Pellora Sync is installed for one user, and the update "
               "offered installs it for all users.",
               "a Windows Installer package offered to a copy the executable installer installed"};
}

}  // namespace pellora_update
