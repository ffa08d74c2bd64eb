#include "pellora_update/windows_installer_state.hpp"

#include <windows.h>
#include <msi.h>

#include <string>
#include <system_error>

namespace pellora_update {

namespace {

// The package's upgrade code (pellora-sync.wxs) and the component of its
// pellora-sync.exe, which make-installers.sh derives from the file name; neither
// changes from one version to the next.
constexpr const wchar_t* kUpgradeCode = L"{19DF3115-5314-405F-9D5F-F30267EF4CC0}";
constexpr const wchar_t* kApplicationComponent = L"{C2A98234-3CF5-54BC-B9FF-5C6F8C71CD12}";

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

bool installed_by_windows_installer(const std::filesystem::path& executable) {
  wchar_t product[39];
  for (DWORD index = 0; MsiEnumRelatedProductsW(kUpgradeCode, 0, index, product) == ERROR_SUCCESS; ++index) {
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    INSTALLSTATE state = MsiGetComponentPathW(product, kApplicationComponent, path.data(), &length);
    if (state == INSTALLSTATE_MOREDATA) {
      path.resize(++length);
      state = MsiGetComponentPathW(product, kApplicationComponent, path.data(), &length);
    }
    if (state != INSTALLSTATE_LOCAL) continue;
    path.resize(length);
    if (same_file(path, executable)) return true;
  }
  return false;
}

}  // namespace pellora_update
