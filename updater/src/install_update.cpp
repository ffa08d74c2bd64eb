/*
 * Installs the bytes of an update on the running platform. On Windows they are written out as an
 * installer, matched against the kind of the copy, held and launched, after which the application
 * is meant to end. Elsewhere the executable is replaced or a Debian package is installed, and the
 * call returns. No signature is checked here: download_and_install does that before it calls
 * install_update.
 */
#include "pellora_update/install.hpp"

#include <cstdlib>
#include <optional>

#include "pellora_update/install_kind.hpp"
#include "pellora_update/update_folder.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include "pellora_update/held_installer_file.hpp"
#include "pellora_update/windows_installer.hpp"
#else
#include <unistd.h>
#include "pellora_update/linux_install.hpp"
#endif

namespace pellora_update {

using pellora_common::Done;
using pellora_common::Error;
using pellora_common::Result;
using pellora_common::Status;

namespace {

Result<std::filesystem::path> update_folder_base(const InstallContext& context) {
  // A folder given in the context wins over the system's temporary folder.
  if (!context.temp_dir.empty()) return context.temp_dir;
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return Error{"failed to create temporary directory", ec.message()};
  return base;
}

}  // namespace

#ifdef _WIN32

namespace {

std::wstring widen(const std::string& text) {
  // The first call only measures and the second fills a buffer of that size. As the length is
  // passed explicitly, no terminating null is counted, and an empty text gives an empty result.
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::optional<std::string> system_root() {
  const char* value = std::getenv("SYSTEMROOT");
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Starts the installer; with `process` set, it receives the installer's process
// handle, for waiting on it.
Status start_installer_process(const InstallerLaunch& launch, void* owner_window, HANDLE* process) {
  // Both strings need names of their own, because start only points into them and they must live
  // until ShellExecuteExW returns.
  const std::wstring program = widen(launch.program);
  const std::wstring parameters = widen(windows_command_line(launch.arguments));
  // ShellExecuteW with the failure dialog left out: the page reports a failure
  // (the user declined elevation, the file is gone, ...) itself. The owner window
  // keeps an elevation prompt in front of the application instead of behind it.
  SHELLEXECUTEINFOW start{};
  start.cbSize = sizeof start;
  // SEE_MASK_NOCLOSEPROCESS is what fills hProcess, and the caller then has to close that handle.
  // SEE_MASK_NOASYNC makes the call finish its work before it returns, which matters because this
  // process may end right afterwards.
  start.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | (process != nullptr ? SEE_MASK_NOCLOSEPROCESS : 0);
  start.hwnd = static_cast<HWND>(owner_window);
  start.lpVerb = L"open";
  start.lpFile = program.c_str();
  start.lpParameters = parameters.c_str();
  start.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&start)) return installer_start_failure(GetLastError());
  if (process != nullptr) *process = start.hProcess;
  return Done{};
}

// msiexec runs while the application stays up (Windows Installer may ask it to
// close); only its result decides whether the application ends.
Status run_windows_installer_package(const InstallerLaunch& launch, void* owner_window) {
  HANDLE process = nullptr;
  if (auto started = start_installer_process(launch, owner_window, &process); !started) return started;
  // ShellExecuteExW can succeed without yielding a process handle, and then there is no exit code
  // to judge.
  if (process == nullptr) return Error{"Failed to install package", "msiexec gave no process to wait for"};
  DWORD exit_code = 0;
  const bool waited = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &exit_code);
  // Read before CloseHandle, which could overwrite the error of a failed wait.
  const DWORD error = GetLastError();
  CloseHandle(process);
  if (!waited) return Error{"Failed to install package", "cannot wait for msiexec (error " + std::to_string(error) + ")"};
  return windows_installer_outcome(exit_code);
}

}  // namespace

Status install_preflight(const InstallContext&) { return Done{}; }

Status install_update(std::string_view body, const InstallContext& context) {
  auto base = update_folder_base(context);
  if (!base) return base.error();
  auto dir = fresh_update_folder(base.value());
  if (!dir) return dir.error();
  auto installer = write_installer(body, dir.value());
  if (!installer) return installer.error();
  const InstallerKind kind = installer.value().kind;
  // Refused before anything is started, so a mismatch leaves the installed copy as it was.
  if (auto fits = installer_fits_copy(context.install_kind, kind); !fits) return fits;
  // Held until the installer has started (the executable installer: until this
  // process ends).
  auto held = hold_installer_file(installer.value().path, installer.value().content);
  if (!held) return held.error();
  const InstallerLaunch launch =
      installer_launch(installer.value(), InstallMode::passive, context.app_arguments, {}, system_root());
  StartInstaller start_installer;
  // A Windows Installer package is already installed by the time the application is asked to end,
  // so its starter does nothing. An executable installer is started only when start_installer is
  // called.
  if (kind == InstallerKind::windows_installer_package) {
    if (auto installed = run_windows_installer_package(launch, context.owner_window); !installed) return installed;
    start_installer = [] { return Status(Done{}); };
  } else {
    start_installer = [&] { return start_installer_process(launch, context.owner_window, nullptr); };
  }
  // The starter may refer to locals of this function, so end_for_installer must not keep it beyond
  // its own return.
  if (context.end_for_installer) return context.end_for_installer(start_installer);
  if (auto started = start_installer(); !started) return started;
  // Reached only after a successful start; a failed one returns above and the application keeps
  // running. std::exit does not destroy locals, so held keeps its handle until the process is
  // gone.
  std::exit(0);
}

Result<std::filesystem::path> running_executable() {
  // Room for the longest extended-length Windows path. The length returned leaves out the null,
  // and resize drops the unused rest.
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0) return Error{"Failed to install package", "the running executable is unknown"};
  path.resize(length);
  return std::filesystem::path(path);
}

#else

namespace {

Result<LinuxUpdateWay> update_way(const InstallContext& context) {
  // The folder is tested, not the executable itself. The answer counts only for copies that are
  // not of kind deb.
  return linux_update_way(context.install_kind, context.executable,
                          ::access(context.executable.parent_path().c_str(), W_OK) == 0);
}

}  // namespace

Status install_preflight(const InstallContext& context) {
  auto way = update_way(context);
  if (!way) return way.error();
  return Done{};
}

Status install_update(std::string_view body, const InstallContext& context) {
  // Worked out again instead of relying on install_preflight, so a permission that changed during
  // the download is noticed.
  auto way = update_way(context);
  if (!way) return way.error();
  if (way.value() == LinuxUpdateWay::replace_executable) return replace_executable(body, context.executable);
  auto base = update_folder_base(context);
  if (!base) return base.error();
  return install_debian_package(body, context.system_package_installer, base.value());
}

Result<std::filesystem::path> running_executable() {
  std::error_code ec;
  // Linux adds a deleted mark to this link's target once the running file has been unlinked, so
  // the path has to be read before an update replaces the file.
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{"Failed to install package", "the running executable is unknown: " + ec.message()};
  return path;
}

#endif

}  // namespace pellora_update
