/*
 * Makes temporary folders for updates and clears away those left by processes that have ended. The
 * link between the two is the folder name, which carries the id of the process that made it.
 * Cleaning reads that id back and spares the folder while the process is running.
 */
#include "pellora_update/update_folder.hpp"

#include "pellora_common/path_text.hpp"

#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

namespace pellora_update {

using pellora_common::Error;
using pellora_common::Result;

namespace {

constexpr std::string_view kPrefix = "pellora-sync-update-";

unsigned long process_id() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(::getpid());
#endif
}

bool process_running(unsigned long id) {
#ifdef _WIN32
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return false;
  DWORD exit_code = 0;
  // A process object can still be opened after its process has ended, so the exit code has to be
  // looked at as well.
  const bool running = GetExitCodeProcess(process, &exit_code) && exit_code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
#else
  // Zero would address the caller's own process group, and a larger id would not fit pid_t.
  if (id == 0 || id > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return false;
  // Signal 0 delivers nothing and just tests for existence; EPERM means the process exists but
  // belongs to someone else.
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
#endif
}

// The process that made an update folder, from its name: "pellora-sync-update-PID-N".
std::optional<unsigned long> folder_owner(std::string_view name) {
  // The caller must have checked the prefix. Parsing stops at the next hyphen, so "4242-99" gives
  // 4242.
  name.remove_prefix(kPrefix.size());
  unsigned long id = 0;
  auto [rest, failure] = std::from_chars(name.data(), name.data() + name.size(), id);
  if (failure != std::errc{}) return std::nullopt;
  return id;
}

}  // namespace

Result<std::filesystem::path> fresh_update_folder(const std::filesystem::path& temp_dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path dir = temp_dir / (std::string(kPrefix) + std::to_string(process_id()) + "-" + std::to_string(now + attempt));
    // An existing folder returns false, and the next attempt tries a number one higher, so a
    // folder is never shared.
    if (fs::create_directory(dir, ec)) {
      fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec, ec);
      return dir;
    }
  }
  return Error{"failed to create temporary directory", ec.message()};
}

int remove_stale_update_folders(const std::filesystem::path& temp_dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Folders are collected first and deleted afterwards, so the directory is not changed while it
  // is being walked.
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(temp_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    const std::string name = pellora_common::path_text(it->path().filename());
    // is_directory follows links, hence the separate test that leaves symbolic links alone.
    if (!name.starts_with(kPrefix) || !it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
    // Another running copy may still be handing its update over.
    if (auto owner = folder_owner(name); owner && process_running(*owner)) continue;
    stale.push_back(it->path());
  }
  int removed = 0;
  for (const fs::path& dir : stale) {
    std::error_code remove_ec;
    fs::remove_all(dir, remove_ec);
    // A folder that cannot be removed is not counted and does not stop the others.
    if (!remove_ec) ++removed;
  }
  return removed;
}

}  // namespace pellora_update
