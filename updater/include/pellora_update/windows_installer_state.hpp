#pragma once
// What Windows Installer knows of the per-machine package
// (host/packaging/windows/installer/pellora-sync.wxs): whether a program is the
// application file of an installed version of it.

#include <filesystem>

namespace pellora_update {

#ifdef _WIN32
// True when a product of the package's upgrade code has its pellora-sync.exe
// component installed at `executable`.
bool installed_by_windows_installer(const std::filesystem::path& executable);
#endif

}  // namespace pellora_update
