#pragma once
// How a Linux copy takes an update: a copy the user installed (the per-user archive,
// a build) replaces its own executable; a copy the Debian package installed hands
// the new package to the system's package manager, which alone may change it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pellora_common/result.hpp"

namespace pellora_update {

enum class LinuxUpdateWay { replace_executable, system_package };

// The way for a copy of this install kind (see install_kind.hpp) whose executable
// lies in a folder the user may (`folder_writable`) or may not change. A copy that
// must replace its executable in a folder it may not change is refused with the
// reason, before anything is downloaded or touched.
pellora_common::Result<LinuxUpdateWay> linux_update_way(const std::optional<std::string>& install_kind,
                                                        const std::filesystem::path& executable,
                                                        bool folder_writable);

// A Debian binary package: an ar archive whose first member is "debian-binary".
bool is_debian_package(std::string_view body);

// What the outcome of the package manager's run (its exit status, or -1 when it
// ended by a signal) means for the page.
pellora_common::Status system_package_outcome(int exit_status);

// Writes the package in `body` into a fresh update folder below `temp_dir`, runs
// `installer` with the package's path added, and removes the folder again.
// `installer` is e.g. {"pkexec", "apt-get", "install", "--yes"}.
pellora_common::Status install_debian_package(std::string_view body, const std::vector<std::string>& installer,
                                              const std::filesystem::path& temp_dir);

}  // namespace pellora_update
