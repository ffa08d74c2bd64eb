#include "pellora_update/update_folder.hpp"

#include "pellora_common/path_text.hpp"

#include <chrono>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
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

}  // namespace

Result<std::filesystem::path> fresh_update_folder(const std::filesystem::path& temp_dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path dir = temp_dir / (std::string(kPrefix) + std::to_string(process_id()) + "-" + std::to_string(now + attempt));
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
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(temp_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (pellora_common::path_text(it->path().filename()).starts_with(kPrefix) && it->is_directory(type_ec) && !it->is_symlink(type_ec)) {
      stale.push_back(it->path());
    }
  }
  int removed = 0;
  for (const fs::path& dir : stale) {
    std::error_code remove_ec;
    fs::remove_all(dir, remove_ec);
    if (!remove_ec) ++removed;
  }
  return removed;
}

}  // namespace pellora_update
