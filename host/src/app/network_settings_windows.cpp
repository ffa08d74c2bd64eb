#include <windows.h>

#include <shellapi.h>

#include <string>

#include "app/network_settings.hpp"

namespace pellora_sync {

namespace {

std::wstring widen(std::string_view text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// Called inside the page's dispatch on the window's thread, whose COM apartment
// the shell's protocol handlers need. No failure dialog of the shell's own: the
// page shows how to get there instead.
pellora_common::Status open_settings_page(std::string_view address) {
  const std::wstring target = widen(address);
  SHELLEXECUTEINFOW open{};
  open.cbSize = sizeof open;
  open.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  open.lpVerb = L"open";
  open.lpFile = target.c_str();
  open.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&open)) return pellora_common::Done{};
  const std::string code = std::to_string(GetLastError());
  return pellora_common::Error{"Windows could not open the network settings (error " + code + ")", ""};
}

}  // namespace

SettingsPageOpener system_settings_opener() { return open_settings_page; }

}  // namespace pellora_sync
