#include "pellora_update/install.hpp"

#include <cstdlib>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include "pellora_update/install_kind.hpp"
#include "pellora_update/windows_installer.hpp"
#endif

namespace pellora_update {

using pellora_common::Error;
using pellora_common::Result;
using pellora_common::Status;

#ifdef _WIN32

namespace {

std::wstring widen(const std::string& text) {
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::optional<std::string> system_root() {
  const char* value = std::getenv("SYSTEMROOT");
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

Result<std::filesystem::path> fresh_temp_dir() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return Error{"failed to create temporary directory", ec.message()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path dir = base / ("pellora-sync-update-" + std::to_string(GetCurrentProcessId()) + "-" +
                                        std::to_string(GetTickCount64() + attempt));
    if (std::filesystem::create_directory(dir, ec)) return dir;
  }
  return Error{"failed to create temporary directory", ec.message()};
}

}  // namespace

Status install_update(std::string_view body, const InstallContext& context) {
  auto dir = fresh_temp_dir();
  if (!dir) return dir.error();
  auto installer = write_installer(body, dir.value());
  if (!installer) return installer.error();
  InstallerLaunch launch =
      installer_launch(installer.value(), InstallMode::passive, context.app_arguments, {}, system_root());
  const std::wstring program = widen(launch.program);
  const std::wstring parameters = widen(windows_command_line(launch.arguments));
  const InstallerKind kind = installer.value().kind;
  auto start_installer = [&]() -> Status {
    // ShellExecuteW with the failure dialog left out: the page reports a failure
    // (the user declined elevation, the file is gone, ...) itself.
    SHELLEXECUTEINFOW start{};
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    start.lpVerb = L"open";
    start.lpFile = program.c_str();
    start.lpParameters = parameters.c_str();
    start.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&start)) {
      return Error{"Failed to install package",
                   "the installer could not be started (error " + std::to_string(GetLastError()) + ")"};
    }
    // Best effort: without the record the next check tries the plain key only.
    if (!context.install_kind_file.empty()) static_cast<void>(record_install_kind(context.install_kind_file, kind));
    return pellora_common::Done{};
  };
  if (context.end_for_installer) return context.end_for_installer(start_installer);
  if (auto started = start_installer(); !started) return started;
  std::exit(0);
}

Result<std::filesystem::path> running_executable() {
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0) return Error{"Failed to install package", "the running executable is unknown"};
  path.resize(length);
  return std::filesystem::path(path);
}

#else

Status install_update(std::string_view body, const InstallContext& context) {
  return replace_executable(body, context.executable);
}

Result<std::filesystem::path> running_executable() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{"Failed to install package", "the running executable is unknown: " + ec.message()};
  return path;
}

#endif

}  // namespace pellora_update
