#pragma once
// A throwaway folder tree for one test.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

namespace pellora_sync_server::testing {

class TempTree {
 public:
  TempTree() {
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() / ("pellora-test-" + std::to_string(random()));
    std::filesystem::create_directories(root_);
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(std::string_view relative) const { return root_ / relative; }

  // Creates the file and the folders above it.
  std::filesystem::path file(std::string_view relative, std::string_view content = "") const {
    std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::filesystem::path folder(std::string_view relative) const {
    std::filesystem::create_directories(root_ / relative);
    return root_ / relative;
  }
  // A symbolic link at `relative` pointing at `target` (absolute or relative to the link).
  std::filesystem::path link(std::string_view relative, const std::filesystem::path& target) const {
    std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
#ifdef _WIN32
    // The C++ library has no symbolic links on Windows.
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                  (std::filesystem::is_directory(path.parent_path() / target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (!::CreateSymbolicLinkW(path.c_str(), target.c_str(), flags) || !std::filesystem::exists(path)) {
      throw std::filesystem::filesystem_error("cannot create a symbolic link", path, target,
                                              std::make_error_code(std::errc::operation_not_supported));
    }
#else
    std::filesystem::create_symlink(target, path);
#endif
    return path;
  }

  // Whether tests can make symbolic links here (on Windows it takes developer mode
  // or a privilege; Wine 8 reports success without making one).
  static bool can_link() {
    static const bool works = [] {
      try {
        TempTree probe;
        probe.file("target");
        probe.link("link", probe / "target");
        return true;
      } catch (const std::filesystem::filesystem_error&) {
        return false;
      }
    }();
    return works;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace pellora_sync_server::testing
